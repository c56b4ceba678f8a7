// gardsim listening on every address answers each Vesk datagram from the address the
// datagram was sent to. An agent that reached the server at a secondary address drops
// an answer that comes from any other one, so a kernel-chosen source address is a fault.
// Runs inside the program's private network namespace (GardsimTestMain.cpp): there the
// wildcard listener is reachable from nowhere but this test.
#include "GardsimTestSupport.h"
#include "NetNamespaceState.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace gardsim;

namespace {

// A status query (operation 17, RC4) that the simulator answers with any scenario.
const char* const kStatusQuery =
    "00000046 01 01 0102030405 | efdc3a11383b9ede6382380e3c60826d4ca2f6e71d407932e1808281e085e6e358b1"
    "31a543712d2f74c94abb87ecc2cbf7a433b7b6b7142b772900";

sockaddr_in Ipv4(const char* address, uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    inet_pton(AF_INET, address, &result.sin_addr);
    return result;
}

std::string Text(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

struct Answer {
    Bytes data;
    std::string source;  // address:port the answer came from
};

// Sends `datagram` from 127.0.0.1 to `target` and returns the first answer within two
// seconds, with the address it came from.
std::optional<Answer> Exchange(const sockaddr_in& target, const Bytes& datagram) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const sockaddr_in self = Ipv4("127.0.0.1", 0);
    bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self);
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    Answer answer{Bytes(4096), {}};
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t received =
        recvfrom(fd, answer.data.data(), answer.data.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    close(fd);
    if (received <= 0) return std::nullopt;
    answer.data.resize(static_cast<size_t>(received));
    answer.source = Text(from);
    return answer;
}

uint16_t FreeUdpPortOnAllAddresses() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any = Ipv4("0.0.0.0", 0);
    bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    socklen_t length = sizeof any;
    getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length);
    close(fd);
    return ntohs(any.sin_port);
}

class VeskUdpReply : public ::testing::Test {
protected:
    void SetUp() override {
        if (!NetworkNamespaceProblem().empty()) GTEST_SKIP() << NetworkNamespaceProblem();
        static int argc = 1;
        static char name[] = "test_gardsim";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
        ASSERT_TRUE(folder_.isValid());
        port_ = FreeUdpPortOnAllAddresses();
        QFile scenario(folder_.filePath("scenario.json"));
        ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
        scenario.write(QString(R"({"serverName": "gard-test", "ports": {"veskUdp": [%1], "http": [], "https": []}})")
                           .arg(port_)
                           .toUtf8());
        scenario.close();
        process_.start(QString(KEP_BINARY_DIR) + "/bin/gardsim",
                       {"--scenario", folder_.filePath("scenario.json"), "--record", recordPath(), "--bind", "0.0.0.0"});
        ASSERT_TRUE(process_.waitForStarted(5000));
        process_.setReadChannel(QProcess::StandardError);
        QByteArray output;
        while (!output.contains("gardsim: ready") && process_.waitForReadyRead(10000))
            output += process_.readAllStandardError();
        ASSERT_TRUE(output.contains("gardsim: ready")) << output.toStdString();
    }

    void TearDown() override {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        process_.waitForFinished(5000);
    }

    QString recordPath() const { return folder_.filePath("record.jsonl"); }

    QJsonObject lastRecordLine() const {
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        return QJsonDocument::fromJson(lines.back()).object();
    }

    QTemporaryDir folder_;
    QProcess process_;
    uint16_t port_ = 0;
};

TEST_F(VeskUdpReply, AnswersFromTheAddressEachRequestWasSentTo) {
    // 127.0.0.1 is the address the kernel would pick for an answer to 127.0.0.1; the
    // others are the "secondary" addresses that expose a wrong source.
    for (const char* const asked : {"127.0.0.2", "127.0.0.1", "127.0.0.77"}) {
        SCOPED_TRACE(asked);
        const std::string expected = std::string(asked) + ":" + std::to_string(port_);
        const auto answer = Exchange(Ipv4(asked, port_), Hex(kStatusQuery));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->source, expected);
        EXPECT_EQ(Bytes(answer->data.begin(), answer->data.begin() + 6), Hex("00000035 01 01"));
        EXPECT_EQ(lastRecordLine()["local"].toString().toStdString(), expected);
    }
}

}  // namespace
