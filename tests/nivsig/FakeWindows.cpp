/*
 * Implements the recording fake as free functions with the Windows calling convention, standing in
 * for the system directory, library loading, ANSI-to-wide conversion, crypt-message and
 * certificate calls. Api() gathers them into one SignatureApi table, which PlatformSignatureApi
 * also hands out. Every fake reads its answers from, and records into, the FakeWindows object in
 * FakeWindows::current, so a test must set that pointer before any call runs. Each handle given
 * out is the address of a file-level marker object, so every release call can check it got the
 * same handle back. Every acquire or release moves a held counter up or down.
 */
#include "FakeWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Shared by all fake functions, so only one fake answers at a time.
FakeWindows* FakeWindows::current = nullptr;

namespace {

// Dereferences without a check, so calling any fake while current is null is undefined behaviour.
FakeWindows& Fake() { return *FakeWindows::current; }

// Copies the text so the record outlives the caller's buffer. A null pointer becomes nullopt, so
// tests can tell a missing path from an empty one.
std::optional<std::wstring> WideCopy(const WCHAR* text) {
    if (text == nullptr)
        return std::nullopt;
    return std::wstring(text);
}

// Only the addresses of these are used: as handles that the release fakes compare against.
char g_libraryMarker;
char g_storeMarker;
char g_messageMarker;
// One zeroed certificate context, whose address every successful find returns.
CERT_CONTEXT g_certificate;

// Every load answers with this same handle, so GetProcAddress and FreeLibrary can check they
// received it.
HMODULE LibraryHandle() { return reinterpret_cast<HMODULE>(&g_libraryMarker); }

// Records copies of the window, action GUID, trust data, file info and path, because the caller's
// structures may be gone after the call. Requires non-null action, data and data->pFile.
HRESULT WINAPI FakeWinVerifyTrustEx(HWND window, GUID* action, WINTRUST_DATA* data) {
    FakeWindows::VerifyCall call{window, *action, *data, *data->pFile, WideCopy(data->pFile->pcwszFilePath)};
    Fake().verifyCalls.push_back(call);
    return Fake().verifyResult;
}

// Follows the Windows contract: 0 on failure, the size including the terminator when the buffer is
// too small, otherwise the length without it. For example, with the default 19-character folder, a
// size of 19 returns 20 and writes nothing, while a size of 20 copies 20 bytes and returns 19.
UINT WINAPI FakeGetSystemDirectoryA(LPSTR buffer, UINT size) {
    if (!Fake().systemDirectory)
        return 0;
    const std::string& folder = *Fake().systemDirectory;
    if (folder.size() + 1 > size)
        return static_cast<UINT>(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<UINT>(folder.size());
}

// Each requested name is recorded even when loading fails. A library counts as held only on
// success, so FreeLibrary's decrement balances it.
HMODULE WINAPI FakeLoadLibraryA(LPCSTR fileName) {
    Fake().loadedLibraries.emplace_back(fileName);
    if (Fake().loadLibraryFails)
        return nullptr;
    ++Fake().librariesHeld;
    return LibraryHandle();
}

// Returns FakeWinVerifyTrustEx whatever name is asked for; the recorded name is what the tests
// check.
FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
    EXPECT_EQ(module, LibraryHandle());
    Fake().requestedFunctions.emplace_back(name);
    if (Fake().verifyFunctionMissing)
        return nullptr;
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&FakeWinVerifyTrustEx));
}

// freedLibraries counts every release ever made, while librariesHeld must come back to zero.
BOOL WINAPI FakeFreeLibrary(HMODULE module) {
    EXPECT_EQ(module, LibraryHandle());
    ++Fake().freedLibraries;
    --Fake().librariesHeld;
    return TRUE;
}

