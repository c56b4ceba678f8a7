#pragma once
// Certificates made at test time with libcrypto: a test CA with a server certificate for
// 127.0.0.1, a self-signed server certificate and an expired one signed by the CA.
#include <QByteArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include <string>

struct TestServerIdentity {
    QSslCertificate certificate;
    QSslKey key;
    // The TLS settings of a server presenting this identity.
    QSslConfiguration serverConfiguration() const;
};

struct TestPki {
    QByteArray caCertificatePem;
    TestServerIdentity validServer;      // signed by the test CA, valid now
    TestServerIdentity selfSignedServer; // signs itself
    TestServerIdentity expiredServer;    // signed by the test CA, expired yesterday
};

// Built once per test program (key generation takes a moment).
const TestPki& SharedTestPki();

// Writes the CA certificate to a PEM file under the system temporary folder; returns its path.
std::string WriteTestCaFile();
