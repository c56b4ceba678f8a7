/*
 * Tests KepHttpResponse, which reads key=value pairs from HTML comments in a server reply page and
 * fills a response record from them. Most pages are literal strings. The software-list pages are
 * built by serverEncipher, which applies doRC4 and then Base64 to the bytes. parsed runs
 * parseContentString and records a failure naming the page when parsing is refused, so each case
 * can go on to check only fields. The software-list key set by setSoftwareListKey is static state
 * shared by every test, so the test that changes it resets it before it ends.
 */
#include "http/KepHttpResponse.h"
#include "sys/Base64.h"
#include "sys/Rc4.h"

#include <gtest/gtest.h>

#include <climits>

#include <string>
#include <vector>

namespace {

// What the server does: RC4 under the key, then Base64.
std::string serverEncipher(std::vector<uint8_t> bytes, const std::vector<uint8_t>& key) {
    // The vector is taken by value, so doRC4 changes this copy in place and the caller's bytes
    // stay as they were.
    doRC4(bytes.data(), bytes.size(), key.data(), key.size());
    return *Base64::encodingFromData(bytes);
}

std::vector<uint8_t> bytesOf(std::string_view text) {
    // The characters are copied one byte each with no terminator, so bytesOf("list") has four
    // bytes.
    return {text.begin(), text.end()};
}

KepHttpResponse parsed(const std::string& page) {
    KepHttpResponse response;
    // EXPECT rather than ASSERT: a refused parse is reported with the page text, and the record is
    // still returned so that the caller's field checks also run.
    EXPECT_TRUE(response.parseContentString(page)) << page;
    return response;
}

} // namespace

// Parsing sets every field: keys that are missing give none, 0 or false rather than the
// values the record starts with.
TEST(KepHttpResponse, MissingKeysClearEveryFieldNotJustTheParsedOnes) {
    // A default record starts with -1, -2 and true, so the checks below can tell a parsed 0 or
    // false from a field that parsing never touched.
    const KepHttpResponse fresh;
    EXPECT_EQ(fresh.m_AuthResponseCode, -1);
    EXPECT_EQ(fresh.m_RemainSessionTime, -2);
    EXPECT_TRUE(fresh.m_FlagAutoCloseLoginScreen);

    // Text outside the comments and the newline between them are ignored, so only the two comments
    // give pairs.
    const auto response = parsed("text before <!--error=1010--> between\n<!--X-Velgano-UserKey=abc--> after");
    EXPECT_EQ(response.m_AuthResponseCode, 1010);
    EXPECT_EQ(response.m_UserKey, "abc");
    EXPECT_EQ(response.m_RemainSessionTime, 0);
    EXPECT_EQ(response.m_DHCPRefreshReleaseDelayTime, 0);
    EXPECT_EQ(response.m_AutoCloseLoginScreenDelayTime, 0);
    EXPECT_FALSE(response.m_FlagAutoCloseLoginScreen);
    EXPECT_FALSE(response.m_FlagAutoCloseLogoutScreen);
    EXPECT_FALSE(response.m_FlagAuthChallengeShowMaskAnswer);
    EXPECT_FALSE(response.m_Message.has_value());
    EXPECT_FALSE(response.m_GardName.has_value());
    EXPECT_FALSE(response.m_SoftwareCheckList.has_value());
    EXPECT_FALSE(response.m_DecryptKey.has_value());
}

// One table row holds a page and the four fields that each case checks.
struct PageCase {
    const char* name;
    std::string page;
    int code;
    std::optional<std::string> gard;
    bool prompt;
    int sessionTime;
};

TEST(KepHttpResponse, PagesGiveTheirFields) {
    // Two rows need a closer look. In "first key wins" the later error=100 is dropped, so the code
    // is 1. In "malformed page is empty" the unterminated last comment has no '=', so the
    // error=1010 before it is lost as well and every field is cleared.
    const std::vector<PageCase> cases = {
        {"no error key", "<!--X-Velgano-GARD=gard1-->", 0, "gard1", false, 0},
        {"first key wins", "<!--error=1--><!--error=100-->", 1, std::nullopt, false, 0},
        {"prompt 2 is false", "<!--X-Velgano-Prompt=2-->", 0, std::nullopt, false, 0},
        {"prompt 1 is true", "<!--X-Velgano-Prompt=1-->", 0, std::nullopt, true, 0},
        {"empty value skipped", "<!--error=--><!--error=5012-->", 5012, std::nullopt, false, 0},
        {"empty key skipped", "<!--=x--><!--error=255-->", 255, std::nullopt, false, 0},
        {"blanks after <!-- and =", "<!--\n  error=\n 1030-->", 1030, std::nullopt, false, 0},
        {"negative session time", "<!--X-Velgano-DM-Session-Time=-5-->", 0, std::nullopt, false, -5},
        {"letters read as 0", "<!--error=abc--><!--X-Velgano-DM-Session-Time=12abc-->", 0, std::nullopt, false, 12},
        {"unterminated comment runs to the end", "<!--X-Velgano-GARD=tail", 0, "tail", false, 0},
        {"malformed page is empty", "<!--error=1010--><!--broken", 0, std::nullopt, false, 0},
        {"plain text only", "<html>nothing here</html>", 0, std::nullopt, false, 0},
    };
    // Each row is parsed into a record of its own, and the row name is added to each failure
    // message.
    for (const auto& c : cases) {
        const auto response = parsed(c.page);
        EXPECT_EQ(response.m_AuthResponseCode, c.code) << c.name;
        EXPECT_EQ(response.m_GardName, c.gard) << c.name;
        EXPECT_EQ(response.m_FlagAuthChallengeShowMaskAnswer, c.prompt) << c.name;
        EXPECT_EQ(response.m_RemainSessionTime, c.sessionTime) << c.name;
    }
}

