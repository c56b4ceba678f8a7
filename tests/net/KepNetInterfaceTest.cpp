// The interface record's text form, the address conversions and the validity rule.
#include "sys/KepNetInterface.h"

#include <gtest/gtest.h>

namespace {

// Each case starts from bytes filled with 0x77, so the expected array shows which bytes the
// conversion wrote. Pieces are split on ':' and read as hexadecimal, pieces past six are dropped,
// and for empty or absent text only byte 0 is written.
TEST(KepNetInterfaceTest, MacTextToBytesReadsEitherCaseAndLeavesMissingPiecesAlone) {
    struct Case {
        std::optional<std::string> text;
        std::array<uint8_t, 6> expected;
    };
    const Case cases[] = {
        {"00:1a:2B:3c:4D:5e", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"aa:bb", {0xAA, 0xBB, 0x77, 0x77, 0x77, 0x77}},               // pieces beyond are untouched
        {"01:02:03:04:05:06:07", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}}, // a seventh piece is ignored
        {"zz:10", {0x00, 0x10, 0x77, 0x77, 0x77, 0x77}},               // not hexadecimal reads as 0
        {"", {0x00, 0x77, 0x77, 0x77, 0x77, 0x77}},                    // only the first byte is cleared
        {std::nullopt, {0x00, 0x77, 0x77, 0x77, 0x77, 0x77}},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 6> bytes;
        bytes.fill(0x77);
        MacAddrToByteArray(c.text, bytes);
        EXPECT_EQ(bytes, c.expected) << c.text.value_or("(none)");
    }
}

// The same sentinel approach applies to IPv4, with decimal pieces split on '.' and each kept to
// its low byte. For example, 300 becomes 300 - 256 = 44, -1 becomes 255, "x" becomes 0 and "7abc"
// becomes 7 from its leading digits.
TEST(KepNetInterfaceTest, IPv4TextToBytesReadsDecimalPieces) {
    struct Case {
        std::optional<std::string> text;
        std::array<uint8_t, 4> expected;
    };
    const Case cases[] = {
        {"10.0.0.5", {10, 0, 0, 5}},
        {"192.168.1", {192, 168, 1, 0x77}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"300.x.-1.7abc", {44, 0, 255, 7}}, // atoi-like pieces, kept to their low byte
        {"", {0, 0x77, 0x77, 0x77}},
        {std::nullopt, {0, 0x77, 0x77, 0x77}},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 4> bytes;
        bytes.fill(0x77);
        IPv4ToByteArray(c.text, bytes);
        EXPECT_EQ(bytes, c.expected) << c.text.value_or("(none)");
    }
}

// ByteArrayToMacAddr writes two upper-case hex digits per byte joined by ':', and gives an empty
// string for length 0. validateIPAddress accepts any four dot-separated pieces, so "a.b.c.d"
// passes, while three or five pieces or an absent value fail.
TEST(KepNetInterfaceTest, BytesToMacTextAndAddressShapeCheck) {
    const uint8_t bytes[] = {0x00, 0x1A, 0x2B};
    EXPECT_EQ(ByteArrayToMacAddr(bytes, 3), "00:1A:2B");
    EXPECT_EQ(ByteArrayToMacAddr(bytes, 0), "");

    EXPECT_TRUE(validateIPAddress("1.2.3.4"));
    EXPECT_TRUE(validateIPAddress("a.b.c.d"));
    EXPECT_FALSE(validateIPAddress("1.2.3"));
    EXPECT_FALSE(validateIPAddress("1.2.3.4.5"));
    EXPECT_FALSE(validateIPAddress(std::nullopt));
}

// Sets only the type, address, gateway and activity that the validity cases vary. Every other
// field keeps its default.
KepNetInterface record(std::string type, std::string ip, std::string gateway, bool active) {
    KepNetInterface r;
    r.m_InterfaceDeviceType = std::move(type);
    r.m_InterfaceIP = std::move(ip);
    r.m_InterfaceGatewayIP = std::move(gateway);
    r.m_FlagActive = active;
    return r;
}

// Among the cases, Ethernet in either case and PPP are accepted while "none" is not, and an empty
// address always fails. requireActive rejects an inactive record, and requireGateway rejects an
// empty gateway; with both flags false only type and address decide.
TEST(KepNetInterfaceTest, ValidityFollowsTypeAddressActivityAndGateway) {
    struct Case {
        KepNetInterface record;
        bool requireActive, requireGateway, expected;
    };
    const Case cases[] = {
        {record("Ethernet", "10.0.0.2", "10.0.0.1", true), true, true, true},
        {record("ethernet", "10.0.0.2", "", true), true, false, true}, // type compared ignoring case
        {record("Ethernet", "10.0.0.2", "", true), true, true, false},
        {record("Ethernet", "10.0.0.2", "10.0.0.1", false), true, true, false},
        {record("Ethernet", "10.0.0.2", "10.0.0.1", false), false, true, true},
        {record("PPP", "10.0.0.2", "", true), true, false, true},
        {record("none", "10.0.0.2", "10.0.0.1", true), false, false, false},
        {record("Ethernet", "", "10.0.0.1", true), false, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidNetworkInterface(&c.record, c.requireActive, c.requireGateway), c.expected)
            << c.record.description();
    EXPECT_FALSE(IsValidNetworkInterface(nullptr, false, false));
}

// The expected text shows that an absent MAC prints as "(null)". Each of the three continuation
// lines starts with the same tab run, and the ", " separators and the final space belong to the
// exact output.
TEST(KepNetInterfaceTest, DescriptionPutsThreeContinuationLinesAfterTheHeader) {
    KepNetInterface r = record("Ethernet", "10.0.0.2", "10.0.0.1", true);
    r.m_InterfaceServiceID = "eth0";
    r.m_InterfaceDeviceName = "eth0";
    r.m_InterfaceHardware = "Ethernet";
    r.m_InterfaceNetMask = "255.255.255.0";
    const std::string tabs(19, '\t');
    EXPECT_EQ(r.description(), "Network Interface:\nActive NIC: YES, Service ID: eth0, \n" + tabs +
                                   "Device Name: eth0, Device Type: Ethernet, Hardware: Ethernet, \n" + tabs +
                                   "Mac Address: (null), IP Address: 10.0.0.2, \n" + tabs +
                                   "Net Mask: 255.255.255.0, Gateway IP: 10.0.0.1 ");
}

} // namespace
