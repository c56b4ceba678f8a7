/*
 * Checks the certificate-error reminder: which hosts it remembers by exact host name, and when it
 * shows the error again. Each reminder raises its threshold by half.
 */
#include "core/logic/CertErrorReminder.h"

#include <gtest/gtest.h>

namespace {
TEST(CertErrorReminder, HostsComparedExactlyByHostName) {
    CertErrorReminder reminder;
    // The host is taken without scheme, port, path, user info or IPv6 brackets, and compared
    // case-sensitively.
    EXPECT_EQ(reminder.addHostWithCertError("https://gard.example:8905/auth/vesk"), "gard.example");
    EXPECT_TRUE(reminder.IsGardInHostsWithCertErrorList("https://gard.example/auth/discovery"));
    EXPECT_FALSE(reminder.IsGardInHostsWithCertErrorList("https://GARD.example/"));
    EXPECT_EQ(HostOfUrl("http://user@[fe80::1]:80/x"), "fe80::1");
    EXPECT_EQ(HostOfUrl("10.0.0.1"), "10.0.0.1");
}

TEST(CertErrorReminder, ThresholdsGrowByHalfAndStopAfterTwoHoursWithoutReminder) {
    CertErrorReminder reminder;
    reminder.setTimeFirstCertErrorPopup(1000.0);
    // Elapsed time counts from the first popup and must be strictly above the threshold: 300 is
    // not enough, but 310 is.
    EXPECT_FALSE(reminder.showCertErrorAgainIfNeeded(1300.0));  // not above 300
    EXPECT_TRUE(reminder.showCertErrorAgainIfNeeded(1310.0));
    EXPECT_EQ(reminder.nextPopupInterval(), 450);
    EXPECT_FALSE(reminder.showCertErrorAgainIfNeeded(1450.0));
    EXPECT_TRUE(reminder.showCertErrorAgainIfNeeded(1451.0));
    EXPECT_EQ(reminder.nextPopupInterval(), 675);
    EXPECT_TRUE(reminder.showCertErrorAgainIfNeeded(1676.0));
    // 675 × 1.5 = 1012.5, stored as 1012.
    EXPECT_EQ(reminder.nextPopupInterval(), 1012);  // truncated

    // Once the threshold has grown past two hours, a check between the two finds more than
    // 7200 s without a reminder, and no reminder comes any more.
    CertErrorReminder quiet;
    quiet.setTimeFirstCertErrorPopup(0.0);
    while (quiet.nextPopupInterval() <= 7200) ASSERT_TRUE(quiet.showCertErrorAgainIfNeeded(quiet.nextPopupInterval() + 1));
    const int threshold = quiet.nextPopupInterval();
    EXPECT_FALSE(quiet.showCertErrorAgainIfNeeded(threshold - 1));
    EXPECT_FALSE(quiet.showCertErrorAgainIfNeeded(threshold + 100));
    // Setting a new first-popup time restarts at 300 and lifts the stop: 100301 − 100000 = 301.
    quiet.setTimeFirstCertErrorPopup(100000.0);
    EXPECT_TRUE(quiet.showCertErrorAgainIfNeeded(100301.0));
}
}  // namespace
