// Windows test program for nivsig.dll, run under Wine by run-wine-test.sh.
//
//   nivsig_wine_check.exe SIGNED_PE UNSIGNED_PE SIGNER_NAME
//
// SIGNED_PE is signed at test time with a self-signed certificate whose common name is
// SIGNER_NAME. Wine's trust provider accepts such a root where Windows would not, so these
// cases test the library's own calls and decisions (the request it sends, the signer lookup,
// the name comparison, quote handling, the JNI entry), not Windows' trust policy.
// Prints one line per case and exits with 0 when every case passed.
#include "VerifyFileSignatureWindows.h"

#include <jni.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace {

int g_failures = 0;

void Expect(bool passed, const std::string& what) {
    std::printf("%s: %s\n", passed ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!passed)
        ++g_failures;
}

std::string SwapCase(std::string text) {
    for (char& c : text)
        c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                         : static_cast<char>(std::toupper(c));
    return text;
}

void CheckExportedClass(const std::string& signedPe, const std::string& unsignedPe, const std::string& signer) {
    const std::string quotedSigned = "\"" + signedPe + "\"";
    const std::string otherCase = SwapCase(signer);
    const std::string prefix = signer.substr(0, signer.size() - 1);
    const std::string missing = signedPe + ".missing";
    const struct {
        const char* label;
        const std::string& path;
        const char* signer;
        int expected;
    } cases[] = {
        {"unsigned PE", unsignedPe, nullptr, 2},
        {"unsigned PE, signer not checked", unsignedPe, signer.c_str(), 2},
        {"signed PE", signedPe, nullptr, 0},
        {"signed PE, matching signer", signedPe, signer.c_str(), 0},
        {"signed PE, signer in other case", signedPe, otherCase.c_str(), 5},
        {"signed PE, prefix of the signer", signedPe, prefix.c_str(), 5},
        {"missing file", missing, nullptr, 2},
        {"quoted signed PE", quotedSigned, nullptr, 0},
        // The signer check takes the path with its quotes: no such file, no signed message.
        {"quoted signed PE with signer", quotedSigned, signer.c_str(), 1},
    };
    CVerifyFileSignatureWindows verifier;
    CVerifyFileSignatureWindows copy;
    copy = verifier;
    for (const auto& c : cases) {
        const int code = copy.IsValid(c.path.c_str(), c.signer);
        Expect(code == c.expected, std::string(c.label) + ": code " + std::to_string(code) + ", expected " +
                                       std::to_string(c.expected));
    }
}

// Just enough of a JNI environment for the entry point: strings are std::string objects,
// and every borrowed text must be given back.
int g_borrowed = 0;
int g_returned = 0;

const char* JNICALL BorrowUtf8(JNIEnv*, jstring text, jboolean* isCopy) {
    if (isCopy != nullptr)
        *isCopy = JNI_FALSE;
    ++g_borrowed;
    return reinterpret_cast<const std::string*>(text)->c_str();
}

void JNICALL GiveBackUtf8(JNIEnv*, jstring, const char*) { ++g_returned; }

jstring AsJavaString(const std::string& text) { return reinterpret_cast<jstring>(const_cast<std::string*>(&text)); }

void CheckJniEntry(const std::string& signedPe, const std::string& signer) {
    using IsValidEntry = jboolean(JNICALL*)(JNIEnv*, jobject, jstring, jstring);
    const HMODULE library = GetModuleHandleA("nivsig.dll");
    const auto entry = reinterpret_cast<IsValidEntry>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "Java_Wendix_VerifyFileSignatureJNI_IsValid")));
    Expect(entry != nullptr, "JNI entry exported under its plain name");
    if (entry == nullptr)
        return;

    JNINativeInterface_ functions{};
    functions.GetStringUTFChars = &BorrowUtf8;
    functions.ReleaseStringUTFChars = &GiveBackUtf8;
    JNIEnv env{};
    env.functions = &functions;

    const std::string otherCase = SwapCase(signer);
    Expect(entry(&env, nullptr, AsJavaString(signedPe), AsJavaString(signer)) == JNI_TRUE,
           "JNI: matching signer is true");
    Expect(entry(&env, nullptr, AsJavaString(signedPe), AsJavaString(otherCase)) == JNI_FALSE,
           "JNI: signer in other case is false");
    Expect(entry(&env, nullptr, AsJavaString(signedPe), nullptr) == JNI_TRUE, "JNI: null signer is true");
    Expect(entry(&env, nullptr, nullptr, AsJavaString(signer)) == JNI_FALSE, "JNI: null path is false");
    Expect(g_borrowed == 5 && g_returned == 5,
           "JNI: borrowed " + std::to_string(g_borrowed) + " strings, gave back " + std::to_string(g_returned));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: nivsig_wine_check SIGNED_PE UNSIGNED_PE SIGNER_NAME\n");
        return 2;
    }
    CheckExportedClass(argv[1], argv[2], argv[3]);
    CheckJniEntry(argv[1], argv[3]);
    std::printf("%d failure(s)\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
