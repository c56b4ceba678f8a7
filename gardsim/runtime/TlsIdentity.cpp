/*
 * Supplies the HTTPS listener's certificate and key, read from the PEM files a TlsSpec names or,
 * when no certificate file is set, generated as a self-signed RSA certificate and turned into Qt
 * objects through PEM text. Either way the certificate can also be written to an export file.
 * OpenSSL objects live in Owned, so each early return frees them.
 */
#include "runtime/TlsIdentity.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace gardsim {

namespace {

// The deleter is a captureless lambda type, so an Owned is built from the raw pointer alone.
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

QByteArray ReadAll(const std::string& path, QString* error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QString::fromStdString(path) + ": " + file.errorString();
        return {};
    }
    return file.readAll();
}

// Copies the writer's PEM output out of a memory BIO before the BIO is freed; a failure yields an
// empty array, which the isNull check at the end catches.
QByteArray PemOf(int (*write)(BIO*, void*), void* object) {
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get(), object) != 1) return {};
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(length));
}

// Parses OpenSSL config text such as "critical,CA:TRUE" with the certificate as its own issuer and
// appends it; false if parsing or appending fails.
bool AddExtension(X509* certificate, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

std::optional<TlsIdentity> MakeSelfSigned(const std::string& commonName, const std::string& ip, QString* error) {
    auto fail = [error](const char* what) -> std::optional<TlsIdentity> {
        if (error) *error = QString("cannot make the TLS certificate: %1").arg(what);
        return std::nullopt;
    };
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_RSA_gen(2048));
    Owned<X509, X509_free> certificate(X509_new());
    if (!key || !certificate) return fail("out of memory or no RSA");
    // The value 2 means X.509 v3, which the extensions below require.
    X509_set_version(certificate.get(), 2);
    Owned<BIGNUM, BN_free> serial(BN_new());
    if (!serial || BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())))
        return fail("serial number");
    // Valid from one day ago to 365 days ahead, so a client clock slightly behind still accepts
    // it.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 365L * 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    std::string altNames = "DNS:" + commonName + ",DNS:localhost,IP:127.0.0.1";
    if (!ip.empty() && ip != "127.0.0.1" && ip != "0.0.0.0") altNames += ",IP:" + ip;
    if (!AddExtension(certificate.get(), NID_subject_alt_name, altNames) ||
        !AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE"))
        return fail("extensions");
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) return fail("signature");

    TlsIdentity identity;
    identity.certificate = QSslCertificate(
        PemOf([](BIO* bio, void* x) { return PEM_write_bio_X509(bio, static_cast<X509*>(x)); }, certificate.get()));
    identity.key = QSslKey(PemOf([](BIO* bio, void* k) {
                               return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0,
                                                               nullptr, nullptr);
                           }, key.get()),
                           QSsl::Rsa);
    if (identity.certificate.isNull() || identity.key.isNull()) return fail("PEM conversion");
    return identity;
}

}  // namespace

std::optional<TlsIdentity> LoadOrMakeTlsIdentity(const TlsSpec& tlsSettings, const std::string& commonName,
                                                 const std::string& subjectAltIp, QString* error) {
    std::optional<TlsIdentity> identity;
    if (tlsSettings.certificateFile.empty()) {
        identity = MakeSelfSigned(commonName, subjectAltIp, error);
    } else {
        const QByteArray certificatePem = ReadAll(tlsSettings.certificateFile, error);
        const QByteArray keyPem = ReadAll(tlsSettings.keyFile, error);
        TlsIdentity loaded;
        loaded.certificate = QSslCertificate(certificatePem);
        // The key's algorithm is not known, so RSA is tried, then EC, keeping the first that
        // parses.
        for (const auto algorithm : {QSsl::Rsa, QSsl::Ec}) {
            loaded.key = QSslKey(keyPem, algorithm);
            if (!loaded.key.isNull()) break;
        }
        if (loaded.certificate.isNull() || loaded.key.isNull()) {
            // A file read error set above is kept instead of this general message.
            if (error && error->isEmpty()) *error = "tls: the certificate or key file holds no usable PEM";
            return std::nullopt;
        }
        identity = loaded;
    }
    if (identity && !tlsSettings.exportCertificate.empty()) {
        QFile out(QString::fromStdString(tlsSettings.exportCertificate));
        // Truncate replaces an older export; if writing fails the whole call fails although the
        // identity was built.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(identity->certificate.toPem()) < 0) {
            if (error) *error = QString::fromStdString(tlsSettings.exportCertificate) + ": " + out.errorString();
            return std::nullopt;
        }
    }
    return identity;
}

}  // namespace gardsim