// One byte per character, as a single-byte ANSI code page would convert.
int WINAPI FakeMultiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int textBytes, LPWSTR wide,
                                   int wideChars) {
    // The caller must use the thread's ANSI code page and no flags; anything else fails the
    // running test.
    EXPECT_EQ(codePage, static_cast<UINT>(CP_THREAD_ACP));
    EXPECT_EQ(flags, 0u);
    if (Fake().conversionFails)
        return 0;
    // A negative count means null-terminated text, and the length then includes the terminator:
    // "abc" with -1 gives 4.
    const int length = textBytes < 0 ? static_cast<int>(std::strlen(text)) + 1 : textBytes;
    // A null output buffer is a size query.
    if (wide == nullptr)
        return length;
    // A buffer that is too small fails with 0 instead of converting part of the text.
    if (wideChars < length)
        return 0;
    for (int i = 0; i < length; ++i)
        wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    return length;
}

BOOL WINAPI FakeCryptQueryObject(DWORD objectType, const void* object, DWORD contentTypes, DWORD formatTypes,
                                 DWORD flags, DWORD*, DWORD*, DWORD*, HCERTSTORE* store, HCRYPTMSG* message,
                                 const void** context) {
    // The object is read as a wide string whatever objectType says. The three skipped
    // out-parameters are never written.
    Fake().queryCalls.push_back({objectType, contentTypes, formatTypes, flags,
                                 WideCopy(static_cast<const WCHAR*>(object)), context != nullptr});
    // A failed query writes no handles, so the caller has nothing to close.
    if (Fake().signerFailure == SignerFailure::Query)
        return FALSE;
    *store = &g_storeMarker;
    *message = &g_messageMarker;
    // Success hands out the marker store and message and counts both as open until they are
    // closed.
    ++Fake().storesOpen;
    ++Fake().messagesOpen;
    return TRUE;
}

// The signer information is followed by its issuer and serial bytes, which its blobs point at.
BOOL WINAPI FakeCryptMsgGetParam(HCRYPTMSG message, DWORD type, DWORD index, void* data, DWORD* dataSize) {
    EXPECT_EQ(message, &g_messageMarker);
    FakeWindows& fake = Fake();
    fake.paramCalls.push_back({type, index, data != nullptr});
    // The signer structure plus its trailing issuer and serial bytes; the default issuer adds 19
    // bytes.
    const DWORD needed =
        static_cast<DWORD>(sizeof(CMSG_SIGNER_INFO) + fake.signerIssuer.size() + fake.signerSerial.size());
    // First call of the two-call pattern: with no buffer, only the needed size is reported.
    // InfoSize fails exactly this step.
    if (data == nullptr) {
        if (fake.signerFailure == SignerFailure::InfoSize)
            return FALSE;
        *dataSize = needed;
        return TRUE;
    }
    // A buffer smaller than needed fails instead of being partly filled.
    if (fake.signerFailure == SignerFailure::Info || *dataSize < needed)
        return FALSE;
    auto* info = static_cast<CMSG_SIGNER_INFO*>(data);
    *info = CMSG_SIGNER_INFO{};
    auto* issuer = static_cast<BYTE*>(data) + sizeof(CMSG_SIGNER_INFO);
    auto* serial = issuer + fake.signerIssuer.size();
    std::memcpy(issuer, fake.signerIssuer.data(), fake.signerIssuer.size());
    std::memcpy(serial, fake.signerSerial.data(), fake.signerSerial.size());
    // The blobs point into the caller's own buffer, so they stay valid only while that buffer
    // lives.
    info->Issuer = {static_cast<DWORD>(fake.signerIssuer.size()), issuer};
    info->SerialNumber = {static_cast<DWORD>(fake.signerSerial.size()), serial};
    return TRUE;
}

PCCERT_CONTEXT WINAPI FakeCertFindCertificateInStore(HCERTSTORE store, DWORD encoding, DWORD flags, DWORD type,
                                                     const void* findParameter, PCCERT_CONTEXT previous) {
    EXPECT_EQ(store, &g_storeMarker);
    // The find parameter is read as a CERT_INFO. Its issuer and serial are recorded as byte
    // strings, so tests can compare them with what the param fake gave out.
    const auto* wanted = static_cast<const CERT_INFO*>(findParameter);
    Fake().findCalls.push_back(
        {encoding, flags, type,
         std::string(reinterpret_cast<const char*>(wanted->Issuer.pbData), wanted->Issuer.cbData),
         std::string(reinterpret_cast<const char*>(wanted->SerialNumber.pbData), wanted->SerialNumber.cbData),
         previous != nullptr});
    if (Fake().signerFailure == SignerFailure::Certificate)
        return nullptr;
    // Each returned context counts as held until FakeCertFreeCertificateContext gives it back.
    ++Fake().certificatesHeld;
    return &g_certificate;
}

