// The decisions of nivsig's signature and signer checks, run against a recording fake of
// the Windows calls: every result code, what is sent to the platform, and that everything
// obtained is released on every way out.
#include "FakeWindows.h"
#include "SignatureChecks.h"
#include "VerifyFileSignatureWindows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr char kSignedFile[] = "C:\\Program Files\\Orvane\\agent.exe";
constexpr char kSigner[] = "Orvane Test Signer";

class SignatureChecksTest : public ::testing::Test {
protected:
    // Installs this test's fake before any check runs, since every fake function reads
    // FakeWindows::current.
    void SetUp() override { FakeWindows::current = &fake; }
    void TearDown() override {
        // Whatever the outcome, nothing the checks obtained may stay held.
        EXPECT_EQ(fake.storesOpen, 0);
        EXPECT_EQ(fake.messagesOpen, 0);
        EXPECT_EQ(fake.certificatesHeld, 0);
        EXPECT_EQ(fake.allocationsHeld, 0);
        EXPECT_EQ(fake.librariesHeld, 0);
        // Cleared so that a later test cannot reach this destroyed fake.
        FakeWindows::current = nullptr;
    }

    // A fresh object on each call; it reaches the fake through PlatformSignatureApi.
    int IsValid(const char* path, const char* signer) { return CVerifyFileSignatureWindows().IsValid(path, signer); }

    FakeWindows fake;
};

// Compares all bytes of the two GUIDs.
bool SameGuid(const GUID& left, const GUID& right) { return std::memcmp(&left, &right, sizeof(GUID)) == 0; }

// ---- signature check -------------------------------------------------------------------

TEST_F(SignatureChecksTest, SendsTheTrustRequestForTheFile) {
    EXPECT_EQ(CheckFileSignatureUsing(FakeWindows::Api(), kSignedFile), kSignatureValid);

    // The library path is the fake's system directory plus \Wintrust.dll, and only
    // WinVerifyTrustEx is looked up.
    ASSERT_EQ(fake.loadedLibraries, std::vector<std::string>{"C:\\Windows\\system32\\Wintrust.dll"});
    EXPECT_EQ(fake.requestedFunctions, std::vector<std::string>{"WinVerifyTrustEx"});
    ASSERT_EQ(fake.verifyCalls.size(), 1u);
    const FakeWindows::VerifyCall& call = fake.verifyCalls[0];

    EXPECT_EQ(call.window, reinterpret_cast<HWND>(INVALID_HANDLE_VALUE));
    const GUID genericVerifyV2 = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    EXPECT_TRUE(SameGuid(call.action, genericVerifyV2));

    // The 32-bit structure sizes are 16 and 48; a 64-bit build sends the same fields at
    // their 64-bit offsets.
    EXPECT_EQ(call.file.cbStruct, sizeof(void*) == 4 ? 16u : 32u);
    // The fake conversion maps one byte to one character, so the wide path matches the narrow one
    // exactly.
    EXPECT_EQ(call.path, std::wstring(L"C:\\Program Files\\Orvane\\agent.exe"));
    EXPECT_EQ(call.file.hFile, nullptr);
    EXPECT_EQ(call.file.pgKnownSubject, nullptr);

    // The trust data size follows the same 32/64-bit rule. Every optional field must be null or
    // zero, and revocation checking must be off.
    EXPECT_EQ(call.data.cbStruct, sizeof(void*) == 4 ? 48u : 80u);
    EXPECT_EQ(call.data.pPolicyCallbackData, nullptr);
    EXPECT_EQ(call.data.pSIPClientData, nullptr);
    EXPECT_EQ(call.data.dwUIChoice, static_cast<DWORD>(WTD_UI_NONE));
    EXPECT_EQ(call.data.fdwRevocationChecks, static_cast<DWORD>(WTD_REVOKE_NONE));
    EXPECT_EQ(call.data.dwUnionChoice, static_cast<DWORD>(WTD_CHOICE_FILE));
    EXPECT_EQ(call.data.dwStateAction, 0u);
    EXPECT_EQ(call.data.hWVTStateData, nullptr);
    EXPECT_EQ(call.data.pwszURLReference, nullptr);
    EXPECT_EQ(call.data.dwProvFlags, static_cast<DWORD>(WTD_REVOCATION_CHECK_NONE));
    EXPECT_EQ(call.data.dwUIContext, 0u);
}

