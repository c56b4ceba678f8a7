// The real Windows functions behind the signature checks. WinVerifyTrustEx is not in this
// table: it is looked up at run time in the system folder's Wintrust.dll.
#include "SignatureApi.h"

#include <mbstring.h>

const SignatureApi& PlatformSignatureApi() {
    static const SignatureApi windowsApi{
        &GetSystemDirectoryA,
        &LoadLibraryA,
        &GetProcAddress,
        &FreeLibrary,
        &MultiByteToWideChar,
        &CryptQueryObject,
        &CryptMsgGetParam,
        &CertFindCertificateInStore,
        &CertGetNameStringA,
        &CertFreeCertificateContext,
        &CertCloseStore,
        &CryptMsgClose,
        &LocalAlloc,
        &LocalFree,
        &_mbscmp,
    };
    return windowsApi;
}
