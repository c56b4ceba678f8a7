// Linux stand-in for the Windows trust layer, used by the Linux build of the JNI library so
// a real JVM can drive the entry point. The checked file itself says what the platform
// would find in it, one "key=value" per line:
//
//   trust=valid       WinVerifyTrustEx succeeds ("trust=rejected" fails it; no line: unsigned)
//   signer=<name>     an embedded signed message whose signer certificate has this name
//
// A file that cannot be read is unsigned and holds no signed message.
#include "SignatureApi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace {

// The folder that SimulatedGetSystemDirectoryA reports. SimulatedLoadLibraryA accepts only this
// folder plus "\Wintrust.dll", which is the path BuildTrustLibraryPath builds from it.
constexpr char kSystemDirectory[] = "C:\\Windows\\system32";
// The two non-zero results of the simulated WinVerifyTrustEx; CheckFileSignatureUsing maps either
// of them to kTrustFailed.
constexpr HRESULT kTrustNoSignature = static_cast<HRESULT>(0x800B0100);
constexpr HRESULT kTrustBadDigest = static_cast<HRESULT>(0x80096010);

struct SimulatedSignature {
    // Holds the text after "trust=", and is empty when the file has no such line; signer is set
    // only by a "signer=" line. When a key repeats, the last line wins.
    std::string trust;
    std::optional<std::string> signer;
};

// The stand-in's code page keeps one byte per character, so a wide path narrows back losslessly.
std::string NarrowPath(LPCWSTR widePath) {
    // A null path yields an empty string, which opens no file, so the file counts as unreadable.
    std::string narrow;
    for (; widePath != nullptr && *widePath != 0; ++widePath)
        narrow.push_back(static_cast<char>(*widePath));
    return narrow;
}

std::optional<SimulatedSignature> ReadSimulatedSignature(LPCWSTR widePath) {
    // Only a file that cannot be opened gives none. A file with neither line still yields a
    // signature, with empty trust and no signer. Lines are matched by prefix, and any trailing
    // carriage return stays in the value.
    std::ifstream file(NarrowPath(widePath));
    if (!file)
        return std::nullopt;
    SimulatedSignature signature;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("trust=", 0) == 0)
            signature.trust = line.substr(6);
        else if (line.rfind("signer=", 0) == 0)
            signature.signer = line.substr(7);
    }
    return signature;
}

// The message and its store carry the signer's name; a certificate carries it as its
// encoded bytes.
struct SimulatedMessage {
    // Two separate objects are allocated, one for the message and one for the store, by
    // SimulatedCryptQueryObject. SimulatedCryptMsgClose and SimulatedCertCloseStore delete them,
    // matching SignerResources' cleanup.
    std::string signerName;
};

HMODULE TrustLibraryHandle() {
    // The address of a static byte serves as the library handle, so load, lookup and free can
    // recognise it without allocating anything.
    static char marker;
    return reinterpret_cast<HMODULE>(&marker);
}

HRESULT WINAPI SimulatedWinVerifyTrustEx(HWND, GUID*, WINTRUST_DATA* trustData) {
    // No file info, an unreadable file or no trust line all mean unsigned. "valid" gives 0, and
    // any other value, such as "rejected", gives the digest failure.
    if (trustData == nullptr || trustData->pFile == nullptr)
        return kTrustNoSignature;
    const auto signature = ReadSimulatedSignature(trustData->pFile->pcwszFilePath);
    if (!signature || signature->trust.empty())
        return kTrustNoSignature;
    return signature->trust == "valid" ? 0 : kTrustBadDigest;
}

UINT WINAPI SimulatedGetSystemDirectoryA(LPSTR buffer, UINT size) {
    const UINT length = sizeof(kSystemDirectory) - 1;
    // With BuildTrustLibraryPath's 261-char buffer it copies the 19 characters plus the terminator
    // and returns 19. A buffer of 19 or fewer gets 20, the size needed including the terminator.
    if (size <= length)
        return length + 1;
    std::memcpy(buffer, kSystemDirectory, length + 1);
    return length;
}