TEST_F(SignatureChecksTest, OnlyAZeroVerdictIsTrusted) {
    const struct {
        HRESULT verdict;
        int expected;
    } cases[] = {
        {0, kSignatureValid},
        {2, kTrustFailed},  // ERROR_FILE_NOT_FOUND: Wine's answer for a missing file
        {1, kTrustFailed},
        {static_cast<HRESULT>(0x800B0100), kTrustFailed},  // TRUST_E_NOSIGNATURE
        {static_cast<HRESULT>(0x80096010), kTrustFailed},  // TRUST_E_BAD_DIGEST
    };
    for (const auto& c : cases) {
        // Only a verdict of 0 passes; any nonzero value, including small positive ones, is a trust
        // failure.
        fake.verifyResult = c.verdict;
        EXPECT_EQ(CheckFileSignatureUsing(FakeWindows::Api(), kSignedFile), c.expected) << std::hex << c.verdict;
    }
    // Each case is a full load, verify and unload, so five cases free the library five times.
    EXPECT_EQ(fake.freedLibraries, 5);
}

TEST_F(SignatureChecksTest, MissingTrustLibraryOrEntryPointGivesOne) {
    // With no folder, the fake's GetSystemDirectoryA returns 0 and nothing is loaded.
    fake.systemDirectory.reset();
    EXPECT_EQ(CheckFileSignatureUsing(FakeWindows::Api(), kSignedFile), kTrustUnavailable);
    EXPECT_TRUE(fake.loadedLibraries.empty());

    fake.systemDirectory = "C:\\Windows\\system32";
    fake.verifyFunctionMissing = true;
    EXPECT_EQ(CheckFileSignatureUsing(FakeWindows::Api(), kSignedFile), kTrustUnavailable);
    EXPECT_EQ(fake.freedLibraries, 1);  // unloaded again before giving up

    fake.loadLibraryFails = true;
    EXPECT_EQ(CheckFileSignatureUsing(FakeWindows::Api(), kSignedFile), kTrustUnavailable);
    // Across all three failures, the entry point was never called.
    EXPECT_TRUE(fake.verifyCalls.empty());
}

TEST_F(SignatureChecksTest, TrustLibraryPathMustFitIn260Characters) {
    // 13 characters, so the folder is "C:\" plus 244 w's: 247 characters.
    const std::size_t nameChars = std::strlen("\\Wintrust.dll");
    // Exactly 260 characters is loaded, whole.
    fake.systemDirectory = "C:\\" + std::string(kMaxPathChars - nameChars - 3, 'w');
    EXPECT_EQ(CheckFileSignatureUsing(FakeWindows::Api(), kSignedFile), kSignatureValid);
    ASSERT_EQ(fake.loadedLibraries.size(), 1u);
    // Nothing is cut: 247 + 13 gives exactly 260 characters.
    EXPECT_EQ(fake.loadedLibraries[0], *fake.systemDirectory + "\\Wintrust.dll");
    EXPECT_EQ(fake.loadedLibraries[0].size(), kMaxPathChars);

    // One more and nothing is loaded, not even a cut path.
    fake.systemDirectory = *fake.systemDirectory + "w";
    // At 261 characters the check refuses instead of loading a truncated path.
    EXPECT_EQ(CheckFileSignatureUsing(FakeWindows::Api(), kSignedFile), kTrustUnavailable);
    // A folder longer than the buffer: Windows answers with the size it would need.
    fake.systemDirectory = "C:\\" + std::string(300, 'w');
    // A 303-character folder; the fake answers with the size it would need and copies nothing.
    EXPECT_EQ(CheckFileSignatureUsing(FakeWindows::Api(), kSignedFile), kTrustUnavailable);
    // The only load is still the one from the case that fit.
    EXPECT_EQ(fake.loadedLibraries.size(), 1u);
}

