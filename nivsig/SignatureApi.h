// The Windows calls the signature checks make, as a table of function pointers. The DLL
// fills it with the real functions; tests fill it with fakes that record every call, so
// the decisions and the cleanup can be checked without Windows.
#pragma once

#include "Win32Types.h"

using WinVerifyTrustExFunction = HRESULT(WINAPI*)(HWND window, GUID* action, WINTRUST_DATA* trustData);

struct SignatureApi {
    UINT(WINAPI* getSystemDirectoryA)(LPSTR buffer, UINT size);
    HMODULE(WINAPI* loadLibraryA)(LPCSTR fileName);
    FARPROC(WINAPI* getProcAddress)(HMODULE module, LPCSTR procName);
    BOOL(WINAPI* freeLibrary)(HMODULE module);
    int(WINAPI* multiByteToWideChar)(UINT codePage, DWORD flags, LPCCH text, int textBytes, LPWSTR wideText,
                                     int wideChars);
    BOOL(WINAPI* cryptQueryObject)(DWORD objectType, const void* object, DWORD expectedContentTypes,
                                   DWORD expectedFormatTypes, DWORD flags, DWORD* encodingType,
                                   DWORD* contentType, DWORD* formatType, HCERTSTORE* store, HCRYPTMSG* message,
                                   const void** context);
    BOOL(WINAPI* cryptMsgGetParam)(HCRYPTMSG message, DWORD paramType, DWORD index, void* data, DWORD* dataSize);
    PCCERT_CONTEXT(WINAPI* certFindCertificateInStore)(HCERTSTORE store, DWORD encodingType, DWORD findFlags,
                                                        DWORD findType, const void* findParameter,
                                                        PCCERT_CONTEXT previous);
    DWORD(WINAPI* certGetNameStringA)(PCCERT_CONTEXT certificate, DWORD type, DWORD flags, void* typeParameter,
                                      LPSTR name, DWORD nameChars);
    BOOL(WINAPI* certFreeCertificateContext)(PCCERT_CONTEXT certificate);
    BOOL(WINAPI* certCloseStore)(HCERTSTORE store, DWORD flags);
    BOOL(WINAPI* cryptMsgClose)(HCRYPTMSG message);
    HLOCAL(WINAPI* localAlloc)(UINT flags, SIZE_T bytes);
    HLOCAL(WINAPI* localFree)(HLOCAL memory);
    // Whole-string comparison in the thread's multibyte code page (_mbscmp on Windows).
    int (*compareMultibyte)(const unsigned char* left, const unsigned char* right);
};

// The table the exported class uses: the real Windows functions in the DLL, the
// file-driven stand-in in the Linux build of the JNI library.
const SignatureApi& PlatformSignatureApi();
