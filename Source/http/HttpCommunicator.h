#pragma once
// One HTTP(S) request at a time on the calling thread's event loop (Qt Network, one
// QNetworkAccessManager per thread). Collects status, headers and body, picks out the
// redirect location with its "sessionId" and the 3DES key headers, and tells its
// notification target exactly once when the request has ended, whatever the outcome.
// The communicator never gives up on a request by itself: time-outs belong to its users.
#include "HttpTypes.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QNetworkReply;
class HttpCommunicator;

// The notification protocol: called once per started request, on the starting thread.
class HttpCommNotification {
public:
    virtual ~HttpCommNotification() = default;
    virtual void notifyHttpResponseReceived(HttpCommunicator& communicator) = 0;
};

class HttpCommunicator {
public:
    HttpCommunicator();
    ~HttpCommunicator();
    HttpCommunicator(const HttpCommunicator&) = delete;
    HttpCommunicator& operator=(const HttpCommunicator&) = delete;

    void setNotification(HttpCommNotification* target) { m_HttpNotifyObj = target; }
    void setRequestType(int type) { m_RequestType = type; }
    int getRequestType() const { return m_RequestType; }
    // With false the 3xx response and its location come back to the caller.
    void setAllowRedirect(bool allow) { m_bAllowRedirect = allow; }
    // From now on any server certificate is accepted; there is no way back.
    void setAllowExpiredCertificates() { m_bAllowExpiredCertificates = true; }
    // Any certificate for the requests started from now until this is cleared; lets one
    // connection run a lenient discovery and then a validated status query.
    void setRequestAcceptsAnyCertificate(bool accept) { m_bAcceptAnyForRequests = accept; }
    bool acceptsAnyCertificate() const { return m_bAllowExpiredCertificates || m_bAcceptAnyForRequests; }

    // GET, with "?" and the query appended when one is given.
    bool sendRequestWithGetString(const std::string& url, const std::optional<std::string>& query);
    // POST of the text's UTF-8 bytes followed by one zero byte.
    bool sendRequestWithPostString(const std::string& url, const std::string& body);
    // POST of the bytes; with none it is a GET.
    bool sendRequestWithPostData(const std::string& url, const std::optional<std::vector<uint8_t>>& body);
    // Starts the request. False: it could not be started (bad URL, or another request of this
    // communicator is still under way) and no notification follows for it.
    bool downloadFromURL(const std::string& url, const std::optional<std::vector<uint8_t>>& body);

    std::optional<std::vector<uint8_t>> getResponseBodyData() const;
    // None for an empty body or one that is not UTF-8.
    std::optional<std::string> getResponseBodyString() const;
    int getHttpStatusCode() const { return m_HttpStatusCode; }
    bool isHttpRedirectStatusCode() const;
    int httpCommStatus() const { return m_HttpCommStatus; }

    const std::optional<std::string>& getRedirectURL() const { return m_RedirectURL; }
    const std::optional<std::string>& getSessionID() const { return m_SessionID; }
    const std::optional<std::vector<uint8_t>>& get3ncryptionKey() const { return m_3ncryptionKey; }
    uint32_t get3ncryptionIndex() const { return m_3ncryptionIndex; }
    const std::string& hostUrl() const { return m_HostUrl; }
    void setHostUrl(std::string url) { m_HostUrl = std::move(url); }
    bool isHttpsUrl() const { return m_bHttpsUrl; }

    // Base64 key text and decimal index text, as the server's headers carry them.
    void set3ncryptionKey(const std::optional<std::string>& keyText, const std::optional<std::string>& indexText);
    // Keeps the location and takes its "sessionId" when it has one.
    void setRedirectURL(const std::optional<std::string>& location);

    // Adds received bytes; false (and the request stops with status 4) when they cannot be kept.
    bool appendData(const char* bytes, size_t length);
    bool isHeaderComplete() const { return m_HeaderComplete; }
    void responseFinished(int httpStatus);
    void stopSendingRequestWithReason(int status);
    // Drops the request without a notification; nothing when there is none.
    void closeRequest();
    // HTTPS: a certificate was presented (the transport has validated the chain already).
    bool EvaluateSSLCert() const;

    // Largest response kept in memory; beyond it the request ends with status 4.
    void setMaxResponseBytes(size_t bytes) { m_MaxResponseBytes = bytes; }

private:
    void onMetaDataChanged();
    void onReadyRead();
    void onFinished();
    bool readAvailable();
    void endRequest(int status);

    QPointer<QNetworkReply> m_Reply;
    QObject m_ReplyContext;  // owns the reply's signal connections; dies with the communicator
    std::string m_ResponseData;
    bool m_HeaderComplete = false;
    bool m_HasResponse = false;
    bool m_CertificateRefused = false;
    int m_HttpCommStatus = HTTP_COMM_UNDER_WAY;
    int m_HttpStatusCode = 200;
    HttpCommNotification* m_HttpNotifyObj = nullptr;
    std::optional<std::vector<uint8_t>> m_3ncryptionKey;
    uint32_t m_3ncryptionIndex = 0;
    std::optional<std::string> m_SessionID;
    std::optional<std::string> m_RedirectURL;
    bool m_bAllowExpiredCertificates = false;
    bool m_bAcceptAnyForRequests = false;
    bool m_bAllowRedirect = true;
    int m_RequestType = 0;
    std::string m_HostUrl;
    bool m_bHttpsUrl = false;
    size_t m_MaxResponseBytes = size_t{512} * 1024 * 1024;
};