TEST(StripSurroundingQuote, DropsFirstAndLastCharacterOfAQuotedPath) {
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"\"C:\\Program Files\\a.exe\"", "C:\\Program Files\\a.exe"},
        {"\"C:\\a.exe", "C:\\a.ex"},  // the last character goes whatever it is
        {"\"\"", ""},
        {"\"", ""},
        {"C:\\a.exe\"", "C:\\a.exe\""},  // only a leading quote counts
        {" \"C:\\a.exe\"", " \"C:\\a.exe\""},
        {"", ""},
    };
    // Only a leading quote triggers stripping, and then the first and last characters both go. A
    // lone quote becomes empty, and an unquoted trailing quote stays.
    for (const auto& c : cases)
        EXPECT_EQ(StripSurroundingQuote(c.given), c.expected) << c.given;
}

TEST_F(SignatureChecksTest, QuotesAreStrippedForTheSignatureCheckOnly) {
    const std::string quoted = std::string("\"") + kSignedFile + "\"";
    // The signature check sees the unquoted path while the signer query gets the quoted one; with
    // the fake, both succeed.
    EXPECT_EQ(IsValid(quoted.c_str(), kSigner), kSignatureValid);

    ASSERT_EQ(fake.verifyCalls.size(), 1u);
    EXPECT_EQ(fake.verifyCalls[0].path, std::wstring(L"C:\\Program Files\\Orvane\\agent.exe"));
    ASSERT_EQ(fake.queryCalls.size(), 1u);
    EXPECT_EQ(fake.queryCalls[0].path, std::wstring(L"\"C:\\Program Files\\Orvane\\agent.exe\""));
}

TEST_F(SignatureChecksTest, UnconvertiblePathIsSentAsNone) {
    // A failed conversion leaves the wide path null, recorded as nullopt for both the trust call
    // and the signer query.
    fake.conversionFails = true;
    fake.verifyResult = static_cast<HRESULT>(0x80070002);
    EXPECT_EQ(IsValid(kSignedFile, nullptr), kTrustFailed);
    ASSERT_EQ(fake.verifyCalls.size(), 1u);
    EXPECT_EQ(fake.verifyCalls[0].path, std::nullopt);

    fake.verifyResult = 0;
    // The signer step still succeeds, because the fake query ignores the missing path.
    EXPECT_EQ(IsValid(kSignedFile, kSigner), kSignatureValid);
    ASSERT_EQ(fake.queryCalls.size(), 1u);
    EXPECT_EQ(fake.queryCalls[0].path, std::nullopt);
}

TEST_F(SignatureChecksTest, EmptyPathIsSentAsEmptyText) {
    fake.verifyResult = static_cast<HRESULT>(0x80070002);
    // A lone quote strips to an empty path, which is sent as empty wide text, not null.
    EXPECT_EQ(IsValid("\"", nullptr), kTrustFailed);
    ASSERT_EQ(fake.verifyCalls.size(), 1u);
    EXPECT_EQ(fake.verifyCalls[0].path, std::wstring());
}

// ---- signer check ----------------------------------------------------------------------

