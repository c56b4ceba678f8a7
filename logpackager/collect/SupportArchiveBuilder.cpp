/*
 * Runs one collection. collectLogs creates a PrivateWorkFolder and stages every source under
 * "<work folder>/<archive base name>". It then zips that folder into a temporary archive inside
 * the work folder and moves the archive to the chosen path. Resetting workFolder_ deletes both the
 * staging folder and the temporary archive; every exit of collectLogs after the folder is made
 * does this, and so does removeEverything. cancelled_ is an atomic flag read between steps and
 * inside the longer loops, so a cancel from another thread takes effect at the next check.
 * failure_ keeps the reason for a Failed outcome.
 */
#include "collect/SupportArchiveBuilder.h"

#include "archive/ArchiveName.h"
#include "archive/ArchiveSources.h"
#include "collect/SourceGathering.h"
#include "collect/ZipWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Removes a file (or a link) at `path`; a folder there is left alone and reported.
bool removeFileAt(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // symlink_status does not follow links, so a link is removed itself rather than its target. A
    // path where nothing exists counts as success.
    if (!fs::exists(status)) return true;
    if (fs::is_directory(status)) return false;
    return fs::remove(path, error);
}

bool isFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

bool writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, bytes, size);
        // An interrupted write is retried. A return of 0 is treated as failure so the loop cannot
        // spin forever.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// For a destination on another file system: copies the archive to a new owner-only file
// beside the destination, then renames it over the destination, so that the path holds the
// old file or the whole new one, never a part.
bool copyOver(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::string partial = to + ".partial-XXXXXX";
    // mkostemp fills in the XXXXXX and creates the file exclusively. If the source cannot be
    // opened, fd is set to -1 and the function returns false before creating anything.
    const int fd = in ? mkostemp(partial.data(), O_CLOEXEC) : -1; // mode 0600
    if (fd < 0) return false;
    char buffer[64 * 1024];
    bool complete = true;
    // read fails on the last short chunk, but gcount still reports the bytes it got, so that tail
    // is written too; the loop ends when gcount is 0.
    while (complete && in.read(buffer, sizeof buffer).gcount() > 0)
        complete = writeAll(fd, buffer, static_cast<size_t>(in.gcount()));
    // close comes first so the descriptor is always closed. The rename is attempted only when
    // every earlier part succeeded, because && short-circuits.
    complete = close(fd) == 0 && complete && !in.bad() && rename(partial.c_str(), to.c_str()) == 0;
    // The partial file is deleted on any failure, including a failed rename.
    if (!complete) unlink(partial.c_str());
    return complete;
}

} // namespace

SupportArchiveBuilder::SupportArchiveBuilder(PackagerInputs inputs, std::string archivePath, std::string description)
    : inputs_(std::move(inputs)), archivePath_(std::move(archivePath)), description_(CutDescription(description)) {}

SupportArchiveBuilder::Outcome SupportArchiveBuilder::fail(std::string why) {
    failure_ = std::move(why);
    // Dropping the work folder deletes whatever was staged and any temporary archive.
    workFolder_.reset();
    return Outcome::Failed;
}

SupportArchiveBuilder::Outcome SupportArchiveBuilder::collectLogs() {
    failure_.clear();
    const std::string name = LastPathComponent(archivePath_);
    // Checked before any folder is made, so a wrong name needs no cleanup.
    const auto base = ArchiveBaseName(name);
    if (!base) return Outcome::WrongExtension;

    const auto tempParent = inputs_.paths.privateTempDir();
    // Without a runtime folder, privateTempDir() made a fresh folder just for this run.
    const bool disposableParent = inputs_.paths.environment().xdgRuntimeDir.empty();
    // Without a temporary parent, no work folder is made and the next check fails.
    if (tempParent) workFolder_ = PrivateWorkFolder::create(*tempParent, disposableParent);
    if (!workFolder_) return fail("cannot create a private staging folder");
    stagingFolder_ = JoinPath(workFolder_->path(), *base);
    const std::string temporaryArchive = JoinPath(workFolder_->path(), name);
    // A folder at the chosen path would block the final rename. This check comes after the work
    // folder exists, which is why fail is used: it removes that folder again.
    if (isFolder(archivePath_)) return fail(archivePath_ + " is a folder");

    // copyFiles' result is not checked; the later steps and the zip run anyway.
    copyFiles();
    // Pointers to member functions, run in this order; cancellation is checked before each one.
    const auto steps = {&SupportArchiveBuilder::collectCmdInfo, &SupportArchiveBuilder::collectReadmeInfo,
                        &SupportArchiveBuilder::collectOSInfo, &SupportArchiveBuilder::collectEnvVariables};
    for (const auto step : steps) {
        if (cancelled_) break;
        (this->*step)();
    }
    // A run cancelled before zipping leaves nothing behind: the work folder is removed and nothing
    // is placed at the chosen path.
    if (cancelled_) {
        workFolder_.reset();
        return Outcome::Cancelled;
    }

    std::string zipError;
    if (!WriteFolderAsZip(stagingFolder_, *base, temporaryArchive, &zipError)) return fail(zipError);
    if (const std::string placeError = placeArchive(temporaryArchive); !placeError.empty()) return fail(placeError);
    workFolder_.reset();
    // A cancel that arrives during zipping or placing still reports Cancelled, even though the
    // archive is already at the chosen path; removeEverything deletes it.
    return cancelled_ ? Outcome::Cancelled : Outcome::Written;
}

