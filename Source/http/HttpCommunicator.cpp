/*
 * Runs one HTTP or HTTPS request at a time through Qt Network and reports its end to a
 * notification target. downloadFromURL validates the URL, resets the per-request state and starts
 * a GET or POST on a per-thread manager. The reply's signals then drive three handlers:
 * onMetaDataChanged records the status, redirect location and key headers, onReadyRead checks the
 * certificate and reads chunks into m_ResponseData, and onFinished decides between complete and
 * failed. Every ending goes through endRequest, which clears m_Reply before notifying, so a
 * non-null m_Reply means one notification is still owed.
 */
#include "HttpCommunicator.h"

#include "HttpTransportRules.h"
#include "HttpTrust.h"
#include "RedirectRules.h"
#include "vesk/KepVeskResponsePacket.h" // IsValidUtf8
#include "store/KepLog.h"
#include "sys/Base64.h"
#include "sys/OsIdentity.h"
#include "vesk/VeskConstants.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QUrl>

#include <new>

namespace {

// Bytes taken per read; readAvailable loops, so this bounds each read, not the body.
constexpr qint64 kReadChunk = 8192;
// Logged in place of the key so the key bytes never reach the log; only its length and index are
// printed.
const char* const kKeyMask = "<XXXXXXXX XXXXXXXX XXXXXXXX XXXXXXXX XXXXXXXX XXXXXXXX>";

// One manager per thread and trust mode: a manager must live on the thread whose event loop
// runs its replies, and requests that accept any certificate must never share cached
// connections or TLS sessions with requests that validate. The main thread's managers die
// with the application; a worker's when its QThread finishes.
QNetworkAccessManager* threadNetworkManager(bool acceptAnyCertificate) {
    // A QPointer goes null when its manager is deleted, so a later call on that thread builds a
    // fresh one. Slot 0 holds the validating manager and slot 1 the accept-any one.
    thread_local QPointer<QNetworkAccessManager> managers[2];
    QPointer<QNetworkAccessManager>& manager = managers[acceptAnyCertificate ? 1 : 0];
    if (!manager) {
        auto* created = new QNetworkAccessManager;
        QThread* thread = QThread::currentThread();
        QCoreApplication* application = QCoreApplication::instance();
        if (application != nullptr && thread == application->thread()) {
            created->setParent(application);
        } else {
            // A DirectConnection runs the delete on the finishing thread itself, where the manager
            // lives.
            QObject::connect(thread, &QThread::finished, created, [created] { delete created; },
                             Qt::DirectConnection);
        }
        manager = created;
    }
    return manager;
}

// The User-Agent never changes while the agent runs; the OS strings are read once.
const std::string& userAgent() {
    static const std::string text =
        UserAgentString(isPPCOS(), GetMacOSUserAgentVersion(), KEP_AGENT_VERSION);
    return text;
}

// nullopt tells an absent header apart from one that is present with an empty value.
std::optional<std::string> rawHeader(const QNetworkReply& reply, const char* name) {
    if (!reply.hasRawHeader(name)) return std::nullopt;
    return reply.rawHeader(name).toStdString();
}

// The decimal index of the key header; digits only, anything after them ignored.
uint32_t decimalIndex(const std::string& text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

// HTTP-level outcomes (4xx, 5xx) are complete responses, not transport failures.
bool isHttpLevelError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

const char* errorDomainName(QNetworkReply::NetworkError error) {
    // The named checks come first because both errors also fall inside the 1 to 99 band below.
    const int code = static_cast<int>(error);
    if (error == QNetworkReply::SslHandshakeFailedError) return "SSL";
    if (error == QNetworkReply::HostNotFoundError) return "NetDB";
    if (code >= 1 && code <= 99) return "POSIX";
    if (code >= 101 && code <= 199) return "SOCKS";
    if (code >= 201 && code <= 499) return "HTTP";
    return "Custom";
}

} // namespace

HttpCommunicator::HttpCommunicator() = default;

// Destroying the communicator while a request is under way drops that request without a
// notification.
HttpCommunicator::~HttpCommunicator() {
    closeRequest();
}

bool HttpCommunicator::sendRequestWithGetString(const std::string& url, const std::optional<std::string>& query) {
    return downloadFromURL(UrlWithQuery(url, query), std::nullopt);
}

bool HttpCommunicator::sendRequestWithPostString(const std::string& url, const std::string& body) {
    return downloadFromURL(url, PostBodyFromText(body));
}

bool HttpCommunicator::sendRequestWithPostData(const std::string& url,
                                               const std::optional<std::vector<uint8_t>>& body) {
    return downloadFromURL(url, body);
}

bool HttpCommunicator::downloadFromURL(const std::string& urlText, const std::optional<std::vector<uint8_t>>& body) {
    // Refusing here keeps the rule of one notification per started request.
    if (m_Reply) {
        // One request at a time: the one under way still owes its notification.
        KEP_ERROR("<downloadFromURL> A request to %s is still under way; %s is not started.", m_HostUrl.c_str(),
                  urlText.c_str());
        return false;
    }
    // These are set before the URL check, so even a rejected URL replaces hostUrl() and
    // isHttpsUrl().
    m_HostUrl = HostUrlWithScheme(urlText);
    m_bHttpsUrl = IsHttpsUrl(m_HostUrl);

    const std::string bodyText = body ? std::string(body->begin(), body->end()) : std::string();
    KEP_DEBUG("<downloadFromURL> HTTP request query string - \n===>>> %s?%s", m_HostUrl.c_str(),
              body ? MaskPasswordInBody(bodyText).c_str() : "(null)");

    // Tolerant parsing escapes what must be escaped (blanks, non-ASCII) and keeps escapes
    // already present, so an encoded "&" or "+" in a query keeps its meaning.
    const QUrl url(QString::fromStdString(m_HostUrl), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // A URL without a host or with another scheme is refused before any response state is reset,
    // so the previous response stays readable.
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        KEP_DEBUG("<downloadFromURL> URL creation failed - \n===>>> Normalized URL:%s",
                  url.toString().toStdString().c_str());
        return false;
    }

    m_ResponseData.clear();
    m_HeaderComplete = false;
    m_HasResponse = false;
    m_CertificateRefused = false;
    m_HttpCommStatus = HTTP_COMM_UNDER_WAY;
    // The status stays 200 until a status line says otherwise.
    m_HttpStatusCode = 200;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Automatic redirects never go from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         m_bAllowRedirect ? QNetworkRequest::NoLessSafeRedirectPolicy
                                          : QNetworkRequest::ManualRedirectPolicy);
    request.setMaximumRedirectsAllowed(KEP_MAX_REDIRECT_CHAIN);
    // The TLS configuration and the manager both follow acceptsAnyCertificate() at this moment. As
    // a result, a lenient request never shares the validating manager's connections.
    request.setSslConfiguration(ServerTlsConfiguration(acceptsAnyCertificate()));
    KEP_DEBUG("<downloadFromURL> User Agent String is - %s", userAgent().c_str());
    request.setRawHeader("User-Agent", QByteArray::fromStdString(userAgent()));
    request.setRawHeader("Accept", "*/*");

