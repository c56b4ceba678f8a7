/*
 * Builds the form text of a server request from the fields of a KepHttpRequest. Each field that is
 * set becomes an "&key=value" pair, in a fixed order; a field that is none is left out, and the
 * leading "&" is dropped at the end. Installed products become four parallel lists joined by
 * ":!:". addIpMacPairFromNicArray fills the paired MAC and IP lists from the interfaces before the
 * text is built, and description gives a log line with the password masked.
 */
#include "KepHttpRequest.h"

#include "sys/TextUtils.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

// When URLEncode gives no value, the parameter is still sent, with an empty value, so a key never
// disappears from the form.
std::string encoded(const std::string& value) {
    return URLEncode(value, false).value_or(std::string());
}

std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return text;
}

// Every pair starts with "&"; buildHttpQueryString strips the first character once, after every
// pair has been added.
void appendParameter(std::string& query, const std::string& key, const std::string& value) {
    query += "&" + key + "=" + value;
}

void appendEncodedWhenSet(std::string& query, const char* key, const std::optional<std::string>& value) {
    if (value) appendParameter(query, key, encoded(*value));
}

// Each key holds the encoded values of every product joined by ":!:".
void appendProductList(std::string& query, const std::vector<KepProductEntry>& products) {
    // With no products, all four keys are still sent, each with an empty value.
    if (products.empty()) {
        query += "&avpid=&avpname=&avpversion=&avpfeatures=";
        return;
    }
    // The lists run in parallel, with product i at position i of each key. A product that lacks a
    // key leaves an empty slot between separators, so positions stay aligned. For example, two
    // products where only the first has "avpfeatures" give "avpfeatures=<first>:!:". The separator
    // itself is not encoded.
    for (const char* key : {"avpid", "avpname", "avpversion", "avpfeatures"}) {
        std::string joined;
        for (size_t i = 0; i < products.size(); ++i) {
            if (i > 0) joined += ":!:";
            const auto value = products[i].find(key);
            if (value != products[i].end()) joined += encoded(value->second);
        }
        appendParameter(query, key, joined);
    }
}

std::string show(const std::optional<std::string>& text) {
    return text ? *text : "(null)";
}

} // namespace

KepHttpRequest::KepHttpRequest(std::optional<std::string> userName, std::optional<std::string> password,
                               std::optional<std::string> provider, std::optional<std::string> osVersion,
                               std::optional<std::string> osVersionNumber, std::optional<std::string> osArchitecture,
                               std::optional<std::string> dmKey)
    : m_UserName(std::move(userName)), m_Password(std::move(password)), m_AuthProvider(std::move(provider)),
      m_OSVersion(std::move(osVersion)), m_OSVersionNumber(std::move(osVersionNumber)),
      m_OSArchitecture(std::move(osArchitecture)), m_DMKey(std::move(dmKey)) {}

// Only interfaces that pass IsValidNetworkInterface(&nic, true, false) are kept. An interface
// without a MAC adds an empty MAC slot, so both lists keep the same positions. Both fields are
// always set afterwards, even when no interface passes; that sends "mac_list=" and "ip_list=" with
// empty values.
void KepHttpRequest::addIpMacPairFromNicArray(const std::vector<KepNetInterface>& interfaces) {
    std::string macs;
    std::string addresses;
    bool first = true;
    for (const auto& nic : interfaces) {
        if (!IsValidNetworkInterface(&nic, true, false)) continue;
        if (!first) {
            addresses += ",";
            macs += ",";
        }
        first = false;
        addresses += nic.m_InterfaceIP;
        macs += nic.m_InterfaceMacAddress.value_or(std::string());
    }
    m_MacAddrList = macs;
    m_IPAddrList = addresses;
}

std::string KepHttpRequest::buildHttpQueryString() const {
    std::string query;
    appendEncodedWhenSet(query, "username", m_UserName);
    appendEncodedWhenSet(query, "password", m_Password);
    appendEncodedWhenSet(query, "provider", m_AuthProvider);
    appendEncodedWhenSet(query, "os", m_OSVersion);
    appendEncodedWhenSet(query, "osversion", m_OSVersionNumber);
    appendEncodedWhenSet(query, "architecture", m_OSArchitecture);
    // Upper-cases the whole encoded MAC list, so every letter goes out in capitals.
    if (m_MacAddrList) appendParameter(query, "mac_list", upperCase(encoded(*m_MacAddrList)));
    appendEncodedWhenSet(query, "ip_list", m_IPAddrList);
    appendEncodedWhenSet(query, "cm", m_CM);
    // An ops value of 0 or below sends neither "ops" nor any product keys.
    if (m_Ops > 0) {
        appendParameter(query, "ops", std::to_string(m_Ops));
        appendProductList(query, m_AvAsFwList);
    }
    // Server-issued keys go back exactly as they came.
    if (m_UserKey) appendParameter(query, "user_key", *m_UserKey);
    appendEncodedWhenSet(query, "dm_report", m_DMReport);
    appendEncodedWhenSet(query, "state", m_SessionState);
    appendEncodedWhenSet(query, "session_id", m_PSessionID);
    // The field holds the parameter name, which is sent without encoding; its value is always
    // "true".
    if (m_MacAUPSupport) appendParameter(query, *m_MacAUPSupport, "true");
    // Removes the "&" of the first pair. An empty query stays empty.
    if (!query.empty()) query.erase(0, 1);
    return query;
}

// The password shows as "*" whenever it is set, even when it is empty. m_DMKey is left out of the
// log line.
std::string KepHttpRequest::description() const {
    return "{ type=" + std::to_string(m_RequestType) + ", username=" + show(m_UserName) +
           ", password=" + (m_Password ? "*" : "(null)") + ", provider=" + show(m_AuthProvider) +
           ", os=" + show(m_OSVersion) + ", osversion=" + show(m_OSVersionNumber) +
           ", architecture=" + show(m_OSArchitecture) + ", operation=" + show(m_Operation) +
           ", mac_list=" + show(m_MacAddrList) + ", ip_list=" + show(m_IPAddrList) + ", cm=" + show(m_CM) +
           ", ops=" + std::to_string(m_Ops) + ", user_key=" + show(m_UserKey) + ", state=" + show(m_SessionState) +
           ", session_id=" + show(m_PSessionID) + ", dm_report=" + show(m_DMReport) +
           ", aup=" + show(m_MacAUPSupport) + ", products=" + std::to_string(m_AvAsFwList.size()) + " }";
}
