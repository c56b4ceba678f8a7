/*
 * Implements the exported class by handing each check to SignatureChecks with the platform's
 * SignatureApi table. IsValid runs the Authenticode check first and asks about the signer only
 * when that check passed and a name was given, so it returns the first failing code.
 */
#include "VerifyFileSignatureWindows.h"

#include "SignatureChecks.h"

CVerifyFileSignatureWindows::CVerifyFileSignatureWindows() = default;

CVerifyFileSignatureWindows::~CVerifyFileSignatureWindows() = default;

CVerifyFileSignatureWindows& CVerifyFileSignatureWindows::operator=(const CVerifyFileSignatureWindows&) = default;

int CVerifyFileSignatureWindows::IsValid(const char* filePath, const char* signerName) {
    const int signatureCode = CheckFileSignature(filePath);
    if (signatureCode != kSignatureValid || signerName == nullptr)
        return signatureCode;
    return CheckSigner(filePath, signerName);
}

int CVerifyFileSignatureWindows::CheckFileSignature(const char* filePath) {
    return CheckFileSignatureUsing(PlatformSignatureApi(), filePath);
}

int CVerifyFileSignatureWindows::CheckSigner(const char* filePath, const char* signerName) {
    return CheckSignerUsing(PlatformSignatureApi(), filePath, signerName);
}
