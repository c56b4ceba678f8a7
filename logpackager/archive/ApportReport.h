#pragma once
// Apport reports carry, besides their text, binary attachments (the core dump itself,
// base64-encoded): a copy of the process memory, with whatever passwords or keys it held
// at the crash. The support archive keeps the text fields only, which is what a crash
// report means to support: signal, executable, maps, stack trace when retraced.
#include <string>
#include <string_view>

// Reads a report line by line ("Key: value" lines; continuation lines start with a blank)
// and tells which lines to keep. A field whose value is "base64" is binary: it is
// replaced by one "Key: (left out of the support archive)" line.
class ApportTextFilter {
public:
    enum class Verdict { Keep, Drop, ReplaceWithNote };
    Verdict judge(std::string_view line);

    // The note written in place of the binary field whose header was just judged.
    static std::string noteFor(std::string_view headerLine);

private:
    bool insideBinaryField_ = false;
};
