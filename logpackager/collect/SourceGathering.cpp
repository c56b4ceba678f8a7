/*
 * Copies each kind of archive source into a staging folder: whole files, the tail of large files,
 * command outputs and apport reports with their binary fields filtered out. Every writer resolves
 * its target through stagingPath, which first creates any sub-folders the entry name contains.
 * Each returns a bool that callers are free to ignore. RunCommand finds the program with
 * FindProgram and runs it through ExecCommand without writing anything, so a caller can inspect
 * the status and output before WriteCommandOutput stages it. ListCrashReports only lists a folder;
 * choosing reports and copying them is left to the caller.
 */
#include "collect/SourceGathering.h"

#include "archive/ApportReport.h"
#include "archive/ReportTexts.h"
#include "sys/ExecCommand.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool isReadableRegularFile(const std::string& path) {
    std::error_code error;
    // Both tests are needed: is_regular_file follows links and rejects folders and devices, and
    // access checks that the file is readable. Passing an error code turns a missing path into a
    // plain false instead of an exception.
    return fs::is_regular_file(path, error) && access(path.c_str(), R_OK) == 0;
}

std::string stagingPath(const std::string& stagingFolder, const std::string& entryName) {
    const std::string path = JoinPath(stagingFolder, entryName);
    std::error_code ignored;
    // A failure to create the folder is ignored here; the open or copy that follows then fails and
    // reports false.
    fs::create_directories(fs::path(path).parent_path(), ignored);
    return path;
}

// The last `limit` bytes of a file, plus one byte before them so the caller can tell
// whether they begin at a line start.
std::optional<std::string> readTail(const std::string& path, size_t limit, bool* startsMidFile) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    // tellg returns -1 on failure; clamping it to 0 makes such a stream read as empty rather than
    // as a huge size.
    const auto size = static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0));
    // Worked example: with size 1000 and limit 300, start is 699 and 301 bytes are read, so the
    // extra first byte shows whether byte 700 begins a line. With a size of 300 or 301, start is
    // 0, the whole file is read and startsMidFile is false.
    const size_t start = size > limit ? size - limit - 1 : 0;
    *startsMidFile = start > 0;
    in.seekg(static_cast<std::streamoff>(start));
    std::string bytes(size - start, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // gcount shrinks the buffer to what was actually read, which matters if the file got shorter
    // between the seek and the read.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

} // namespace

bool WriteStagingFile(const std::string& stagingFolder, const std::string& entryName, const std::string& text) {
    // trunc replaces an existing entry of the same name instead of appending to it. The stream
    // state after flush covers both the open and the write.
    std::ofstream out(stagingPath(stagingFolder, entryName), std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

bool CopyFileSource(const FileSource& source, const std::string& stagingFolder) {
    if (!isReadableRegularFile(source.sourcePath)) return false;
    std::error_code error;
    // overwrite_existing lets a later source with the same entry name replace an earlier copy; the
    // error-code overload returns false instead of throwing.
    return fs::copy_file(source.sourcePath, stagingPath(stagingFolder, source.entryName),
                         fs::copy_options::overwrite_existing, error);
}

bool CopyBoundedFileSource(const BoundedFileSource& source, const std::string& stagingFolder) {
    if (!isReadableRegularFile(source.sourcePath)) return false;
    bool startsMidFile = false;
    const auto tail = readTail(source.sourcePath, source.limit, &startsMidFile);
    if (!tail) return false;
    return WriteStagingFile(stagingFolder, source.entryName,
                            std::string(WholeLinesTail(*tail, source.limit, startsMidFile)));
}

std::optional<std::string> FindProgram(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        std::error_code error;
        // Candidates are tried in list order and the first match wins; an empty list gives none.
        if (fs::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::optional<CommandOutput> RunCommand(const CommandSource& source) {
    const auto program = FindProgram(source.programCandidates);
    if (!program) return std::nullopt;
    CommandOutput result;
    // A non-zero status still produces a result with output. copySystemLogs checks the status,
    // while RunCommandSource writes the output regardless.
    result.status = ExecCommand(*program, source.arguments, &result.output);
    return result;
}

bool WriteCommandOutput(const CommandSource& source, const std::string& output, const std::string& stagingFolder) {
    // A limit of 0 keeps the whole output uncut.
    const std::string_view kept = source.limit > 0 ? WholeLinesTail(output, source.limit) : std::string_view(output);
    return WriteStagingFile(stagingFolder, source.entryName, std::string(kept));
}

bool RunCommandSource(const CommandSource& source, const std::string& stagingFolder) {
    const auto result = RunCommand(source);
    return result && WriteCommandOutput(source, result->output, stagingFolder);
}

std::vector<CrashReport> ListCrashReports(const std::string& folder, CrashReportKind kind) {
    std::vector<CrashReport> reports;
    std::error_code error;
    // Iteration stops at the first error and returns the reports collected up to that point.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        // lstat does not follow links, so symbolic links, sub-folders, other non-regular entries
        // and entries that vanished mid-listing are all skipped.
        if (lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // The modification time is stored as nanoseconds, for example 5 s plus 7 ns gives
        // 5000000007.
        const std::int64_t modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        reports.push_back({it->path().filename().string(), modified, kind});
    }
    return reports;
}

bool CopyApportReport(const std::string& reportPath, const std::string& stagingFolder, const std::string& entryName) {
    if (!isReadableRegularFile(reportPath)) return false;
    std::ifstream in(reportPath, std::ios::binary);
    std::ofstream out(stagingPath(stagingFolder, entryName), std::ios::binary | std::ios::trunc);
    ApportTextFilter filter;
    std::string line;
    // getline strips the newline, so every kept or replaced line gets one back, including a last
    // line that had none. Each line is judged on its own in file order, through a single filter
    // object.
    while (std::getline(in, line)) {
        switch (filter.judge(line)) {
        case ApportTextFilter::Verdict::Keep: out << line << '\n'; break;
        case ApportTextFilter::Verdict::ReplaceWithNote: out << ApportTextFilter::noteFor(line) << '\n'; break;
        case ApportTextFilter::Verdict::Drop: break;
        }
    }
    return static_cast<bool>(out.flush());
}
