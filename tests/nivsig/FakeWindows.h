// A recording fake of the Windows calls behind the signature checks. Each test sets the
// answers, runs a check and reads back what was asked and what is still held.
#pragma once

#include "SignatureApi.h"

#include <optional>
#include <string>
#include <vector>

// Where the signer check is made to fail.
enum class SignerFailure { None, Query, InfoSize, Allocation, Info, Certificate, Name };

struct FakeWindows {
    // Answers.
    std::optional<std::string> systemDirectory = std::string("C:\\Windows\\system32");
    bool loadLibraryFails = false;
    bool verifyFunctionMissing = false;
    HRESULT verifyResult = 0;
    bool conversionFails = false;
    SignerFailure signerFailure = SignerFailure::None;
    std::string displayName = "Orvane Test Signer";
    std::string signerIssuer = "CN=Orvane Test Root";
    std::string signerSerial = "\x01\x7f\x42";

    // What the checks asked for.
    std::vector<std::string> loadedLibraries;
    std::vector<std::string> requestedFunctions;
    int freedLibraries = 0;
    struct VerifyCall {
        HWND window;
        GUID action;
        WINTRUST_DATA data;
        WINTRUST_FILE_INFO file;
        std::optional<std::wstring> path;
    };
    std::vector<VerifyCall> verifyCalls;
    struct QueryCall {
        DWORD objectType, contentTypes, formatTypes, flags;
        std::optional<std::wstring> path;
        bool wantsContext;
    };
    std::vector<QueryCall> queryCalls;
    struct ParamCall {
        DWORD type, index;
        bool withBuffer;
    };
    std::vector<ParamCall> paramCalls;
    struct FindCall {
        DWORD encoding, flags, type;
        std::string issuer, serial;
        bool hasPrevious;
    };
    std::vector<FindCall> findCalls;
    struct NameCall {
        DWORD type, flags, bufferChars;
        bool hasTypeParameter;
    };
    std::vector<NameCall> nameCalls;

    // What is still held: each must be back to zero after a check.
    int librariesHeld = 0;
    int storesOpen = 0;
    int messagesOpen = 0;
    int certificatesHeld = 0;
    int allocationsHeld = 0;
    std::vector<DWORD> storeCloseFlags;

    // The fake the function table currently answers from.
    static FakeWindows* current;
    static const SignatureApi& Api();
};
