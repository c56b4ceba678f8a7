#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (plain or TLS) for the transport tests. It records
// every request exactly as received and answers with whatever the test's handler returns;
// a "silent" answer keeps the connection open without replying (time-outs, cancellation).
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The value of the first header of that name (case-insensitive), empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

struct CannedResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool silent = false;

    static CannedResponse page(const QByteArray& body) { return {200, {}, body, false}; }
    static CannedResponse redirect(int status, const QByteArray& location) {
        return {status, {{"Location", location}}, {}, false};
    }
    static CannedResponse never() { return {0, {}, {}, true}; }
};

class TestHttpServer {
public:
    using Handler = std::function<CannedResponse(const RecordedRequest&)>;

    // Plain HTTP without TLS settings, HTTPS with them.
    explicit TestHttpServer(std::optional<QSslConfiguration> tls = std::nullopt);
    ~TestHttpServer();

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    quint16 port() const;
    // "127.0.0.1:<port>"
    std::string authority() const;
    // "http(s)://127.0.0.1:<port>"
    std::string baseUrl() const;
    const std::vector<RecordedRequest>& requests() const { return requests_; }

private:
    struct Connection;
    void accept(QTcpSocket* socket);
    void readFrom(Connection& connection);

    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::unique_ptr<Connection>> connections_;
};