HMODULE WINAPI SimulatedLoadLibraryA(LPCSTR fileName) {
    const std::string expected = std::string(kSystemDirectory) + "\\Wintrust.dll";
    // Any other path, including a cut one, fails as an unloadable library.
    return fileName != nullptr && expected == fileName ? TrustLibraryHandle() : nullptr;
}

FARPROC WINAPI SimulatedGetProcAddress(HMODULE module, LPCSTR name) {
    // Only the trust handle together with the exact name yields the simulated function. It is cast
    // through a generic function pointer, the reverse of FindVerifyFunction's cast.
    if (module != TrustLibraryHandle() || name == nullptr || std::strcmp(name, "WinVerifyTrustEx") != 0)
        return nullptr;
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&SimulatedWinVerifyTrustEx));
}

BOOL WINAPI SimulatedFreeLibrary(HMODULE module) { return module == TrustLibraryHandle() ? TRUE : FALSE; }

int WINAPI SimulatedMultiByteToWideChar(UINT, DWORD, LPCCH text, int textBytes, LPWSTR wide, int wideChars) {
    // Each byte becomes one wide character, so the counts match byte for byte; a negative byte
    // count measures up to and including the terminator. ToWideText first calls with no buffer to
    // get the count, then with exactly that many characters, and its vector adds the terminator.
    const int length = textBytes < 0 ? static_cast<int>(std::strlen(text)) + 1 : textBytes;
    if (wide == nullptr)
        return length;
    if (wideChars < length)
        return 0;
    for (int i = 0; i < length; ++i)
        wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    return length;
}

BOOL WINAPI SimulatedCryptQueryObject(DWORD, const void* object, DWORD, DWORD, DWORD, DWORD*, DWORD*, DWORD*,
                                      HCERTSTORE* store, HCRYPTMSG* message, const void**) {
    const auto signature = ReadSimulatedSignature(static_cast<LPCWSTR>(object));
    // Fails when the file is unreadable or has no signer line, like a file without an embedded
    // signed message. CheckSignerUsing then returns kTrustUnavailable with nothing to free.
    if (!signature || !signature->signer)
        return FALSE;
    *message = new SimulatedMessage{*signature->signer};
    *store = new SimulatedMessage{*signature->signer};
    return TRUE;
}

// The signer information is followed by its issuer name, which the issuer blob points at.
BOOL WINAPI SimulatedCryptMsgGetParam(HCRYPTMSG message, DWORD, DWORD, void* data, DWORD* dataSize) {
    const std::string& issuer = static_cast<SimulatedMessage*>(message)->signerName;
    // Sized for the struct plus the issuer bytes placed right after it, e.g. signer "abc" needs
    // sizeof(CMSG_SIGNER_INFO) + 3; there is no terminator, since the blob carries its length.
    const DWORD needed = static_cast<DWORD>(sizeof(CMSG_SIGNER_INFO) + issuer.size());
    if (data == nullptr) {
        *dataSize = needed;
        return TRUE;
    }
    // A buffer that is too small returns FALSE, which CheckSignerUsing reports as
    // kSignerUnreadable.
    if (*dataSize < needed)
        return FALSE;
    auto* info = static_cast<CMSG_SIGNER_INFO*>(data);
    *info = CMSG_SIGNER_INFO{};
    auto* issuerBytes = static_cast<BYTE*>(data) + sizeof(CMSG_SIGNER_INFO);
    std::memcpy(issuerBytes, issuer.data(), issuer.size());
    info->Issuer = CERT_NAME_BLOB{static_cast<DWORD>(issuer.size()), issuerBytes};
    return TRUE;
}

