#pragma once
// Which server certificates the agent trusts: the system store plus the extra trust anchors
// named by the "ServerTrustAnchorsFile" setting (enterprise servers often carry an internal
// CA). Process-wide; every thread's requests read the same anchors.
#include <QSslConfiguration>

#include <string>

// Loads the PEM certificates of the file as extra anchors, replacing earlier ones. An empty
// path clears them. False (anchors unchanged) when the file cannot be read or holds no
// certificate.
bool SetServerTrustAnchorsFile(const std::string& path);

// The TLS settings of one request: default validation against the system store and the extra
// anchors, or no validation at all when any certificate is to be accepted.
QSslConfiguration ServerTlsConfiguration(bool acceptAnyCertificate);
