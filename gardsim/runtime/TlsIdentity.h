#pragma once
// The HTTPS listeners' certificate and key: from the scenario's PEM files, or a
// self-signed pair made at start (RSA 2048, SHA-256, valid from a day ago for a year).
#include "logic/Scenario.h"

#include <QSslCertificate>
#include <QSslKey>

#include <optional>

namespace gardsim {

struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// `commonName` and `subjectAltIp` go into a generated certificate (the IP may be empty).
std::optional<TlsIdentity> LoadOrMakeTlsIdentity(const TlsSpec& tlsSettings, const std::string& commonName,
                                                 const std::string& subjectAltIp, QString* error);

}  // namespace gardsim
