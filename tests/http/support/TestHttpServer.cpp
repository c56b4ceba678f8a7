/*
 * Serves canned HTTP/1.1 replies from localhost for the transport tests. Each accepted socket gets
 * a Connection, which buffers bytes until parseRequest sees a whole request. readFrom then records
 * the request, asks the handler for a reply and writes it with Connection: close. Connections stay
 * owned by connections_, so the raw pointer captured by the readyRead lambda stays valid while the
 * server lives. Each connection answers at most one request.
 */
#include "TestHttpServer.h"

#include <QHostAddress>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

struct TestHttpServer::Connection {
    QTcpSocket* socket = nullptr;
    QByteArray buffer;
    // Once set, further bytes on this socket are neither read nor answered.
    bool answered = false;
};

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    // Any status not listed, 500 for example, gets the phrase "Status".
    default: return "Status";
    }
}

// Parses one complete request at the start of the buffer; none while more bytes are needed.
std::optional<RecordedRequest> parseRequest(const QByteArray& buffer) {
    // Nothing is parsed until the blank line that ends the headers has arrived.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return std::nullopt;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or starting with one, are dropped; header order and the case of
        // names are kept.
        if (colon > 0) request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const qsizetype length = request.header("Content-Length").toLongLong();
    // A missing Content-Length reads as 0. With headers ending at offset 100 and a length of 10,
    // the buffer needs 114 bytes before the request counts as complete.
    if (buffer.size() < headerEnd + 4 + length) return std::nullopt;
    request.body = buffer.mid(headerEnd + 4, length);
    return request;
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

TestHttpServer::TestHttpServer(std::optional<QSslConfiguration> tls) : tls_(tls.has_value()) {
    if (tls) {
        auto sslServer = std::make_unique<QSslServer>();
        sslServer->setSslConfiguration(*tls);
        server_ = std::move(sslServer);
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    // One signal may stand for several waiting sockets, so the queue is drained in a loop.
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) accept(socket);
    });
    // Port 0 lets the system pick a free port, which port() reads back.
    server_->listen(QHostAddress::LocalHost, 0);
}

TestHttpServer::~TestHttpServer() {
    for (auto& connection : connections_) {
        if (connection->socket != nullptr) {
            // Signals are disconnected before abort so that readyRead cannot reach readFrom while
            // the server is being destroyed.
            QObject::disconnect(connection->socket, nullptr, nullptr, nullptr);
            connection->socket->abort();
        }
    }
    server_->close();
}

quint16 TestHttpServer::port() const {
    return server_->serverPort();
}

std::string TestHttpServer::authority() const {
    return "127.0.0.1:" + std::to_string(port());
}

std::string TestHttpServer::baseUrl() const {
    return (tls_ ? "https://" : "http://") + authority();
}

void TestHttpServer::accept(QTcpSocket* socket) {
    connections_.push_back(std::make_unique<Connection>());
    Connection* connection = connections_.back().get();
    connection->socket = socket;
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { readFrom(*connection); });
    // Bytes that arrived before the connect call are read now rather than waiting for another
    // readyRead.
    if (socket->bytesAvailable() > 0) readFrom(*connection);
}

void TestHttpServer::readFrom(Connection& connection) {
    if (connection.answered) return;
    connection.buffer += connection.socket->readAll();
    const auto request = parseRequest(connection.buffer);
    if (!request) return;
    connection.answered = true;
    requests_.push_back(*request);
    // Without a handler, the reply is an empty 200 page.
    const CannedResponse response = handler_ ? handler_(*request) : CannedResponse::page("");
    // A silent reply leaves the socket open and unanswered, so the client waits until it times out
    // or cancels.
    if (response.silent) return;

    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    for (const auto& [key, value] : response.headers) out += key + ": " + value + "\r\n";
    // Content-Length and Connection: close are added after the handler's headers.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += response.body;
    connection.socket->write(out);
    // The connection is closed after each reply, as Connection: close announces.
    connection.socket->disconnectFromHost();
}