    QNetworkAccessManager* manager = threadNetworkManager(acceptsAnyCertificate());
    QNetworkReply* reply = nullptr;
    if (body) {
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
        reply = manager->post(request, QByteArray(reinterpret_cast<const char*>(body->data()),
                                                  static_cast<qsizetype>(body->size())));
    } else {
        reply = manager->get(request);
    }
    if (reply == nullptr) {
        KEP_DEBUG("<downloadFromURL> CFReadStreamCreateForHTTPRequest failed.");
        return false;
    }
    // The connections use m_ReplyContext as receiver, so they end with the communicator or with
    // closeRequest's disconnect.
    m_Reply = reply;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_ReplyContext, [this] { onMetaDataChanged(); });
    QObject::connect(reply, &QNetworkReply::readyRead, &m_ReplyContext, [this] { onReadyRead(); });
    QObject::connect(reply, &QNetworkReply::finished, &m_ReplyContext, [this] { onFinished(); });
    QObject::connect(reply, &QNetworkReply::sslErrors, &m_ReplyContext, [this](const QList<QSslError>& errors) {
        if (acceptsAnyCertificate()) {
            m_Reply->ignoreSslErrors();
            return;
        }
        // Without ignoreSslErrors the handshake fails. This flag then makes onFinished report
        // HTTP_COMM_CERTIFICATE_REFUSED instead of a stream error.
        m_CertificateRefused = true;
        for (const QSslError& error : errors)
            KEP_DEBUG("<ReadStreamClientCallBack> certificate error: %s", error.errorString().toStdString().c_str());
    });
    KEP_DEBUG("<downloadFromURL> Download Finished.");
    return true;
}

