/*
 * Builds a throwaway P-256 certificate authority and three server identities with OpenSSL, then
 * hands them to Qt as PEM text. makeCertificate fills in and signs each certificate.
 * certificatePem and keyPem copy the OpenSSL objects into QByteArray text, and identity turns that
 * text into a QSslCertificate and a QSslKey. buildPki runs only through the static in
 * SharedTestPki, and any OpenSSL failure passed to check throws std::runtime_error.
 */
#include "TestPki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFile>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace {

// Lets unique_ptr release OpenSSL objects with their own free function instead of delete.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

constexpr long kDay = 24 * 60 * 60;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

KeyPtr newKey() {
    // A null result throws instead of returning an empty key.
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer and subject are given so that each extension value is built against this pair; no
    // configuration database is used.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    // X509_add_ext keeps its own copy, so the local extension is freed here.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `subjectKey` named `commonName`, valid from `notBefore` to `notAfter`
// seconds from now, signed by the issuer (itself when issuer is null).
CertPtr makeCertificate(const char* commonName, EVP_PKEY* subjectKey, X509* issuer, EVP_PKEY* issuerKey,
                        bool isCa, long notBefore, long notAfter, long serial) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "X509_new");
    // Version numbers count from zero, so 2 means an X.509 v3 certificate, which is what allows
    // extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Both times are offsets in seconds from now. With -kDay, validity starts a day ago, so small
    // clock differences do not make a new certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    // With no issuer, the certificate names itself as issuer and signs itself; this is how the CA
    // and the self-signed server are made.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (isCa) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    // The issuer's key signs when one is given; otherwise the subject's own key does.
    check(X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : subjectKey, EVP_sha256()) > 0, "sign");
    return cert;
}

QByteArray certificatePem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // The pointer refers to memory inside the BIO, so the bytes are copied into the QByteArray
    // before BIO_free.
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, static_cast<qsizetype>(length));
    BIO_free(bio);
    return pem;
}

QByteArray keyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, static_cast<qsizetype>(length));
    BIO_free(bio);
    return pem;
}

TestServerIdentity identity(X509* cert, EVP_PKEY* key) {
    return {QSslCertificate(certificatePem(cert), QSsl::Pem), QSslKey(keyPem(key), QSsl::Ec, QSsl::Pem)};
}

TestPki buildPki() {
    TestPki pki;
    KeyPtr caKey = newKey();
    // The CA is valid from a day ago to 30 days ahead with serial 1; the server certificates use
    // serials 2 to 4.
    CertPtr ca = makeCertificate("KepAgent Test CA", caKey.get(), nullptr, nullptr, true, -kDay, 30 * kDay, 1);
    pki.caCertificatePem = certificatePem(ca.get());

    KeyPtr serverKey = newKey();
    CertPtr valid = makeCertificate("127.0.0.1", serverKey.get(), ca.get(), caKey.get(), false, -kDay, 30 * kDay, 2);
    pki.validServer = identity(valid.get(), serverKey.get());

    KeyPtr selfKey = newKey();
    CertPtr self = makeCertificate("127.0.0.1", selfKey.get(), nullptr, nullptr, false, -kDay, 30 * kDay, 3);
    pki.selfSignedServer = identity(self.get(), selfKey.get());

    // This reuses the valid server's key and issuer and differs only in validity: from 30 days ago
    // until a day ago.
    CertPtr expired =
        makeCertificate("127.0.0.1", serverKey.get(), ca.get(), caKey.get(), false, -30 * kDay, -kDay, 4);
    pki.expiredServer = identity(expired.get(), serverKey.get());
    return pki;
}

} // namespace

QSslConfiguration TestServerIdentity::serverConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    // The server does not ask clients for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

const TestPki& SharedTestPki() {
    // The static is built on the first call, with thread-safe initialisation, and is then shared
    // by every test in the program.
    static const TestPki pki = buildPki();
    return pki;
}

std::string WriteTestCaFile() {
    // The process id in the name keeps test programs running at the same time from writing the
    // same file; the file is not deleted here.
    const auto path = std::filesystem::temp_directory_path() / ("kep-http-test-ca-" + std::to_string(getpid()) + ".pem");
    QFile file(QString::fromStdString(path.string()));
    // If the file cannot be opened, nothing is written but the path is still returned.
    if (file.open(QIODevice::WriteOnly)) file.write(SharedTestPki().caCertificatePem);
    return path.string();
}
