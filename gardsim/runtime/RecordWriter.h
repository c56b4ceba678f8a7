#pragma once
// The record: one JSON line per request received, appended to a file and flushed at
// once so that a test can read it while the simulator runs.
#include "logic/Json.h"

#include <QFile>
#include <QString>

#include <string>

namespace gardsim {

class RecordWriter {
public:
    // No path: nothing is written.
    bool open(const QString& path, QString* error);
    void write(const Json& line);

private:
    QFile file_;
};

// Time now in UTC, ISO 8601 with milliseconds.
std::string RecordTimeNow();

}  // namespace gardsim