void HttpCommunicator::onMetaDataChanged() {
    KEP_DEBUG("<ReadStreamClientCallBack> Callback for HTTP stream is triggered!");
    // May fire more than once, e.g. per followed redirect; each time, the latest response
    // overwrites the status and, for a 3xx, the location.
    if (!m_Reply) return;
    const QVariant status = m_Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status attribute means no response line has been parsed yet, so nothing is recorded.
    if (!status.isValid()) return;
    m_HasResponse = true;
    m_HeaderComplete = true;
    m_HttpStatusCode = status.toInt();
    if (IsHttpRedirectStatusCode(m_HttpStatusCode)) {
        setRedirectURL(rawHeader(*m_Reply, "Location"));
        KEP_DEBUG("<ReadStreamClientCallBack> HTTP response status=%d location=%s ", m_HttpStatusCode,
                  m_RedirectURL.value_or("(null)").c_str());
    }
    KEP_DEBUG("<ReadStreamClientCallBack> HTTP response length=%s bytes.",
              rawHeader(*m_Reply, "Content-Length").value_or("(null)").c_str());
    const auto key = rawHeader(*m_Reply, "X-Velgano-VESKKey");
    const auto index = rawHeader(*m_Reply, "X-Velgano-VESKKeyIndex");
    // Both headers are needed; if either is missing, a key from an earlier response stays.
    if (key && index) set3ncryptionKey(key, index);
}

void HttpCommunicator::onReadyRead() {
    KEP_DEBUG("<ReadStreamClientCallBack> Callback for HTTP stream is triggered!");
    if (!m_Reply) return;
    // Checked before every read, so no body byte from an HTTPS peer without a certificate is
    // stored.
    if (!EvaluateSSLCert()) {
        KEP_DEBUG("<ReadStreamClientCallBack> Invalid Certificate, Deny Access");
        stopSendingRequestWithReason(HTTP_COMM_CERTIFICATE_REFUSED);
        return;
    }
    readAvailable();
}

bool HttpCommunicator::readAvailable() {
    // Returns false only when appendData has already ended the request and sent its notification;
    // callers must then stop.
    while (m_Reply && m_Reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_Reply->read(kReadChunk);
        if (chunk.isEmpty()) break;
        if (!appendData(chunk.constData(), static_cast<size_t>(chunk.size()))) return false;
    }
    return true;
}

void HttpCommunicator::onFinished() {
    KEP_DEBUG("<ReadStreamClientCallBack> Callback for HTTP stream is triggered!");
    if (!m_Reply) return;
    const QNetworkReply::NetworkError error = m_Reply->error();
    // A reply that failed at the HTTP level but whose status line arrived, such as a 404, counts
    // as complete and its body is delivered. A transport failure before any status does not count
    // as complete.
    const bool complete = error == QNetworkReply::NoError || (m_HasResponse && isHttpLevelError(error));
    // A refused certificate wins over an otherwise complete reply.
    if (!complete || m_CertificateRefused) {
        KEP_DEBUG("<ReadStreamClientCallBack> stream error = %ld(%s)", static_cast<long>(error),
                  errorDomainName(error));
        const bool certificate = m_CertificateRefused;
        stopSendingRequestWithReason(certificate ? HTTP_COMM_CERTIFICATE_REFUSED : HTTP_COMM_STREAM_ERROR);
        return;
    }
    if (!EvaluateSSLCert()) {
        KEP_DEBUG("<ReadStreamClientCallBack> Invalid Certificate, Deny Access");
        stopSendingRequestWithReason(HTTP_COMM_CERTIFICATE_REFUSED);
        return;
    }
    // Takes the bytes that arrived after the last readyRead; on false, the request has already
    // ended with HTTP_COMM_APPEND_FAILED.
    if (!readAvailable()) return;
    responseFinished(m_HttpStatusCode);
}

bool HttpCommunicator::EvaluateSSLCert() const {
    // Plain HTTP and accept-any requests need no certificate. m_Reply->url() is the URL after any
    // redirects, which is why its scheme is checked below.
    if (!m_bHttpsUrl || acceptsAnyCertificate()) return true;
    if (!m_Reply) {
        KEP_DEBUG("<EvaluateSSLCert> StreamCopyProperty failed for SSLPeerTrust");
        return false;
    }
    // Plain HTTP after an automatic redirect has no certificate to present.
    if (m_Reply->url().scheme().toLower() != "https") return true;
    // Only the presence of a certificate is checked here; the transport validates the chain under
    // the request's TLS configuration.
    if (m_Reply->sslConfiguration().peerCertificate().isNull()) {
        KEP_DEBUG("<EvaluateSSLCert> No certificate found from the stream");
        return false;
    }
    return true;
}

