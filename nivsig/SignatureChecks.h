// The decisions of the signature check, written against the SignatureApi table so the
// same code runs with the real Windows functions in the DLL and with fakes in tests.
#pragma once

#include "SignatureApi.h"

#include <string_view>

// Result codes of the checks; callers outside this library rely on the numbers.
enum SignatureCheckCode : int {
    kSignatureValid = 0,     // trusted, and the signer's name matches when one was asked for
    kTrustUnavailable = 1,   // no trust library or entry point, no embedded signed message,
                             // or the signer's certificate is not in the file's store
    kTrustFailed = 2,        // the platform's trust verification answered anything but 0
    kSignerUnreadable = 3,   // signer information or display name could not be read
    kSignerNoMemory = 4,     // no memory for the signer information
    kSignerMismatch = 5,     // the signer's display name is not the expected one
};

// Windows' classic path limit; the trust library's full path must fit in it.
inline constexpr unsigned kMaxPathChars = 260;
// Signer display names are read into a buffer of this many characters (terminator included).
inline constexpr unsigned kSignerNameBufferChars = 512;

// Both quotes of a path written as "C:\dir\file.exe" are dropped: when the text starts with
// a double quote, its first and last characters go, whatever the last one is.
std::string_view StripSurroundingQuote(std::string_view path);

// Full path of Wintrust.dll in the system folder, into `path`. False when the system folder
// is unknown or the full path would not fit in kMaxPathChars (a cut path is never used).
bool BuildTrustLibraryPath(const SignatureApi& api, char (&path)[kMaxPathChars + 1]);

// Authenticode check of the file through WinVerifyTrustEx, found at run time in the system
// folder's Wintrust.dll. A quoted path is checked without its quotes.
int CheckFileSignatureUsing(const SignatureApi& api, const char* filePath);

// Compares the display name of the file's first signer with `signerName`, exactly and as
// whole strings. The path is used as given.
int CheckSignerUsing(const SignatureApi& api, const char* filePath, const char* signerName);