// Like Windows: the name is cut to the buffer and always terminated.
DWORD WINAPI FakeCertGetNameStringA(PCCERT_CONTEXT certificate, DWORD type, DWORD flags, void* typeParameter,
                                    LPSTR name, DWORD nameChars) {
    EXPECT_EQ(certificate, &g_certificate);
    Fake().nameCalls.push_back({type, flags, nameChars, typeParameter != nullptr});
    // A zero-size buffer gets 0 and nothing written, the same answer as a forced Name failure.
    if (Fake().signerFailure == SignerFailure::Name || nameChars == 0)
        return 0;
    const std::string& displayName = Fake().displayName;
    // At most nameChars - 1 characters are copied, and the return value counts the terminator.
    // With the 18-character default name and a buffer of 8, it writes 7 characters and returns 8.
    const std::size_t copied = std::min<std::size_t>(displayName.size(), nameChars - 1);
    std::memcpy(name, displayName.data(), copied);
    name[copied] = '\0';
    return static_cast<DWORD>(copied + 1);
}

BOOL WINAPI FakeCertFreeCertificateContext(PCCERT_CONTEXT certificate) {
    EXPECT_EQ(certificate, &g_certificate);
    --Fake().certificatesHeld;
    return TRUE;
}

BOOL WINAPI FakeCertCloseStore(HCERTSTORE store, DWORD flags) {
    EXPECT_EQ(store, &g_storeMarker);
    --Fake().storesOpen;
    // Each close's flags are kept, so a test can check how the store was closed.
    Fake().storeCloseFlags.push_back(flags);
    return TRUE;
}

BOOL WINAPI FakeCryptMsgClose(HCRYPTMSG message) {
    EXPECT_EQ(message, &g_messageMarker);
    --Fake().messagesOpen;
    return TRUE;
}

HLOCAL WINAPI FakeLocalAlloc(UINT, SIZE_T bytes) {
    // Allocation failure is forced here, not through malloc. Successful blocks count as held until
    // FakeLocalFree.
    if (Fake().signerFailure == SignerFailure::Allocation)
        return nullptr;
    ++Fake().allocationsHeld;
    return std::malloc(bytes);
}

HLOCAL WINAPI FakeLocalFree(HLOCAL memory) {
    --Fake().allocationsHeld;
    std::free(memory);
    // A null return is LocalFree's success value.
    return nullptr;
}

int CompareBytes(const unsigned char* left, const unsigned char* right) {
    // Compares as null-terminated strings, so anything after the first zero byte is ignored.
    return std::strcmp(reinterpret_cast<const char*>(left), reinterpret_cast<const char*>(right));
}

}  // namespace

const SignatureApi& FakeWindows::Api() {
    // Built once, on first use. The order must follow SignatureApi's field order, because
    // aggregate initialisation fills fields by position.
    static const SignatureApi fakeApi{
        &FakeGetSystemDirectoryA,
        &FakeLoadLibraryA,
        &FakeGetProcAddress,
        &FakeFreeLibrary,
        &FakeMultiByteToWideChar,
        &FakeCryptQueryObject,
        &FakeCryptMsgGetParam,
        &FakeCertFindCertificateInStore,
        &FakeCertGetNameStringA,
        &FakeCertFreeCertificateContext,
        &FakeCertCloseStore,
        &FakeCryptMsgClose,
        &FakeLocalAlloc,
        &FakeLocalFree,
        &CompareBytes,
    };
    return fakeApi;
}

// The exported class reaches the platform through this; in the unit tests it is the fake.
const SignatureApi& PlatformSignatureApi() { return FakeWindows::Api(); }
