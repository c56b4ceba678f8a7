#include "SignatureChecks.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace {

constexpr char kTrustLibraryName[] = "\\Wintrust.dll";
constexpr char kVerifyFunctionName[] = "WinVerifyTrustEx";

// The trust data as far as its user-interface context, the form this library has always sent:
// 48 bytes on 32-bit Windows, the same fields at their 64-bit offsets (80 bytes) on 64-bit.
constexpr DWORD kTrustDataSize = offsetof(WINTRUST_DATA, dwUIContext) + sizeof(DWORD);
constexpr DWORD kFileInfoSize = sizeof(WINTRUST_FILE_INFO);
static_assert(sizeof(void*) != 4 || (kTrustDataSize == 48 && kFileInfoSize == 16),
              "32-bit trust structures must keep their published sizes");

// Narrow text in the thread's ANSI code page to a terminated wide string; none when the
// text cannot be converted.
std::optional<std::vector<WCHAR>> ToWideText(const SignatureApi& api, std::string_view text) {
    try {
        if (text.empty())
            return std::vector<WCHAR>{0};
        const int length = static_cast<int>(text.size());
        const int wideChars = api.multiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, nullptr, 0);
        if (wideChars <= 0)
            return std::nullopt;
        std::vector<WCHAR> wide(static_cast<std::size_t>(wideChars) + 1, 0);
        if (api.multiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, wide.data(), wideChars) != wideChars)
            return std::nullopt;
        return wide;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// What the signer check obtains from the platform, released on every way out.
class SignerResources {
public:
    explicit SignerResources(const SignatureApi& api) : m_api(api) {}
    SignerResources(const SignerResources&) = delete;
    SignerResources& operator=(const SignerResources&) = delete;
    ~SignerResources() {
        if (signerInfo != nullptr)
            m_api.localFree(signerInfo);
        if (certificate != nullptr)
            m_api.certFreeCertificateContext(certificate);
        if (store != nullptr)
            m_api.certCloseStore(store, 0);
        if (message != nullptr)
            m_api.cryptMsgClose(message);
    }

    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    PCMSG_SIGNER_INFO signerInfo = nullptr;
    PCCERT_CONTEXT certificate = nullptr;

private:
    const SignatureApi& m_api;
};

