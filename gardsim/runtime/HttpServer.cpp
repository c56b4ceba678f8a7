/*
 * Serves plain and TLS HTTP, one request per connection. Each listening port gets its own server,
 * owned by servers_. accept gives every new socket a byte buffer and a 30-second timer, and its
 * readyRead handler feeds the whole buffer to ReadHttpRequest until the request is complete or
 * bad. serve answers a complete request through AnswerHttpRequest and refuse answers a bad one.
 * Each writes one record line through the core before send writes the response and closes.
 */
#include "runtime/HttpServer.h"

#include "logic/HttpService.h"

#include <QDate>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <openssl/sha.h>

namespace gardsim {

namespace {

// A connection that sends nothing useful for this long is closed.
constexpr int kIdleMilliseconds = 30000;

Bytes BytesOfArray(const QByteArray& data) { return Bytes(data.begin(), data.end()); }

std::string Sha256Hex(const Bytes& data) {
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(data.data(), data.size(), digest.data());
    return HexOf(digest);
}

Json Strings(const std::vector<std::string>& texts) {
    Json out = Json::array();
    for (const auto& text : texts) out.push(text);
    return out;
}

}  // namespace

// Stops at the first port that cannot be bound and reports it in error; servers already listening
// on earlier ports stay in servers_.
bool HttpServer::listenPlain(const QHostAddress& address, const std::vector<uint16_t>& ports, QString* error) {
    for (const uint16_t port : ports) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(address, port)) {
            if (error) *error = QString("HTTP %1:%2: %3").arg(address.toString()).arg(port).arg(server->errorString());
            return false;
        }
        QTcpServer* raw = server.get();
        // The raw pointer stays valid because servers_ owns the server for as long as this object
        // lives.
        connect(raw, &QTcpServer::pendingConnectionAvailable, this, [this, raw] { accept(raw, false); });
        servers_.push_back(std::move(server));
    }
    return true;
}

bool HttpServer::listenSecure(const QHostAddress& address, const std::vector<uint16_t>& ports,
                              const TlsIdentity& identity, QString* error) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.key);
    // Clients are not asked for certificates, and a TLS handshake gets the same 30 seconds as a
    // request.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    for (const uint16_t port : ports) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(configuration);
        server->setHandshakeTimeout(kIdleMilliseconds);
        if (!server->listen(address, port)) {
            if (error) *error = QString("HTTPS %1:%2: %3").arg(address.toString()).arg(port).arg(server->errorString());
            return false;
        }
        QSslServer* raw = server.get();
        connect(raw, &QTcpServer::pendingConnectionAvailable, this, [this, raw] { accept(raw, true); });
        servers_.push_back(std::move(server));
    }
    return true;
}

void HttpServer::accept(QTcpServer* server, bool secure) {
    // Drains every pending connection, since one signal can stand for several.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        // Shared, so the buffer lives exactly as long as the readyRead handler that holds it.
        auto buffer = std::make_shared<Bytes>();
        auto idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        // The timer starts once and is not restarted for each chunk, so the whole request must
        // arrive within 30 seconds. As a child of the socket, it is deleted with the socket.
        idle->start(kIdleMilliseconds);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, secure, buffer, idle] {
            const QByteArray chunk = socket->readAll();
            buffer->insert(buffer->end(), chunk.begin(), chunk.end());
            // The whole buffer is parsed again after each chunk; only a complete or bad reading
            // goes further.
            const HttpReading reading = ReadHttpRequest(*buffer);
            if (reading.status == HttpReadStatus::Incomplete) return;
            idle->stop();
            // One request per connection: whatever follows is not read.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            if (reading.status == HttpReadStatus::Bad) refuse(socket, secure, *buffer, reading.errorStatus, reading.error);
            else serve(socket, secure, reading.request);
        });
    }
}

