// Authenticode check of a file and, when asked, of its signer's name. Exported by
// nivsig.dll for Windows programs that link it; the Java entry point uses it too.
#pragma once

#if defined(_WIN32)
#if defined(NIVSIG_BUILDING_DLL)
#define NIVSIG_API __declspec(dllexport)
#else
#define NIVSIG_API __declspec(dllimport)
#endif
#else
#define NIVSIG_API __attribute__((visibility("default")))
#endif

// Stateless: every call works from its arguments, so an object on the stack is enough.
class NIVSIG_API CVerifyFileSignatureWindows {
public:
    CVerifyFileSignatureWindows();
    ~CVerifyFileSignatureWindows();
    CVerifyFileSignatureWindows& operator=(const CVerifyFileSignatureWindows& other);

    // 0 when the file's signature is trusted and, when `signerName` is not null, its
    // signer's display name is exactly `signerName`; otherwise a code from 1 to 5.
    int IsValid(const char* filePath, const char* signerName);

private:
    int CheckFileSignature(const char* filePath);
    int CheckSigner(const char* filePath, const char* signerName);
};
