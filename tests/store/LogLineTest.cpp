/*
 * Tests the pure helpers that build and read log lines: level names and tags, the UTC time stamp,
 * the source tag, the rotation path, the hex cipher and key checks.
 */
#include "store/LogLine.h"

#include <gtest/gtest.h>

// Names match without regard to case, and an unknown name falls back to Debug (100). The number in
// angle brackets is the thread number passed in.
TEST(LogLine, LevelNamesAndTags) {
    struct Case { std::string_view name; int level; const char* tag; };
    const Case cases[] = {
        {"Debug", 100, "<3> [DEBUG]:"}, {"Warn", 200, "<3> [WARN]:"},   {"Error", 300, "<3> [ERROR]:"},
        {"Info", 1000, "<3> [INFO]:"},  {"debug", 100, "<3> [DEBUG]:"}, {"Bogus", 100, "<3> [DEBUG]:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogLevelFromName(c.name), c.level) << c.name;
        EXPECT_EQ(LogLevelTag(LogLevelFromName(c.name), 3), c.tag) << c.name;
    }
    EXPECT_EQ(LogLevelTag(250, 0), "<0> [UNKNOWN]:");
}

TEST(LogLine, AsctimeLayoutInUtc) {
    // Days below 10 are padded with a space, as in asctime.
    EXPECT_EQ(AsctimeUtc(0), "Thu Jan  1 00:00:00 1970 UTC");
    EXPECT_EQ(AsctimeUtc(1623211506), "Wed Jun  9 04:05:06 2021 UTC");
    EXPECT_EQ(AsctimeUtc(1797400000), "Wed Dec 16 05:46:40 2026 UTC");
}

TEST(LogLine, SourceTagUsesLastPathComponent) {
    EXPECT_EQ(LogSourceTag("/src/Source/store/KepLog.cpp", 42), "(KepLog.cpp#42):");
    EXPECT_EQ(LogSourceTag("Bare.cpp", 7), "(Bare.cpp#7):");
}

TEST(LogLine, PreviousPathDerivation) {
    // Only a lowercase ".log" suffix is replaced; any other, even ".LOG", keeps the whole name and
    // gets ".Previous.log" added.
    EXPECT_EQ(PreviousLogPath("/x/event.log"), "/x/eventPrevious.log");
    EXPECT_EQ(PreviousLogPath("/x/event.txt"), "/x/event.txt.Previous.log");
    EXPECT_EQ(PreviousLogPath("/x/event.LOG"), "/x/event.LOG.Previous.log");
}

TEST(LogLine, EncipheredLineIsUppercaseHexThatReadsBack) {
    const std::string line = "Wed Jun  9 04:05:06 2021 UTC <0> [DEBUG]: (MAIN) - héllo (a.cpp#1):";
    const std::string stored = EncipherLogLine(line, KEP_DEFAULT_LOG_KEY);
    // Each byte becomes two hex digits, so "é", two UTF-8 bytes, adds four.
    EXPECT_EQ(stored.size(), 2 * line.size());
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(EncipherLogLine(line, KEP_DEFAULT_LOG_KEY), stored) << "key schedule must restart per line";
    const auto back = DecipherLogLine(stored, KEP_DEFAULT_LOG_KEY);
    ASSERT_TRUE(back.text.has_value());
    EXPECT_EQ(*back.text, line);
}

TEST(LogLine, DecipherSortsClearDamagedAndEnciphered) {
    struct Case { std::string stored; bool hasText; std::optional<LogLineError> error; };
    // A line in the clear log layout and the empty line come back as text; "abcd" shows lowercase
    // hex is refused.
    const Case cases[] = {
        {"Thu Jan  1 00:00:00 1970 UTC <0> [DEBUG]: clear (a.cpp#1):", true, std::nullopt},
        {"", true, std::nullopt},
        {"ABC", false, LogLineError::OddLength},
        {"ABXZ12", false, LogLineError::NotHex},
        {"abcd", false, LogLineError::NotHex},
        {"ABCD", true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = DecipherLogLine(c.stored, KEP_DEFAULT_LOG_KEY);
        EXPECT_EQ(result.text.has_value(), c.hasText) << c.stored;
        EXPECT_EQ(result.error, c.error) << c.stored;
    }
}

TEST(LogLine, KeyValidity) {
    EXPECT_TRUE(IsValidLogKey(KEP_DEFAULT_LOG_KEY));
    EXPECT_TRUE(IsValidLogKey("abcdefghijklmno"));
    EXPECT_FALSE(IsValidLogKey("abcdefghijklmn"));
    EXPECT_FALSE(IsValidLogKey("abcdefghijklmnop"));
    // This key is 15 characters long, yet it is refused for its newline.
    EXPECT_FALSE(IsValidLogKey(std::string_view("abcdefg\nijklmno")));
}