void HttpServer::serve(QTcpSocket* socket, bool secure, const HttpRequest& request) {
    const QHostAddress peer = socket->peerAddress();
    const quint32 peerIpv4 = peer.toIPv4Address();
    PageContext context;
    context.serverHost = core_.serverHostFor(socket->localAddress());
    context.peerIp = AddressText(peer);
    const QDate today = QDate::currentDate();
    // Month and day are padded to two digits and the year to four, with slashes between.
    context.today = QString("%1/%2/%3")
                        .arg(today.month(), 2, 10, QChar('0'))
                        .arg(today.day(), 2, 10, QChar('0'))
                        .arg(today.year(), 4, 10, QChar('0'))
                        .toStdString();
    VeskAsker asker;
    asker.peerAddress = {static_cast<uint8_t>(peerIpv4 >> 24), static_cast<uint8_t>(peerIpv4 >> 16),
                         static_cast<uint8_t>(peerIpv4 >> 8), static_cast<uint8_t>(peerIpv4)};
    asker.serverHost = context.serverHost;

    PageAnswer answer = AnswerHttpRequest(request, secure, core_.scenario, core_.state, context, asker);
    HttpResponse response;
    response.status = answer.status;
    response.headers = answer.headers;
    response.body = BytesOf(answer.body);
    // A download is read from disk only when it is served. A file that cannot be opened turns the
    // answer into a 404 and adds a violation.
    if (!answer.fileToServe.empty()) {
        QFile file(QString::fromStdString(answer.fileToServe));
        if (file.open(QIODevice::ReadOnly)) {
            response.body = BytesOfArray(file.readAll());
        } else {
            response.status = 404;
            response.body = BytesOf("not found\n");
            answer.violations.push_back("download file cannot be read: " + file.errorString().toStdString());
        }
    }
    Json headers = Json::object();
    // These two headers are left out of the record so that credentials are not written to it.
    for (const auto& [name, value] : request.headers)
        if (name != "Authorization" && name != "Cookie") headers.set(name, value);
    Json line = SimulatorCore::lineHead(secure ? "https" : "http", peer, socket->peerPort(), socket->localAddress(),
                                        socket->localPort());
    line.set("method", request.method).set("path", request.path).set("query", request.query).set("headers", headers);
    // The body is stored masked, with the SHA-256 of the unmasked bytes, so a test can still match
    // it.
    line.set("body", MaskedFormText(request.body)).set("bodySha256", Sha256Hex(request.body));
    line.merge(answer.record);
    if (const Json* vesk = answer.record.find("violations")) {
        // The Vesk reading's own violations come first.
        Json merged = *vesk;
        for (const auto& text : answer.violations) merged.push(text);
        line.set("violations", merged);
    } else {
        line.set("violations", Strings(answer.violations));
    }
    // A served file's contents are not copied into the record.
    line.set("response", Json::object().set("status", response.status).set("body", answer.fileToServe.empty() ? answer.body : ""));
    // The line is on disk before the response leaves, so whoever got a response finds it.
    core_.writeLine(line, std::string(secure ? "https " : "http ") + request.method + " " + request.path + " -> " +
                              std::to_string(response.status));
    send(socket, response);
}

void HttpServer::refuse(QTcpSocket* socket, bool secure, const Bytes& raw, int status, const std::string& why) {
    HttpResponse response;
    response.status = status;
    response.body = BytesOf(why + "\n");
    Json line = SimulatorCore::lineHead(secure ? "https" : "http", socket->peerAddress(), socket->peerPort(),
                                        socket->localAddress(), socket->localPort());
    // Only the first 4096 bytes of the unreadable request go into the record, as hex.
    line.set("raw", HexOf(raw.data(), std::min<size_t>(raw.size(), 4096)))
        .set("violations", Json::array().push(why))
        .set("response", Json::object().set("status", status));
    core_.writeLine(line, std::string(secure ? "https" : "http") + " bad request -> " + std::to_string(status));
    send(socket, response);
}

void HttpServer::send(QTcpSocket* socket, const HttpResponse& response) {
    const Bytes bytes = WriteHttpResponse(response);
    socket->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    // disconnectFromHost closes once the written bytes are sent, and the disconnected signal then
    // deletes the socket.
    socket->disconnectFromHost();
}

}  // namespace gardsim
