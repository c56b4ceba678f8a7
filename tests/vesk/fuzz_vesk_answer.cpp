// Feeds arbitrary bytes to the answer parser and the answer handlers. The first byte
// picks how the rest is used:
//   0: the raw datagram, exactly as a server could send it;
//   1: a clear payload (nonce, name, operation, data) that the target enciphers and
//      frames with a correct length, so checks past the size one are reached;
//   2: an operation selector and answer data, framed as a valid answer to that
//      operation, so every handler sees arbitrary data.
#include "VeskTestSupport.h"
#include "vesk/KepVeskConnectionState.h"
#include "vesk/VeskConstants.h"

#include <cstddef>
#include <cstdint>

namespace {

const uint8_t kOperations[] = {VESK_OP_SEND_PROVIDER_LIST,   VESK_OP_SEND_LOGIN_STATUS_V1,
                               VESK_OP_SEND_AGENT_VERSION,   VESK_OP_SEND_AGENT_AVAILABILITY,
                               VESK_OP_SEND_VPN_SSO_DELAY,   VESK_OP_SEND_LOGIN_STATUS_V2,
                               VESK_OP_SEND_OPSWAT_VERSION,  VESK_OP_SEND_URL};
const ByteBuffer kIV = {9, 8, 7, 6, 5};

KepVeskRequestPacket sentRequest(uint8_t operation) {
    KepVeskRequestPacket request(operation, "4.9.5.3", "Linux");
    request.addIpMacPair({10, 0, 0, 2}, {2, 0, 0, 0, 0, 2});
    // Fixed draws: the nonce is 01 02 03 04 05 "velgano".
    request.setRandomSource(vesktest::Scripted({1, 1, 1, 1, 1, 0, 1, 2, 3, 4, 5}));
    request.setAgentConfigPath("/nonexistent/setting.xml");
    request.buildPacket(VESK_ENCRYPT_NONE);
    return request;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0] % 3;
    const uint8_t operation = kOperations[data[1] % sizeof kOperations];
    KepVeskConnectionState state;
    state.setSentPacket(sentRequest(operation));

    ByteBuffer datagram;
    if (mode == 0) {
        datagram.assign(data + 1, data + size);
    } else if (mode == 1) {
        ByteBuffer payload(data + 2, data + size);
        vesktest::Rc4WithIV(payload.data(), payload.size(), kIV, DefaultVeskSharedKey());
        datagram = vesktest::Concat({vesktest::Word(static_cast<uint32_t>(11 + payload.size())),
                                     vesktest::Bytes({1, 1}), kIV, payload});
    } else {
        vesktest::AnswerFields fields;
        fields.nonce = state.sentPacket().nounceData();
        fields.operation = static_cast<uint8_t>(operation + 1);
        fields.data.assign(data + 2, data + size);
        if (fields.operation == VESK_OP_RECV_LOGIN_STATUS_V2) fields.trailer = {10, 0, 0, 1};
        datagram = vesktest::Answer(fields);
    }
    state.verifyResponseAndSavePacketInfoFromData(datagram.data(), datagram.size());
    // Every reader must cope with whatever the answer left behind.
    (void)state.getVeskState();
    (void)state.getGardName();
    (void)state.getResponderIP();
    for (const auto& provider : state.providerList()) (void)provider.description();
    state.resetVeskData();
    return 0;
}