PCCERT_CONTEXT WINAPI SimulatedCertFindCertificateInStore(HCERTSTORE store, DWORD, DWORD, DWORD,
                                                          const void* findParameter, PCCERT_CONTEXT) {
    const auto* wanted = static_cast<const CERT_INFO*>(findParameter);
    const std::string& signer = static_cast<SimulatedMessage*>(store)->signerName;
    const std::string issuer(reinterpret_cast<const char*>(wanted->Issuer.pbData), wanted->Issuer.cbData);
    // A certificate is found only when the issuer bytes taken from the signer information equal
    // the store's signer name. Those bytes become the certificate's encoded data, which
    // SimulatedCertGetNameStringA reads back as the display name.
    if (issuer != signer)
        return nullptr;
    auto* certificate = new CERT_CONTEXT{};
    certificate->cbCertEncoded = static_cast<DWORD>(signer.size());
    certificate->pbCertEncoded = new BYTE[signer.size()];
    std::memcpy(certificate->pbCertEncoded, signer.data(), signer.size());
    return certificate;
}

DWORD WINAPI SimulatedCertGetNameStringA(PCCERT_CONTEXT certificate, DWORD, DWORD, void*, LPSTR name,
                                         DWORD nameChars) {
    const std::string displayName(reinterpret_cast<const char*>(certificate->pbCertEncoded),
                                  certificate->cbCertEncoded);
    // With nameChars 0 it reports the size needed. Otherwise it copies at most nameChars - 1
    // bytes, terminates them and returns the count plus one, e.g. a 600-byte name into the
    // 512-char buffer returns 512 with 511 bytes kept.
    if (nameChars == 0)
        return static_cast<DWORD>(displayName.size() + 1);
    const std::size_t copied = std::min<std::size_t>(displayName.size(), nameChars - 1);
    std::memcpy(name, displayName.data(), copied);
    name[copied] = '\0';
    return static_cast<DWORD>(copied + 1);
}

BOOL WINAPI SimulatedCertFreeCertificateContext(PCCERT_CONTEXT certificate) {
    // Frees both allocations made by SimulatedCertFindCertificateInStore.
    delete[] certificate->pbCertEncoded;
    delete certificate;
    return TRUE;
}

BOOL WINAPI SimulatedCertCloseStore(HCERTSTORE store, DWORD) {
    delete static_cast<SimulatedMessage*>(store);
    return TRUE;
}

BOOL WINAPI SimulatedCryptMsgClose(HCRYPTMSG message) {
    delete static_cast<SimulatedMessage*>(message);
    return TRUE;
}

// The flags are ignored. The memory comes back uninitialised, and the second CryptMsgGetParam call
// fills it.
HLOCAL WINAPI SimulatedLocalAlloc(UINT, SIZE_T bytes) { return std::malloc(bytes); }

HLOCAL WINAPI SimulatedLocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

int CompareBytes(const unsigned char* left, const unsigned char* right) {
    // A plain byte comparison stands in for _mbscmp; CheckSignerUsing only tells zero from
    // non-zero.
    return std::strcmp(reinterpret_cast<const char*>(left), reinterpret_cast<const char*>(right));
}

}  // namespace

const SignatureApi& PlatformSignatureApi() {
    // The Linux build's table, in the same member order as SignatureApi, built once on the first
    // call.
    static const SignatureApi simulatedApi{
        &SimulatedGetSystemDirectoryA,
        &SimulatedLoadLibraryA,
        &SimulatedGetProcAddress,
        &SimulatedFreeLibrary,
        &SimulatedMultiByteToWideChar,
        &SimulatedCryptQueryObject,
        &SimulatedCryptMsgGetParam,
        &SimulatedCertFindCertificateInStore,
        &SimulatedCertGetNameStringA,
        &SimulatedCertFreeCertificateContext,
        &SimulatedCertCloseStore,
        &SimulatedCryptMsgClose,
        &SimulatedLocalAlloc,
        &SimulatedLocalFree,
        &CompareBytes,
    };
    return simulatedApi;
}
