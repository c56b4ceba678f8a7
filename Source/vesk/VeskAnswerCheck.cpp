/*
 * Checks an answer against the request it claims to answer, field by field, logging and rejecting
 * at the first mismatch.
 */
#include "VeskAnswerCheck.h"

#include "store/KepLog.h"
#include "vesk/VeskConstants.h"

bool IsValidVeskAnswer(const KepVeskResponsePacket& answer, const KepVeskRequestPacket& request) {
    const int32_t received = answer.originRecvPacketLength();
    // The length written in the answer must equal the count of bytes actually received, and that
    // count must lie within 23 to 2040 bytes.
    if (static_cast<int64_t>(answer.packetLength()) != received ||
        received < static_cast<int32_t>(VESK_MIN_PACKET_LENGTH) ||
        received > static_cast<int32_t>(VESK_MAX_PACKET_LENGTH)) {
        KEP_DEBUG("    (VESK) => <isValidResponsePacket> ### Packet size mismatches. Expect %d but get %d",
                  static_cast<int>(answer.packetLength()), received);
        return false;
    }
    if (answer.packetVersion() != VESK_PACKET_VERSION) {
        KEP_DEBUG("    (VESK) => <isValidResponsePacket> ### Packet version type mismatches. Expect %d but get %d",
                  VESK_PACKET_VERSION, answer.packetVersion());
        return false;
    }
    // Only RC4 (1) and 3DES (3) pass, so an answer sent in clear (encryption type 0) is rejected.
    if (answer.encryptType() != VESK_ENCRYPT_RC4 && answer.encryptType() != VESK_ENCRYPT_3DES) {
        KEP_DEBUG("    (VESK) => <isValidResponsePacket> ### Packet encryption type mismatches.");
        return false;
    }
    // An answer carries its request's operation plus one, so request 17 expects 18. The uint8_t
    // cast wraps 255 to 0.
    const uint8_t expectedOperation = static_cast<uint8_t>(request.operationType() + 1);
    if (answer.operationType() != expectedOperation) {
        KEP_DEBUG("    (VESK) => <isValidResponsePacket> ### Packet operation type mismatches. Expect %d but get %d",
                  expectedOperation, answer.operationType());
        return false;
    }
    // A request that was never built has no nonce, and nothing can answer it.
    if (request.nounceData().empty() || answer.nounceData() != request.nounceData()) {
        KEP_DEBUG("    (VESK) => <isValidResponsePacket> ### Packet nounce mismatches. Expect %s but get %s",
                  HexOf(request.nounceData()).c_str(), HexOf(answer.nounceData()).c_str());
        return false;
    }
    return true;
}