WinVerifyTrustExFunction FindVerifyFunction(const SignatureApi& api, HMODULE trustLibrary) {
    // A FARPROC is a placeholder type; go through the generic function pointer so the
    // compiler accepts the conversion to the real signature.
    const FARPROC found = api.getProcAddress(trustLibrary, kVerifyFunctionName);
    return reinterpret_cast<WinVerifyTrustExFunction>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

std::string_view StripSurroundingQuote(std::string_view path) {
    if (path.empty() || path.front() != '"')
        return path;
    if (path.size() == 1)
        return {};
    return path.substr(1, path.size() - 2);
}

bool BuildTrustLibraryPath(const SignatureApi& api, char (&path)[kMaxPathChars + 1]) {
    const UINT folderChars = api.getSystemDirectoryA(path, kMaxPathChars + 1);
    // 0 is failure; a larger number than the buffer holds is the size it would have needed.
    if (folderChars == 0 || folderChars > kMaxPathChars)
        return false;
    const std::size_t nameChars = sizeof(kTrustLibraryName) - 1;
    if (folderChars + nameChars > kMaxPathChars)
        return false;
    std::memcpy(path + folderChars, kTrustLibraryName, nameChars + 1);
    return true;
}

int CheckFileSignatureUsing(const SignatureApi& api, const char* filePath) {
    char trustLibraryPath[kMaxPathChars + 1] = {};
    if (!BuildTrustLibraryPath(api, trustLibraryPath))
        return kTrustUnavailable;

    std::optional<std::vector<WCHAR>> widePath;
    if (filePath != nullptr)
        widePath = ToWideText(api, StripSurroundingQuote(filePath));

    const HMODULE trustLibrary = api.loadLibraryA(trustLibraryPath);
    if (trustLibrary == nullptr)
        return kTrustUnavailable;
    const WinVerifyTrustExFunction verify = FindVerifyFunction(api, trustLibrary);
    if (verify == nullptr) {
        api.freeLibrary(trustLibrary);
        return kTrustUnavailable;
    }

    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = kFileInfoSize;
    fileInfo.pcwszFilePath = widePath ? widePath->data() : nullptr;
    fileInfo.hFile = nullptr;
    fileInfo.pgKnownSubject = nullptr;

    WINTRUST_DATA trustData{};
    trustData.cbStruct = kTrustDataSize;
    trustData.pPolicyCallbackData = nullptr;
    trustData.pSIPClientData = nullptr;
    trustData.dwUIChoice = WTD_UI_NONE;
    trustData.fdwRevocationChecks = WTD_REVOKE_NONE;
    trustData.dwUnionChoice = WTD_CHOICE_FILE;
    trustData.pFile = &fileInfo;
    trustData.dwStateAction = 0;
    trustData.hWVTStateData = nullptr;
    trustData.pwszURLReference = nullptr;
    trustData.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
    trustData.dwUIContext = 0;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window: there is no interactive user to ask.
    const HRESULT verdict = verify(reinterpret_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trustData);
    api.freeLibrary(trustLibrary);
    // Only zero means trusted. Failures are not always negative HRESULTs: a Win32 error such
    // as ERROR_FILE_NOT_FOUND (2) can come back as it is, and must not pass as a signature.
    return verdict == 0 ? kSignatureValid : kTrustFailed;
}

int CheckSignerUsing(const SignatureApi& api, const char* filePath, const char* signerName) {
    // Without an expected name there is nothing the signer could match.
    if (signerName == nullptr)
        return kSignerMismatch;

    std::optional<std::vector<WCHAR>> widePath;
    if (filePath != nullptr)
        widePath = ToWideText(api, filePath);

    SignerResources held(api);
    DWORD encodingType = 0;
    DWORD contentType = 0;
    DWORD formatType = 0;
    if (!api.cryptQueryObject(CERT_QUERY_OBJECT_FILE, widePath ? widePath->data() : nullptr,
                              CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED, CERT_QUERY_FORMAT_FLAG_BINARY, 0,
                              &encodingType, &contentType, &formatType, &held.store, &held.message, nullptr))
        return kTrustUnavailable;

    DWORD signerInfoSize = 0;
    if (!api.cryptMsgGetParam(held.message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &signerInfoSize))
        return kSignerUnreadable;
    held.signerInfo = static_cast<PCMSG_SIGNER_INFO>(api.localAlloc(LMEM_FIXED, signerInfoSize));
    if (held.signerInfo == nullptr)
        return kSignerNoMemory;
    if (!api.cryptMsgGetParam(held.message, CMSG_SIGNER_INFO_PARAM, 0, held.signerInfo, &signerInfoSize))
        return kSignerUnreadable;

    // The signer is named in the message by its certificate's issuer and serial number.
    CERT_INFO signerId{};
    signerId.Issuer = held.signerInfo->Issuer;
    signerId.SerialNumber = held.signerInfo->SerialNumber;
    held.certificate = api.certFindCertificateInStore(held.store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                      CERT_FIND_SUBJECT_CERT, &signerId, nullptr);
    if (held.certificate == nullptr)
        return kTrustUnavailable;

    char displayName[kSignerNameBufferChars] = {};
    if (api.certGetNameStringA(held.certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, displayName,
                               kSignerNameBufferChars) == 0)
        return kSignerUnreadable;
    displayName[kSignerNameBufferChars - 1] = '\0';

    const int difference = api.compareMultibyte(reinterpret_cast<const unsigned char*>(displayName),
                                                reinterpret_cast<const unsigned char*>(signerName));
    return difference == 0 ? kSignatureValid : kSignerMismatch;
}
