// Cost of one Vesk login-status exchange (build, RC4, send, receive, parse, check) over
// loopback, next to a bare UDP echo whose datagrams have the same sizes. The Vesk server
// thread deciphers the request and answers with its nonce; the echo server just replies.
#include "VeskTestSupport.h"
#include "vesk/KepVeskConnection.h"
#include "vesk/VeskConstants.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// Opens a UDP socket bound to loopback with port 0 so the kernel picks a free port, which
// getsockname then reads back into port.
int boundLoopbackSocket(uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Serves datagrams until stopped; `reply` turns a request into the answer.
class LoopbackServer {
public:
    using Reply = std::function<ByteBuffer(const ByteBuffer&)>;
    // The socket is bound before the thread starts, so serve() always has its descriptor.
    explicit LoopbackServer(Reply reply) : reply_(std::move(reply)) {
        socket_ = boundLoopbackSocket(port_);
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ is set first and the thread is joined before the socket is closed. serve() polls with
    // a 50 ms timeout, so the join waits about that long plus any reply in progress.
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        close(socket_);
    }
    uint16_t port() const { return port_; }

private:
    void serve() {
        uint8_t buffer[4096];
        while (!stop_) {
            pollfd readable{socket_, POLLIN, 0};
            // A timeout or a poll error loops back to recheck stop_ instead of blocking in
            // recvfrom.
            if (poll(&readable, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t received =
                recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (received <= 0) continue;
            const ByteBuffer answer = reply_(ByteBuffer(buffer, buffer + received));
            sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    }
    Reply reply_;
    int socket_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The Vesk server's side: decipher, take nonce and operation, answer with status and address.
ByteBuffer answerStatusRequest(const ByteBuffer& request) {
    // The bytes before offset 11 (length, version, type and the five-byte IV) stay clear. Only the
    // rest is deciphered, with that IV and the default shared key.
    const ByteBuffer iv = vesktest::Slice(request, 6, 5);
    ByteBuffer payload = vesktest::Slice(request, 11, request.size() - 11);
    vesktest::Rc4WithIV(payload.data(), payload.size(), iv, DefaultVeskSharedKey());
    ByteReader reader(payload.data(), payload.size());
    vesktest::AnswerFields fields;
    // The payload starts with a nonce length word and the nonce; a missing field yields an empty
    // nonce rather than a throw. The operation byte after it becomes the answer's operation plus
    // one, so 17 gives 18.
    fields.nonce = reader.bytes(reader.word().value_or(0)).value_or(ByteBuffer());
    fields.operation = static_cast<uint8_t>(reader.byte().value_or(0) + 1);
    // Status word 0x00000201 decodes as state 1 and device state 2.
    fields.data = vesktest::Word(0x00000201);
    fields.trailer = {127, 0, 0, 1};
    return vesktest::Answer(fields);
}

std::vector<KepNetInterface> oneInterface() {
    KepNetInterface nic;
    nic.m_InterfaceDeviceType = "Ethernet";
    nic.m_InterfaceIP = "10.1.2.3";
    nic.m_InterfaceMacAddress = "02:AA:BB:CC:DD:EE";
    nic.m_FlagActive = true;
    return {nic};
}

constexpr const char* kOS = "Linux 6.1.0 X86_64";

// Each iteration is one full request and answer over loopback, and the first failed exchange ends
// the run with an error.
void BM_VeskLoginStatusExchange(benchmark::State& state) {
    LoopbackServer server(answerStatusRequest);
    KepVeskConnection connection("Ping", "");
    connection.connectToHost("127.0.0.1", server.port(), oneInterface());
    for (auto _ : state) {
        if (!connection.sendRequestForOperation(VESK_OP_SEND_LOGIN_STATUS_V2, "4.9.5.3", kOS, "")) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(connection.getVeskState());
    }
}

// Sizes of the Vesk datagrams, taken from a real request and its answer.
std::pair<size_t, size_t> veskDatagramSizes() {
    // Builds the same login-status request with the one interface the connection uses, and feeds
    // it to answerStatusRequest so both sizes match the Vesk benchmark.
    KepVeskRequestPacket request(VESK_OP_SEND_LOGIN_STATUS_V2, "4.9.5.3", kOS);
    request.addIpMacPairFromNicArray(oneInterface());
    const ByteBuffer datagram = *request.buildPacket(VESK_ENCRYPT_RC4);
    return {datagram.size(), answerStatusRequest(datagram).size()};
}

void BM_BareUdpEchoSameSizes(benchmark::State& state) {
    const auto [requestSize, answerSize] = veskDatagramSizes();
    const ByteBuffer answer(answerSize, 0x5A);
    // The reply lambda holds answer by reference. server is declared after answer, so it is
    // destroyed, and its thread joined, before answer goes away.
    LoopbackServer server([&answer](const ByteBuffer&) { return answer; });
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const ByteBuffer request(requestSize, 0xA5);
    // The buffer is one byte larger than the largest Vesk packet, so an oversized reply shows up
    // as a size mismatch instead of fitting exactly.
    uint8_t buffer[VESK_MAX_PACKET_LENGTH + 1];
    for (auto _ : state) {
        send(fd, request.data(), request.size(), 0);
        pollfd readable{fd, POLLIN, 0};
        poll(&readable, 1, 3000);
        const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
        if (received != static_cast<ssize_t>(answerSize)) {
            state.SkipWithError("echo failed");
            break;
        }
        benchmark::DoNotOptimize(buffer[0]);
    }
    close(fd);
    state.SetLabel(std::to_string(requestSize) + " B out, " + std::to_string(answerSize) + " B back");
}

} // namespace

// Real time is measured because the work is split between this thread and the server thread.
BENCHMARK(BM_VeskLoginStatusExchange)->UseRealTime();
BENCHMARK(BM_BareUdpEchoSameSizes)->UseRealTime();
BENCHMARK_MAIN();