bool HttpCommunicator::appendData(const char* bytes, size_t length) {
    // Example with the default limit of 512 MiB: 100 bytes short of it already stored plus an
    // 8192-byte chunk goes over. The request then ends with HTTP_COMM_APPEND_FAILED and none of
    // the chunk is kept.
    if (m_ResponseData.size() + length > m_MaxResponseBytes) {
        KEP_ERROR("<appendData> Response exceeds %zu bytes; the request is stopped.", m_MaxResponseBytes);
        stopSendingRequestWithReason(HTTP_COMM_APPEND_FAILED);
        return false;
    }
    try {
        m_ResponseData.append(bytes, length);
    } catch (const std::bad_alloc&) {
        stopSendingRequestWithReason(HTTP_COMM_APPEND_FAILED);
        return false;
    }
    return true;
}

void HttpCommunicator::responseFinished(int httpStatus) {
    // After an earlier ending, such as an append failure, m_Reply is null, so no second
    // notification goes out.
    if (!m_Reply) return;
    m_HttpStatusCode = httpStatus;
    endRequest(HTTP_COMM_COMPLETE);
}

void HttpCommunicator::stopSendingRequestWithReason(int status) {
    KEP_DEBUG("<stopSendingRequestWithReason> HttpConnection:stop - reason %d.", status);
    if (!m_Reply) return; // nothing under way: its one notification has been sent already
    endRequest(status);
}

void HttpCommunicator::endRequest(int status) {
    m_HttpCommStatus = status;
    // m_Reply is cleared before the notification, so the target may start a new request from
    // inside it.
    closeRequest();
    // The target may release this communicator: nothing may touch it after the call.
    if (HttpCommNotification* target = m_HttpNotifyObj) target->notifyHttpResponseReceived(*this);
}

void HttpCommunicator::closeRequest() {
    if (!m_Reply) return;
    QNetworkReply* reply = m_Reply;
    m_Reply = nullptr;
    // Disconnecting first keeps abort()'s finished signal from re-entering onFinished. deleteLater
    // is used because this may run inside one of the reply's own signals.
    QObject::disconnect(reply, nullptr, &m_ReplyContext, nullptr);
    if (reply->isRunning()) reply->abort();
    reply->deleteLater();
}

std::optional<std::vector<uint8_t>> HttpCommunicator::getResponseBodyData() const {
    // Needs a received status line as well as bytes; getResponseBodyString only needs bytes.
    if (!m_HasResponse) {
        KEP_ERROR("<getResponseBodyData> !!! Receive empty HTML response from the http request !!!");
        return std::nullopt;
    }
    if (m_ResponseData.empty()) {
        KEP_ERROR("<getResponseBodyData> CFHTTPMessageCopyBody returns nil!!!");
        return std::nullopt;
    }
    return std::vector<uint8_t>(m_ResponseData.begin(), m_ResponseData.end());
}

std::optional<std::string> HttpCommunicator::getResponseBodyString() const {
    if (m_ResponseData.empty()) {
        KEP_DEBUG("<getResponseBodyString> !!! Receive empty HTML response from the http request !!!");
        return std::nullopt;
    }
    // The bytes are returned unchanged; text that is not UTF-8 yields nullopt and is logged raw.
    if (!IsValidUtf8(m_ResponseData)) {
        KEP_DEBUG("<getResponseBodyString> !!! Problem converting HTML from bytes to string !!! HTML:%s",
                  m_ResponseData.c_str());
        return std::nullopt;
    }
    return m_ResponseData;
}

bool HttpCommunicator::isHttpRedirectStatusCode() const {
    return IsHttpRedirectStatusCode(m_HttpStatusCode);
}

void HttpCommunicator::set3ncryptionKey(const std::optional<std::string>& keyText,
                                        const std::optional<std::string>& indexText) {
    // Missing header text leaves the previous key and index untouched, while a key that fails
    // Base64 decoding clears both.
    if (!keyText || !indexText) return;
    auto key = Base64::decodingFromString(*keyText);
    if (!key) {
        m_3ncryptionKey.reset();
        m_3ncryptionIndex = 0;
        KEP_DEBUG("<set3cryptionKey> Encryption key was not properly Base64 encoded.");
        return;
    }
    // Parsed as in decimalIndex, e.g. "7;x" gives 7.
    m_3ncryptionIndex = decimalIndex(*indexText);
    KEP_DEBUG("<set3cryptionKey> Encryption key=%s length=%u index=%ld.", kKeyMask,
              static_cast<unsigned>(key->size()), static_cast<long>(m_3ncryptionIndex));
    m_3ncryptionKey = std::move(*key);
}

void HttpCommunicator::setRedirectURL(const std::optional<std::string>& location) {
    // A response without a location clears the stored URL. The session ID is only ever replaced,
    // never cleared, so an earlier one survives.
    m_RedirectURL = location;
    if (!location) return;
    if (auto sessionId = SessionIdFromLocation(*location)) m_SessionID = std::move(*sessionId);
}
