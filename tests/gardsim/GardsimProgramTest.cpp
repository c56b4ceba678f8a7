// The gardsim program itself on 127.0.0.1 high ports: hand-built datagrams and HTTP
// requests over real sockets, the answers, and the record lines they leave.
#include "GardsimTestSupport.h"

#include "logic/Base64Codec.h"
#include "logic/VeskCrypto.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QCryptographicHash>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace gardsim;

namespace {

// One QCoreApplication for the whole test process, made on the first call; argc and argv are
// static because Qt requires them to stay valid for the application's lifetime.
QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "test_gardsim";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// The simulator binary built under the build folder's bin.
QString Program() { return QString(KEP_BINARY_DIR) + "/bin/gardsim"; }

// Lets the system pick a free loopback TCP port by listening on port 0, and returns that number
// after the probe closes on leaving scope.
uint16_t FreeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Same as FreeTcpPort for UDP: binding to port 0 gets a free port, and the probe socket is closed
// on return.
uint16_t FreeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// One datagram to 127.0.0.1:port and the answer, if one comes within two seconds.
std::optional<Bytes> Exchange(uint16_t port, const Bytes& datagram) {
    // A plain blocking socket with a two-second receive timeout, so a datagram the simulator
    // leaves unanswered makes recv fail after the timeout and the function return no answer.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Receive buffer of 4096 bytes, cut down to the length actually received.
    Bytes answer(4096);
    const ssize_t received = recv(fd, answer.data(), answer.size(), 0);
    close(fd);
    if (received <= 0) return std::nullopt;
    answer.resize(static_cast<size_t>(received));
    return answer;
}

// Writes the request, then collects whatever arrives until three seconds pass without new data or
// the peer closes; the last readAll picks up bytes that were already buffered when the wait ended.
std::string Response(QAbstractSocket& socket, const QByteArray& request) {
    socket.write(request);
    socket.waitForBytesWritten(3000);
    QByteArray response;
    while (socket.waitForReadyRead(3000)) response += socket.readAll();
    response += socket.readAll();
    return response.toStdString();
}

// Each test gets its own temporary folder, freshly picked ports and a scenario naming them; start
// launches the simulator on that scenario and TearDown stops it if it is still running.
class GardsimProgram : public ::testing::Test {
protected:
    void SetUp() override {
        Application();
        ASSERT_TRUE(folder_.isValid());
        udpPort_ = FreeUdpPort();
        httpPort_ = FreeTcpPort();
        httpsPort_ = FreeTcpPort();
        // The default scenario has one default provider and the user alice, and has the simulator
        // export its TLS certificate to server.pem inside the folder, where the HTTPS test picks
        // it up.
        writeScenario(QString(R"({
  "serverName": "gard-test",
  "ports": {"veskUdp": [%1], "http": [%2], "https": [%3]},
  "providers": [{"name": "Local", "default": true}],
  "users": [{"name": "alice", "password": "s3cret"}],
  "tls": {"exportCertificate": "server.pem"}
})").arg(udpPort_).arg(httpPort_).arg(httpsPort_));
    }

    // Terminates, then waits up to five seconds; a test that never started the process leaves it
    // NotRunning and nothing is done.
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(5000);
        }
    }

    // Truncates any earlier scenario, so a test can replace the one from SetUp before launching.
    // The ASSERT here returns from this helper only, not from the calling test.
    void writeScenario(const QString& text) {
        QFile file(folder_.filePath("scenario.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    void start() {
        process_.start(Program(), {"--scenario", folder_.filePath("scenario.json"), "--record", recordPath(), "--bind",
                                   "127.0.0.1"});
        ASSERT_TRUE(process_.waitForStarted(5000));
        process_.setReadChannel(QProcess::StandardError);
        QByteArray output;
        while (!output.contains("gardsim: ready") && process_.waitForReadyRead(10000))
            output += process_.readAllStandardError();
        ASSERT_TRUE(output.contains("gardsim: ready")) << output.toStdString();
    }

    QString recordPath() const { return folder_.filePath("record.jsonl"); }

    // Record lines written so far (the program flushes each one).
    std::vector<QJsonObject> record() const {
        std::vector<QJsonObject> lines;
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly)) return lines;
        // A file that cannot be opened gives no lines; empty pieces, such as the one after the
        // final newline, are skipped, and each other line is parsed as one JSON object.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
        return lines;
    }

    QTemporaryDir folder_;
    QProcess process_;
    uint16_t udpPort_ = 0;
    uint16_t httpPort_ = 0;
    uint16_t httpsPort_ = 0;
};

