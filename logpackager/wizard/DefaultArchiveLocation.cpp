/*
 * Works out the default archive location: Qt's writable Desktop location, or "<home>/Desktop" when
 * Qt reports none, joined with kDefaultArchiveFileName.
 */
#include "wizard/DefaultArchiveLocation.h"

#include "archive/ArchiveName.h"

#include <QDir>
#include <QStandardPaths>

QString DefaultArchiveFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return desktop.isEmpty() ? QDir::home().filePath(QStringLiteral("Desktop")) : desktop;
}

QString DefaultArchivePath() {
    return QDir(DefaultArchiveFolder()).filePath(QString::fromUtf8(kDefaultArchiveFileName.data(),
                                                                   static_cast<qsizetype>(kDefaultArchiveFileName.size())));
}
