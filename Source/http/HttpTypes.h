#pragma once
// Numbers shared by the HTTP transport, the server operations and their callers:
// request types, completion statuses of the transport, receive statuses of a connection.

// Request types: set on a request and its transport, read back by whoever is notified.
inline constexpr int HTTP_REQUEST_FOR_DISCOVERY = 0;
inline constexpr int HTTP_REQUEST_FOR_LOGIN = 1;
inline constexpr int HTTP_REQUEST_FOR_LOGOUT = 2;
inline constexpr int HTTP_REQUEST_FOR_AUP = 5;
inline constexpr int HTTP_REQUEST_FOR_LOGIN_STATUS = 7;
inline constexpr int HTTP_REQUEST_FOR_AGENT_CONFIG = 8;
inline constexpr int HTTP_REQUEST_FOR_AGENT_UPGRADE = 9;
inline constexpr int HTTP_REQUEST_FOR_OPSWAT_UPGRADE = 10;

// How a transport request ended (HttpCommunicator::m_HttpCommStatus).
inline constexpr int HTTP_COMM_UNDER_WAY = -1;
inline constexpr int HTTP_COMM_COMPLETE = 0;
inline constexpr int HTTP_COMM_TIMED_OUT = 1;
inline constexpr int HTTP_COMM_STREAM_ERROR = 2;
inline constexpr int HTTP_COMM_CANCELLED = 3;
inline constexpr int HTTP_COMM_APPEND_FAILED = 4;
inline constexpr int HTTP_COMM_CERTIFICATE_REFUSED = 7;

// Where a connection's request stands (KepHttpConnection::m_DataReceivingStatus).
inline constexpr int HTTP_RECV_IDLE = 0;
inline constexpr int HTTP_RECV_UNDER_WAY = -1;
inline constexpr int HTTP_RECV_OK = 1;
inline constexpr int HTTP_RECV_TIMEOUT = -2;
inline constexpr int HTTP_RECV_LOGIN_TIMEOUT = -3;
inline constexpr int HTTP_RECV_LOGOUT_TIMEOUT = -4;
inline constexpr int HTTP_RECV_PARSE_ERROR = -5;
inline constexpr int HTTP_RECV_STORE_ERROR = -6;
inline constexpr int HTTP_RECV_NETWORK_ERROR = -7;
inline constexpr int HTTP_RECV_CANCELLED = -8;
inline constexpr int HTTP_RECV_CERTIFICATE_ERROR = -9;
inline constexpr int HTTP_RECV_REDIRECT_REFUSED = -10;
inline constexpr int HTTP_RECV_PACKET_NOT_BUILT = -11;

// Operation codes sent in "cm".
inline constexpr const char* HTTP_CM_LOGIN = "t7mz2rha";
inline constexpr const char* HTTP_CM_LOGIN_WITH_REPORT = "q4nejx8d";
inline constexpr const char* HTTP_CM_AUP_ACCEPTED = "h2pyk9ct";
inline constexpr const char* HTTP_CM_AUP_REJECTED = "r5dulq3n";