TEST_F(SignatureChecksTest, LooksTheSignerUpByIssuerAndSerial) {
    // The default fake answers every step, so this traces one complete successful signer lookup.
    EXPECT_EQ(CheckSignerUsing(FakeWindows::Api(), kSignedFile, kSigner), kSignatureValid);

    ASSERT_EQ(fake.queryCalls.size(), 1u);
    const FakeWindows::QueryCall& query = fake.queryCalls[0];
    EXPECT_EQ(query.objectType, static_cast<DWORD>(CERT_QUERY_OBJECT_FILE));
    EXPECT_EQ(query.contentTypes, static_cast<DWORD>(CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED));
    EXPECT_EQ(query.formatTypes, static_cast<DWORD>(CERT_QUERY_FORMAT_FLAG_BINARY));
    EXPECT_EQ(query.flags, 0u);
    EXPECT_EQ(query.path, std::wstring(L"C:\\Program Files\\Orvane\\agent.exe"));

    // Both are for signer index 0: a size query without a buffer, then a read into an allocated
    // buffer.
    ASSERT_EQ(fake.paramCalls.size(), 2u);
    for (const auto& param : fake.paramCalls) {
        EXPECT_EQ(param.type, static_cast<DWORD>(CMSG_SIGNER_INFO_PARAM));
        EXPECT_EQ(param.index, 0u);
    }
    EXPECT_FALSE(fake.paramCalls[0].withBuffer);  // the size first, then the contents
    EXPECT_TRUE(fake.paramCalls[1].withBuffer);

    ASSERT_EQ(fake.findCalls.size(), 1u);
    const FakeWindows::FindCall& find = fake.findCalls[0];
    EXPECT_EQ(find.encoding, static_cast<DWORD>(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING));
    EXPECT_EQ(find.flags, 0u);
    EXPECT_EQ(find.type, static_cast<DWORD>(CERT_FIND_SUBJECT_CERT));
    // The issuer and serial searched for are the bytes the param fake wrote, so the blobs were
    // passed on unchanged.
    EXPECT_EQ(find.issuer, fake.signerIssuer);
    EXPECT_EQ(find.serial, fake.signerSerial);
    EXPECT_FALSE(find.hasPrevious);

    ASSERT_EQ(fake.nameCalls.size(), 1u);
    EXPECT_EQ(fake.nameCalls[0].type, static_cast<DWORD>(CERT_NAME_SIMPLE_DISPLAY_TYPE));
    EXPECT_EQ(fake.nameCalls[0].flags, 0u);
    EXPECT_EQ(fake.nameCalls[0].bufferChars, kSignerNameBufferChars);
    EXPECT_FALSE(fake.nameCalls[0].hasTypeParameter);
    // The store is closed exactly once, with flags 0.
    EXPECT_EQ(fake.storeCloseFlags, std::vector<DWORD>{0});
}

TEST_F(SignatureChecksTest, EachSignerFailureHasItsCodeAndReleasesWhatWasObtained) {
    const struct {
        SignerFailure failure;
        int expected;
    } cases[] = {
        {SignerFailure::Query, kTrustUnavailable},       {SignerFailure::InfoSize, kSignerUnreadable},
        {SignerFailure::Allocation, kSignerNoMemory},    {SignerFailure::Info, kSignerUnreadable},
        {SignerFailure::Certificate, kTrustUnavailable}, {SignerFailure::Name, kSignerUnreadable},
    };
    // Each failure point is forced in turn. The held counters are checked inside the loop, so a
    // leak is tied to its case.
    for (const auto& c : cases) {
        fake.signerFailure = c.failure;
        EXPECT_EQ(CheckSignerUsing(FakeWindows::Api(), kSignedFile, kSigner), c.expected)
            << static_cast<int>(c.failure);
        EXPECT_EQ(fake.storesOpen, 0);
        EXPECT_EQ(fake.messagesOpen, 0);
        EXPECT_EQ(fake.certificatesHeld, 0);
        EXPECT_EQ(fake.allocationsHeld, 0);
    }
}