// Sends a fixed enciphered status query and checks the answer's clear header, then its payload
// deciphered with the answer's own IV, then the record line the exchange left.
TEST_F(GardsimProgram, AnswersAVeskStatusQueryAndRecordsIt) {
    start();
    // Operation 17, RC4, one interface (the vector of VeskWireTest).
    const Bytes request = Hex("00000046 01 01 0102030405 | efdc3a11383b9ede6382380e3c60826d4ca2f6e71d407932e1808281e085e6e358b1"
                              "31a543712d2f74c94abb87ecc2cbf7a433b7b6b7142b772900");
    const auto answer = Exchange(udpPort_, request);
    ASSERT_TRUE(answer.has_value());
    // 53 bytes: the 11-byte header plus a 42-byte payload.
    ASSERT_EQ(answer->size(), 53u);
    // The first six bytes are compared in clear; bytes 6 to 10 are the answer's IV and everything
    // after them is the enciphered payload.
    EXPECT_EQ(Bytes(answer->begin(), answer->begin() + 6), Hex("00000035 01 01"));
    const Bytes answerIv(answer->begin() + 6, answer->begin() + 11);
    Bytes payload(answer->begin() + 11, answer->end());
    // The payload is deciphered in place with the IV taken from the answer and the shared key.
    ApplyVeskRc4(payload.data(), payload.size(), answerIv, BytesOf("KepVeskSharedKey"));
    // Nonce echoed, server name, operation 18, status word of a logged-out station with
    // dynamic URLs, and our own address as the responder.
    EXPECT_EQ(payload, Hex("0000000c 0a0b0c0d0e 76656c67616e6f | 00000009 676172642d74657374 | 12 | 00000008 04000000 7f000001"));

    const auto lines = record();
    // One datagram gives exactly one record line, holding the raw request as hex, the decoded
    // operation and interface, no violations and the answer's operation.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["protocol"].toString(), "vesk-udp");
    EXPECT_TRUE(lines[0]["peer"].toString().startsWith("127.0.0.1:"));
    EXPECT_EQ(lines[0]["raw"].toString().toStdString(), HexOf(request));
    EXPECT_EQ(lines[0]["vesk"].toObject()["operation"].toInt(), 17);
    EXPECT_EQ(lines[0]["vesk"].toObject()["addressPairs"].toArray()[0].toObject()["mac"].toString(), "00:1B:63:0A:BC:DE");
    EXPECT_TRUE(lines[0]["violations"].toArray().isEmpty());
    EXPECT_EQ(lines[0]["answer"].toObject()["operation"].toInt(), 18);

    // A datagram too short to answer is recorded with its fault and left unanswered.
    EXPECT_FALSE(Exchange(udpPort_, Hex("000000")).has_value());
    EXPECT_EQ(record().back()["violations"].toArray()[0].toString(), "3 bytes are shorter than the 11-byte header");
}

// Discovery over a plain socket, then a login over TLS that trusts the certificate the simulator
// exported, then the two record lines they leave.
TEST_F(GardsimProgram, ServesDiscoveryOverHttpAndLoginOverHttps) {
    start();
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, httpPort_);
    ASSERT_TRUE(plain.waitForConnected(3000));
    const std::string discovery = Response(plain, "GET /auth/discovery HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(discovery.substr(0, 15), "HTTP/1.1 200 OK");
    // The discovery answer must end with the line naming the scenario's server, compared on the
    // last 24 bytes of the response.
    EXPECT_EQ(discovery.substr(discovery.size() - 24), "X-Velgano-GARD=gard-test");

    QSslSocket secure;
    // The certificate is the one the program generated and exported.
    const auto certificates = QSslCertificate::fromPath(folder_.filePath("server.pem"));
    ASSERT_EQ(certificates.size(), 1);
    QSslConfiguration configuration = secure.sslConfiguration();
    // The exported certificate replaces the default CA list, so the handshake is verified against
    // the certificate this run generated rather than the system's CAs.
    configuration.setCaCertificates(certificates);
    secure.setSslConfiguration(configuration);
    secure.connectToHostEncrypted("127.0.0.1", httpsPort_);
    ASSERT_TRUE(secure.waitForEncrypted(5000)) << secure.errorString().toStdString();
    // The form body ends in a zero byte, and Content-Length counts it.
    const QByteArray body = QByteArray("username=alice&password=s3cret&provider=Local&os=LINUX%5F64&osversion=12&"
                                       "architecture=X86%5F64&mac_list=00%3A1B%3A63%3A0A%3ABC%3ADE&ip_list=127%2E0%2E0%2E1&"
                                       "cm=t7mz2rha&ops=1&avpid=&avpname=&avpversion=&avpfeatures=") + '\0';
    const std::string login = Response(secure, "POST /auth/velgano_validate.jsp HTTP/1.1\r\nHost: x\r\n"
                                               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                                   QByteArray::number(body.size()) + "\r\n\r\n" + body);
    EXPECT_NE(login.find("<!--error=0-->"), std::string::npos) << login;
    EXPECT_NE(login.find("<!--X-Velgano-Client-MAC=00:1B:63:0A:BC:DE-->"), std::string::npos) << login;

    const auto lines = record();
    // Two records: discovery first, then the login.
    ASSERT_EQ(lines.size(), 2u);
    const QJsonObject& post = lines[1];
    EXPECT_EQ(post["protocol"].toString(), "https");
    EXPECT_EQ(post["operation"].toString(), "login");
    EXPECT_EQ(post["outcome"].toString(), "success");
    EXPECT_TRUE(post["violations"].toArray().isEmpty()) << QJsonDocument(post).toJson().toStdString();
    // The password never reaches the record; its digest proves what was sent.
    EXPECT_FALSE(QJsonDocument(post).toJson().contains("s3cret"));
    EXPECT_TRUE(post["body"].toString().startsWith("username=alice&password=*&provider=Local"));
    EXPECT_EQ(post["bodySha256"].toString(),
              QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
}

// A user with an unknown outcome: the program must exit with code 2 and print the file path and
// the JSON path of the bad key on stderr.
TEST_F(GardsimProgram, RefusesABadScenarioWithTheKeyAtFault) {
    writeScenario(R"({"users": [{"name": "a", "outcome": "later"}]})");
    // Without --record or --bind the program is expected to stop at scenario loading, so
    // waitForFinished ends it within ten seconds.
    process_.start(Program(), {"--scenario", folder_.filePath("scenario.json")});
    ASSERT_TRUE(process_.waitForFinished(10000));
    EXPECT_EQ(process_.exitCode(), 2);
    EXPECT_EQ(QString(process_.readAllStandardError()).trimmed(),
              "gardsim: " + folder_.filePath("scenario.json") +
                  ": users[0].outcome: expected one of \"success\", \"assessment\", \"aup\", \"error\", got \"later\"");
}

}  // namespace
