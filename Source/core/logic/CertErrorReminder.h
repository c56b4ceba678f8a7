#pragma once
// Reminders for a server whose certificate keeps failing: the hosts seen failing and the
// growing threshold (300 s, then × 1.5 each time) after which the certificate sheet is
// shown again. Times are seconds, supplied by the caller.
#include <string>
#include <string_view>
#include <vector>

// The host name of a URL ("https://host:443/path" → "host"); the text itself when it has
// no scheme.
std::string HostOfUrl(std::string_view url);

class CertErrorReminder {
public:
    bool IsGardInHostsWithCertErrorList(std::string_view url) const;
    // Returns the host that was added.
    std::string addHostWithCertError(std::string_view url);
    void setTimeFirstCertErrorPopup(double now);
    // True when the sheet is to be shown again now.
    bool showCertErrorAgainIfNeeded(double now);

    const std::vector<std::string>& hosts() const { return m_PrevHostsWithCertError; }
    int nextPopupInterval() const { return m_CertErrorNextPopupTimeInterval; }
    int noPopupSince() const { return m_NoCertErrorPopupSince; }
    double timeFirstPopup() const { return m_TimeFirstCertErrorPopup; }

private:
    std::vector<std::string> m_PrevHostsWithCertError;
    int m_CertErrorNextPopupTimeInterval = 300;
    int m_NoCertErrorPopupSince = 0;
    double m_TimeFirstCertErrorPopup = 0;
};