TEST_F(SignatureChecksTest, SignerNameMustMatchWholeAndWithCase) {
    const struct {
        const char* displayName;
        const char* expectedName;
        int expected;
    } cases[] = {
        {"Orvane Test Signer", "Orvane Test Signer", kSignatureValid},
        {"Orvane Test Signer", "orvane test signer", kSignerMismatch},
        {"Orvane Test Signer", "Orvane Test", kSignerMismatch},  // a prefix is not the name
        {"Orvane Test", "Orvane Test Signer", kSignerMismatch},
        {"Orvane Test Signer", "Orvane Test Signer ", kSignerMismatch},
        {"", "", kSignatureValid},
    };
    // The comparison is exact and case-sensitive, and two empty names match.
    for (const auto& c : cases) {
        fake.displayName = c.displayName;
        EXPECT_EQ(CheckSignerUsing(FakeWindows::Api(), kSignedFile, c.expectedName), c.expected)
            << '"' << c.displayName << "\" vs \"" << c.expectedName << '"';
    }
}

TEST_F(SignatureChecksTest, LongDisplayNameIsReadUpTo511Characters) {
    // Of 600 characters, only 511 fit the name buffer with its terminator. So the full name
    // mismatches and its 511-character prefix matches.
    const std::string longName(600, 'n');
    fake.displayName = longName;
    EXPECT_EQ(CheckSignerUsing(FakeWindows::Api(), kSignedFile, longName.c_str()), kSignerMismatch);
    EXPECT_EQ(CheckSignerUsing(FakeWindows::Api(), kSignedFile, longName.substr(0, 511).c_str()), kSignatureValid);
}

TEST_F(SignatureChecksTest, NoExpectedNameNeverMatches) {
    // A null expected name gives kSignerMismatch.
    EXPECT_EQ(CheckSignerUsing(FakeWindows::Api(), kSignedFile, nullptr), kSignerMismatch);
}

// ---- the exported class ----------------------------------------------------------------

TEST_F(SignatureChecksTest, IsValidChecksTheSignerOnlyAfterAGoodSignature) {
    const struct {
        HRESULT verdict;
        const char* signer;
        const char* displayName;
        int expected;
        bool signerChecked;
    } cases[] = {
        {0, kSigner, kSigner, kSignatureValid, true},
        {0, "orvane test signer", kSigner, kSignerMismatch, true},
        {0, nullptr, "Someone Else", kSignatureValid, false},  // no name: the signature alone
        {static_cast<HRESULT>(0x800B0100), kSigner, kSigner, kTrustFailed, false},
        {static_cast<HRESULT>(0x800B0100), nullptr, kSigner, kTrustFailed, false},
    };
    for (const auto& c : cases) {
        // Cleared each round, so its size shows whether the signer step ran: only after a zero
        // verdict and with a non-null signer.
        fake.queryCalls.clear();
        fake.verifyResult = c.verdict;
        fake.displayName = c.displayName;
        EXPECT_EQ(IsValid(kSignedFile, c.signer), c.expected) << (c.signer ? c.signer : "(none)");
        EXPECT_EQ(fake.queryCalls.size(), c.signerChecked ? 1u : 0u);
    }
}

TEST_F(SignatureChecksTest, IsValidPassesSignerFailuresOn) {
    fake.signerFailure = SignerFailure::Allocation;
    EXPECT_EQ(IsValid(kSignedFile, kSigner), kSignerNoMemory);
    // With no system directory, the signature step fails first with kTrustUnavailable.
    fake.systemDirectory.reset();
    EXPECT_EQ(IsValid(kSignedFile, kSigner), kTrustUnavailable);
}

TEST_F(SignatureChecksTest, CopiesAreInterchangeable) {
    CVerifyFileSignatureWindows first;
    CVerifyFileSignatureWindows second;
    // Assignment returns the left operand, and the assigned copy still runs a complete successful
    // check.
    EXPECT_EQ(&(second = first), &second);
    EXPECT_EQ(second.IsValid(kSignedFile, kSigner), kSignatureValid);
}

}  // namespace