std::string SupportArchiveBuilder::placeArchive(const std::string& temporaryArchive) {
    std::error_code ignored;
    // Errors are ignored here; a folder that could not be made shows up as a rename failure below.
    fs::create_directories(FolderOfPath(archivePath_), ignored);
    // rename replaces the destination in one step, but only within one file system; across file
    // systems it fails with EXDEV and copyOver is used instead.
    if (rename(temporaryArchive.c_str(), archivePath_.c_str()) == 0) return std::string();
    if (errno == EXDEV && copyOver(temporaryArchive, archivePath_)) return std::string();
    // The message uses errno from the last failing call, either rename or the step that made
    // copyOver fail.
    return archivePath_ + ": " + std::strerror(errno);
}

void SupportArchiveBuilder::removeEverything() {
    workFolder_.reset();
    removeFileAt(archivePath_);
}

bool SupportArchiveBuilder::copyFiles() {
    std::error_code error;
    // Clears any leftovers so the staging folder starts empty. create_directories then makes the
    // staging folder together with the agent sub-folder.
    fs::remove_all(stagingFolder_, error);
    if (!fs::create_directories(JoinPath(stagingFolder_, kAgentFolderEntry), error)) return false;
    // Copy failures are ignored: an agent file that is missing is simply absent from the archive.
    for (const FileSource& source : AgentFileSources(inputs_.paths)) CopyFileSource(source, stagingFolder_);
    copySystemLogs();
    copyCrashReports();
    return true;
}

void SupportArchiveBuilder::copySystemLogs() {
    const auto journal = JournalSources(inputs_.paths);
    const auto files = SystemLogFileSources(inputs_.paths);
    // Journal and file sources are paired by index. A file beyond the end of the journal list is
    // only copied, and journal sources beyond the file count are never run.
    for (size_t i = 0; i < files.size(); ++i) {
        if (cancelled_) return;
        const auto fromJournal = i < journal.size() ? RunCommand(journal[i]) : std::nullopt;
        // The journal's output is used only if the command exists, exits with 0 and has entries;
        // otherwise the log file's bounded tail is copied instead.
        if (fromJournal && fromJournal->status == 0 && JournalHasEntries(fromJournal->output))
            WriteCommandOutput(journal[i], fromJournal->output, stagingFolder_);
        else
            CopyBoundedFileSource(files[i], stagingFolder_);
    }
}

void SupportArchiveBuilder::copyCrashReports() {
    const std::string apportFolder = ApportCrashFolder(inputs_.paths);
    auto reports = ListCrashReports(apportFolder, CrashReportKind::Apport);
    auto dumps = ListCrashReports(CoredumpFolder(inputs_.paths), CrashReportKind::Coredump);
    reports.insert(reports.end(), dumps.begin(), dumps.end());
    // Both kinds are merged first so that SelectCrashReports chooses across apport reports and
    // core dumps together.
    for (const CrashReport& report : SelectCrashReports(std::move(reports))) {
        if (cancelled_) return;
        // Apport reports are copied in filtered form under the crash report folder entry. A core
        // dump is represented by the output of its summary command, never by the dump itself.
        if (report.kind == CrashReportKind::Apport)
            CopyApportReport(JoinPath(apportFolder, report.name), stagingFolder_,
                             JoinPath(kCrashReportFolderEntry, report.name));
        else
            RunCommandSource(CoredumpSummarySource(inputs_.paths, report.name), stagingFolder_);
    }
}

void SupportArchiveBuilder::collectCmdInfo() {
    for (const CommandSource& source : DiagnosticCommandSources(inputs_.paths)) {
        if (cancelled_) return;
        RunCommandSource(source, stagingFolder_);
    }
}

void SupportArchiveBuilder::collectReadmeInfo() {
    // An empty description produces no Readme.txt.
    if (!description_.empty()) WriteStagingFile(stagingFolder_, "Readme.txt", description_);
}

void SupportArchiveBuilder::collectOSInfo() {
    WriteStagingFile(stagingFolder_, "OSInfo.txt", OSInfoText(inputs_.osInfo));
}

void SupportArchiveBuilder::collectEnvVariables() {
    WriteStagingFile(stagingFolder_, "EnvironmentVariables.txt",
                     EnvironmentVariablesText(inputs_.environmentLines, inputs_.environmentValues));
}
