// The Java entry point: native method IsValid of class Wendix.VerifyFileSignatureJNI.
#include "VerifyFileSignatureWindows.h"

#include <jni.h>

#include <cstdio>

namespace {

// A Java string borrowed as modified UTF-8 text, given back when this goes out of scope.
class BorrowedUtf8 {
public:
    BorrowedUtf8(JNIEnv* env, jstring text)
        : m_env(env), m_text(text), m_chars(text != nullptr ? env->GetStringUTFChars(text, nullptr) : nullptr) {}
    BorrowedUtf8(const BorrowedUtf8&) = delete;
    BorrowedUtf8& operator=(const BorrowedUtf8&) = delete;
    ~BorrowedUtf8() {
        if (m_chars != nullptr)
            m_env->ReleaseStringUTFChars(m_text, m_chars);
    }

    const char* chars() const { return m_chars; }

private:
    JNIEnv* m_env;
    jstring m_text;
    const char* m_chars;
};

}  // namespace

extern "C" JNIEXPORT jboolean JNICALL Java_Wendix_VerifyFileSignatureJNI_IsValid(JNIEnv* env, jobject,
                                                                                  jstring filePath,
                                                                                  jstring signerName) {
    const BorrowedUtf8 path(env, filePath);
    if (path.chars() == nullptr)
        return JNI_FALSE;
    const BorrowedUtf8 signer(env, signerName);
    // A name that was given but could not be borrowed must not turn into "any signer".
    if (signerName != nullptr && signer.chars() == nullptr)
        return JNI_FALSE;

    std::printf("Path: %s\n", path.chars());
    std::printf("Common Name: %s\n", signer.chars() != nullptr ? signer.chars() : "(none)");
    // The lines belong before anything the Java side prints after the call returns.
    std::fflush(stdout);

    CVerifyFileSignatureWindows verifier;
    return verifier.IsValid(path.chars(), signer.chars()) == 0 ? JNI_TRUE : JNI_FALSE;
}
