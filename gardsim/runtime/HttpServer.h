/*
 * Owns one listening server per configured port, plain or TLS, and answers each accepted
 * connection with a single response before closing it. Answers, scenario, state and the record all
 * come from the referenced SimulatorCore, which must outlive this object. listenPlain and
 * listenSecure report the first failing port through error.
 */
#pragma once
// HTTP and HTTPS listeners: each connection carries one request, answered through
// AnswerHttpRequest, then closed.
#include "logic/HttpMessage.h"
#include "runtime/SimulatorCore.h"
#include "runtime/TlsIdentity.h"

#include <QObject>
#include <QSslServer>
#include <QTcpServer>

#include <memory>
#include <vector>

namespace gardsim {

class HttpServer : public QObject {
public:
    explicit HttpServer(SimulatorCore& core) : core_(core) {}

    bool listenPlain(const QHostAddress& address, const std::vector<uint16_t>& ports, QString* error);
    bool listenSecure(const QHostAddress& address, const std::vector<uint16_t>& ports, const TlsIdentity& identity,
                      QString* error);

private:
    void accept(QTcpServer* server, bool secure);
    void serve(QTcpSocket* socket, bool secure, const HttpRequest& request);
    void refuse(QTcpSocket* socket, bool secure, const Bytes& raw, int status, const std::string& why);
    void send(QTcpSocket* socket, const HttpResponse& response);

    SimulatorCore& core_;
    std::vector<std::unique_ptr<QTcpServer>> servers_;
};

}  // namespace gardsim