TEST(KepHttpResponse, EmptyOrMissingPageFailsAndKeepsTheRecord) {
    KepHttpResponse response;
    // An absent page and an empty string are both refused, and the sentinel -1 survives. A page
    // with no comments is different: it is accepted and clears the code to 0.
    EXPECT_FALSE(response.parseContentString(std::nullopt));
    EXPECT_FALSE(response.parseContentString(std::string()));
    EXPECT_EQ(response.m_AuthResponseCode, -1);
}

TEST(KepHttpResponse, CommentWithoutEqualsMakesThePageMalformed) {
    // One comment without '=' makes the whole result empty, even though the comment before it was
    // well formed.
    EXPECT_FALSE(KepHttpResponse::convertHtmlToDict("<!--error=1--> <!--no equals here-->").has_value());
    // A repeated key keeps its first value (a=1, not 3), and a trailing bare "<!--" adds no pair
    // and does not spoil the result.
    const auto pairs = KepHttpResponse::convertHtmlToDict("<!--a=1--><!--b=2--><!--a=3--><!--");
    ASSERT_TRUE(pairs.has_value());
    EXPECT_EQ(*pairs, (KepHttpResponse::PairDictionary{{"a", "1"}, {"b", "2"}}));
}

TEST(KepHttpResponse, LeadingIntegerReadsLikeAtoi) {
    // Whitespace before the sign is skipped, and a blank between the sign and the digits gives 0.
    // Values beyond the int range give INT_MAX or INT_MIN.
    const std::vector<std::pair<std::string, int>> cases = {
        {"42", 42}, {"  7", 7}, {"-5", -5}, {"+3", 3}, {"12abc", 12}, {"abc", 0}, {"", 0},
        {"- 4", 0}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(LeadingInteger(text), value) << text;
}

TEST(KepHttpResponse, SoftwareListIsDecipheredUnderTheDerivedKey) {
    const std::vector<uint8_t> listKey = bytesOf("VelSwListKey2024");
    const std::vector<uint8_t> derivedKey = {0x11, 0x00, 0x22, 0x33, 0x00, 0x44, 0x55}; // zero bytes are part of it
    const std::string list = "<SoftwareList><Product id=\"1\"/></SoftwareList>";
    // The Ref comment carries the derived key enciphered under the built-in list key, and the list
    // comment is enciphered under that derived key. Parsing must therefore decipher Ref first and
    // then the list.
    const std::string page = "<!--X-Velgano-Ref=" + serverEncipher(derivedKey, listKey) +
                             "--><!--X-Velgano-DM-Software-List=" + serverEncipher(bytesOf(list), derivedKey) + "-->";

    const auto response = parsed(page);
    EXPECT_EQ(response.m_SoftwareCheckList, list);
    // m_DecryptKey keeps all seven raw bytes, so the key is never cut short at a zero byte.
    EXPECT_EQ(response.m_DecryptKey, derivedKey);
}

TEST(KepHttpResponse, SoftwareListKeySettingReplacesTheBuiltInKey) {
    // A 15-byte key is refused, and so is a 16-byte key containing the byte 0x01; only the third
    // call is accepted.
    EXPECT_FALSE(KepHttpResponse::setSoftwareListKey("fifteen-chars!!"));
    EXPECT_FALSE(KepHttpResponse::setSoftwareListKey(std::string("sixteen\x01" "chars!!!", 16)));
    ASSERT_TRUE(KepHttpResponse::setSoftwareListKey("Another16CharKey"));

    const std::vector<uint8_t> derivedKey = {1, 2, 3, 4, 5};
    const std::string page = "<!--X-Velgano-Ref=" + serverEncipher(derivedKey, bytesOf("Another16CharKey")) +
                             "--><!--X-Velgano-DM-Software-List=" + serverEncipher(bytesOf("list"), derivedKey) + "-->";
    EXPECT_EQ(parsed(page).m_SoftwareCheckList, "list");
    KepHttpResponse::resetSoftwareListKey();
    // After the reset, Ref no longer deciphers to the derived key, so the list is not recovered.
    // The reset also restores the shared key for later tests.
    EXPECT_NE(parsed(page).m_SoftwareCheckList, "list");
}

TEST(KepHttpResponse, UnusableSoftwareListGivesNoList) {
    const std::vector<uint8_t> listKey = bytesOf("VelSwListKey2024");
    const std::vector<uint8_t> derivedKey = {9, 8, 7};
    // goodRef is valid, so each case below spoils just one step: the list's Base64, the key's
    // Base64, the key's presence, or the deciphered list, whose bytes are not valid UTF-8.
    const std::string goodRef = serverEncipher(derivedKey, listKey);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"list not Base64", "<!--X-Velgano-Ref=" + goodRef + "--><!--X-Velgano-DM-Software-List=@@@@-->"},
        {"key not Base64", "<!--X-Velgano-Ref=abc--><!--X-Velgano-DM-Software-List=" +
                               serverEncipher(bytesOf("list"), derivedKey) + "-->"},
        {"no key at all", "<!--X-Velgano-DM-Software-List=" + serverEncipher(bytesOf("list"), derivedKey) + "-->"},
        {"list not UTF-8", "<!--X-Velgano-Ref=" + goodRef + "--><!--X-Velgano-DM-Software-List=" +
                               serverEncipher({0xC3, 0x28, 0xFF}, derivedKey) + "-->"},
    };
    // Parsing itself still succeeds in every case, which parsed checks; only m_SoftwareCheckList
    // is left empty.
    for (const auto& [name, page] : cases) EXPECT_FALSE(parsed(page).m_SoftwareCheckList.has_value()) << name;
}
