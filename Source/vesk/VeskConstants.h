#pragma once
// Wire constants of the Vesk protocol shared by packets, connection and the simulator.
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr uint8_t VESK_PACKET_VERSION = 1;
inline constexpr size_t VESK_IV_LENGTH = 5;
// Largest answer, largest length inside an answer, the receive buffer and the bound of a
// 3DES-enciphered request.
inline constexpr size_t VESK_MAX_PACKET_LENGTH = 2040;
inline constexpr size_t VESK_MIN_PACKET_LENGTH = 23;
// Everything from this offset on is enciphered: length, version, type and IV stay clear.
inline constexpr size_t VESK_PAYLOAD_OFFSET = 11;
inline constexpr std::string_view VESK_NONCE_MARKER = "velgano";
inline constexpr size_t VESK_MIN_NONCE_RANDOM = 5;
inline constexpr size_t VESK_MAX_NONCE_RANDOM = 10;

inline constexpr uint8_t VESK_ENCRYPT_NONE = 0;
inline constexpr uint8_t VESK_ENCRYPT_RC4 = 1;
inline constexpr uint8_t VESK_ENCRYPT_3DES = 3;

// Request operations; the answer to n carries n + 1.
inline constexpr uint8_t VESK_OP_SEND_PROVIDER_LIST = 1;
inline constexpr uint8_t VESK_OP_SEND_LOGIN_STATUS_V1 = 3;
inline constexpr uint8_t VESK_OP_SEND_AGENT_VERSION = 7;
inline constexpr uint8_t VESK_OP_SEND_AGENT_AVAILABILITY = 9;
inline constexpr uint8_t VESK_OP_SEND_VPN_SSO_DELAY = 15;
inline constexpr uint8_t VESK_OP_SEND_LOGIN_STATUS_V2 = 17;
inline constexpr uint8_t VESK_OP_SEND_OPSWAT_VERSION = 19;
inline constexpr uint8_t VESK_OP_SEND_URL = 21;

inline constexpr uint8_t VESK_OP_RECV_PROVIDER_LIST = 2;
inline constexpr uint8_t VESK_OP_RECV_LOGIN_STATUS_V1 = 4;
inline constexpr uint8_t VESK_OP_RECV_AGENT_VERSION = 8;
inline constexpr uint8_t VESK_OP_RECV_AGENT_AVAILABILITY = 10;
inline constexpr uint8_t VESK_OP_RECV_VPN_SSO_DELAY = 16;
inline constexpr uint8_t VESK_OP_RECV_LOGIN_STATUS_V2 = 18;
inline constexpr uint8_t VESK_OP_RECV_OPSWAT_VERSION = 20;
inline constexpr uint8_t VESK_OP_RECV_URL = 22;

// Item types of dynamic-URL records (and tags of the operation-21 request tail).
inline constexpr uint8_t VESK_DYN_POSTURE_URL = 0;
inline constexpr uint8_t VESK_DYN_AGENT_UPGRADE = 1;
inline constexpr uint8_t VESK_DYN_OPSWAT_PACKAGE = 2;
inline constexpr uint8_t VESK_DYN_AGENT_CONFIG = 5;
inline constexpr uint8_t VESK_DYN_AGENT_LOGOUT_URL = 6;

// The agent's own version: sent in every request, compared with offered upgrades.
inline constexpr std::string_view KEP_AGENT_VERSION = "4.9.5.3";

inline constexpr uint16_t VESK_UDP_PORT = 8905;
inline constexpr uint16_t VESK_UDP_PORT_L3 = 8906;
