/*
 * Tracks hosts whose certificate failed and decides when to remind again. HostOfUrl reduces a URL
 * to the host kept in the list, setTimeFirstCertErrorPopup starts a reminder cycle, and
 * showCertErrorAgainIfNeeded is then polled with the current time.
 */
#include "core/logic/CertErrorReminder.h"

#include <algorithm>

std::string HostOfUrl(std::string_view url) {
    size_t start = url.find("://");
    start = start == std::string_view::npos ? 0 : start + 3;
    std::string_view rest = url.substr(start);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') return std::string(rest.substr(1, rest.find(']') - 1));
    return std::string(rest.substr(0, rest.find(':')));
}

bool CertErrorReminder::IsGardInHostsWithCertErrorList(std::string_view url) const {
    const std::string host = HostOfUrl(url);
    return std::find(m_PrevHostsWithCertError.begin(), m_PrevHostsWithCertError.end(), host) !=
           m_PrevHostsWithCertError.end();
}

std::string CertErrorReminder::addHostWithCertError(std::string_view url) {
    std::string host = HostOfUrl(url);
    m_PrevHostsWithCertError.push_back(host);
    return host;
}

void CertErrorReminder::setTimeFirstCertErrorPopup(double now) {
    m_NoCertErrorPopupSince = 0;
    m_CertErrorNextPopupTimeInterval = 300;
    m_TimeFirstCertErrorPopup = now;
}

// Elapsed time counts from the first pop-up, not the last one, so thresholds of 300, 450, 675,
// 1012 s all compare against that single start. Once a false poll records more than 7200 s,
// reminders stop until a new cycle is started.
bool CertErrorReminder::showCertErrorAgainIfNeeded(double now) {
    if (m_NoCertErrorPopupSince > 7200) return false;
    const int elapsed = static_cast<int>(now - m_TimeFirstCertErrorPopup);
    m_NoCertErrorPopupSince = elapsed;
    if (elapsed <= m_CertErrorNextPopupTimeInterval) return false;
    m_NoCertErrorPopupSince = 0;
    m_CertErrorNextPopupTimeInterval = static_cast<int>(m_CertErrorNextPopupTimeInterval * 1.5);
    return true;
}
