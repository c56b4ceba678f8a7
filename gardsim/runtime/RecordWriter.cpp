/*
 * Appends record lines to a text file and flushes after each one, so complete lines are visible at
 * once. With an empty path, open succeeds without opening anything, and write then does nothing.
 */
#include "runtime/RecordWriter.h"

#include <QDateTime>

namespace gardsim {

bool RecordWriter::open(const QString& path, QString* error) {
    if (path.isEmpty()) return true;
    file_.setFileName(path);
    if (file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return true;
    if (error) *error = file_.errorString();
    return false;
}

void RecordWriter::write(const Json& line) {
    if (!file_.isOpen()) return;
    const std::string text = line.dump() + "\n";
    file_.write(text.data(), static_cast<qint64>(text.size()));
    file_.flush();
}

std::string RecordTimeNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace gardsim
