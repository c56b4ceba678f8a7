/*
 * Keeps a process-wide list of extra CA certificates behind a mutex and builds per-request Qt TLS
 * settings from it. SetServerTrustAnchorsFile replaces or clears the list. ServerTlsConfiguration
 * copies the current list into the default configuration each time it is called, so a request uses
 * the anchors loaded before it was configured.
 */
#include "HttpTrust.h"

#include "store/KepLog.h"

#include <QFile>
#include <QList>
#include <QSslCertificate>

#include <mutex>

namespace {

std::mutex anchorsMutex;
QList<QSslCertificate> extraAnchors;

} // namespace

bool SetServerTrustAnchorsFile(const std::string& path) {
    if (path.empty()) {
        std::lock_guard lock(anchorsMutex);
        extraAnchors.clear();
        return true;
    }
    // The file is read and parsed before the lock is taken. A failed load therefore returns with
    // the previous anchors in place, and other threads do not wait on file I/O.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        KEP_ERROR("<SetServerTrustAnchorsFile> Can not read trust anchors file %s", path.c_str());
        return false;
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty()) {
        KEP_ERROR("<SetServerTrustAnchorsFile> No PEM certificate in trust anchors file %s", path.c_str());
        return false;
    }
    std::lock_guard lock(anchorsMutex);
    extraAnchors = certificates;
    KEP_DEBUG("<SetServerTrustAnchorsFile> %d extra trust anchors from %s", static_cast<int>(certificates.size()),
              path.c_str());
    return true;
}

QSslConfiguration ServerTlsConfiguration(bool acceptAnyCertificate) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (acceptAnyCertificate) {
        // Returns before reading the anchors, since with verification off they would have no
        // effect.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        return configuration;
    }
    std::lock_guard lock(anchorsMutex);
    // Anchors are added to the defaults rather than replacing them, so the system store still
    // applies.
    if (!extraAnchors.isEmpty()) configuration.addCaCertificates(extraAnchors);
    return configuration;
}
