// The command line and the strict argument readings, as tables.
#include "logic/AddressText.h"
#include "logic/CommandLine.h"

#include <gtest/gtest.h>

namespace {

// One table row: the arguments given, the action expected and the argument it should carry, and
// whether the usage text is to be shown.
struct CommandCase {
    std::vector<std::string> arguments;
    std::optional<LeasekickAction> action; // none: refused
    std::string argument;
    bool usage;
};

// The MAC's mixed case also shows that accepted arguments are kept exactly as given, not
// normalised.
TEST(CommandLineTest, ReadsEveryFormAndRefusesTheRest) {
    const std::string mac = "00:1a:2B:3c:4D:5e";
    const std::vector<CommandCase> cases = {
        {{mac}, LeasekickAction::RenewLease, mac, false},
        {{"-i"}, LeasekickAction::Install, "", false},
        {{"-i", mac}, LeasekickAction::InstallAndRenew, mac, false},
        {{"-r", "10.0.0.1"}, LeasekickAction::RemoveArpEntry, "10.0.0.1", false},
        // Two arguments with an unknown first one: the second is the MAC.
        {{"-x", mac}, LeasekickAction::RenewLease, mac, false},
        {{"-I", mac}, LeasekickAction::RenewLease, mac, false},
        // Wrong counts, and "-r" alone (refused without a word).
        {{}, std::nullopt, "", true},
        {{"-i", mac, "extra"}, std::nullopt, "", true},
        {{"-r"}, std::nullopt, "", false},
        // Options are whole arguments, compared case-sensitively.
        {{"-R", "10.0.0.1"}, std::nullopt, "", true},
        {{"-ri"}, std::nullopt, "", true},
        // Nothing unchecked gets through.
        {{"00:1a:2b:3c:4d"}, std::nullopt, "", true},
        {{"-i", "00:1a:2b:3c:4d:5e;reboot"}, std::nullopt, "", true},
        {{"-r", "10.0.0"}, std::nullopt, "", true},
        {{"-r", "10.0.0.1 -i"}, std::nullopt, "", true},
        {{"-r", "-i"}, std::nullopt, "", true},
    };
    // Each row is shown as its arguments in brackets, such as "[-i][00:1a:...]", so failures name
    // the exact input, empty arguments included.
    for (const auto& entry : cases) {
        std::string shown;
        for (const auto& argument : entry.arguments) shown += "[" + argument + "]";
        const CommandLineReading reading = ParseCommandLine(entry.arguments);
        // ASSERT stops the test at the first disagreement, so the block below never dereferences
        // an empty expected action.
        ASSERT_EQ(reading.command.has_value(), entry.action.has_value()) << shown;
        EXPECT_EQ(reading.showUsage, entry.usage) << shown;
        if (reading.command) {
            EXPECT_EQ(reading.command->action, *entry.action) << shown;
            EXPECT_EQ(reading.command->argument, entry.argument) << shown;
        }
    }
}

// The text is compared byte for byte, spelling and double spaces included, since the agent reads
// it as is.
TEST(CommandLineTest, UsageTextIsTheThreeLinesTheAgentKnows) {
    EXPECT_EQ(UsageText(), "Invalid parameter\n"
                           ".[Usage] leasekick [-i] MAC_ADDRESS (MAC_ADDRESS in ':' seperated form)\n"
                           ".[Usage] leasekick -r IP_ADDRESS  (IP_ADDRESS in  '.' seperated form)\n");
}

// Exactly six groups of two hex digits joined by colons, in either case; a short group, other
// separators or anything trailing is refused.
TEST(AddressTextTest, MacAddressesAreSixTwoDigitHexGroups) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"00:1A:2B:3C:4D:5E", true}, {"aa:bb:cc:dd:ee:ff", true}, {"0:1A:2B:3C:4D:5E", false},
        {"00:1A:2B:3C:4D:5E:", false}, {"00-1A-2B-3C-4D-5E", false}, {"001A2B3C4D5E", false},
        {"00:1A:2B:3C:4D:5G", false}, {"00:1A:2B:3C:4D:5", false}, {"", false}, {"00:1A:2B:3C:4D:5E0", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(IsStrictMacAddress(text), valid) << text;
}

TEST(AddressTextTest, AddressesAreStrictDottedQuads) {
    const std::vector<std::pair<std::string, std::optional<uint32_t>>> cases = {
        {"10.0.0.1", 0x0A000001u}, {"255.255.255.255", 0xFFFFFFFFu}, {"0.0.0.0", 0u}, {"192.168.001.010", 0xC0A8010Au},
        {"256.0.0.1", std::nullopt}, {"1.2.3", std::nullopt}, {"1.2.3.4.5", std::nullopt}, {"1..3.4", std::nullopt},
        {" 1.2.3.4", std::nullopt}, {"1.2.3.4 ", std::nullopt}, {"0x1.2.3.4", std::nullopt}, {"1.2.3.0004", std::nullopt},
        {"", std::nullopt}, {"-1.2.3.4", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ParseDottedQuad(text), expected) << text;
}

// MacText accepts any byte count, not only six, and an empty input gives an empty string.
TEST(AddressTextTest, MacTextIsUpperCaseWithColons) {
    const uint8_t bytes[] = {0x00, 0x1a, 0xff, 0x0b};
    EXPECT_EQ(MacText(bytes, 4), "00:1A:FF:0B");
    EXPECT_EQ(MacText(bytes, 0), "");
    EXPECT_EQ(UpperCaseText("aB:c1"), "AB:C1");
}

} // namespace
