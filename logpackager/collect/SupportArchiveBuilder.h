#pragma once
// Builds the support archive at a chosen path: fills a private staging folder with the
// agent's files, system logs, crash reports, command outputs and the packager's own
// texts, zips it and puts the zip at the chosen path. Shared by the wizard and --cli.
#include "collect/PackagerInputs.h"
#include "collect/PrivateWorkFolder.h"

#include <atomic>
#include <optional>
#include <string>

class SupportArchiveBuilder {
public:
    enum class Outcome { Written, WrongExtension, Cancelled, Failed };

    // `description` is cut to its first 2,000 characters.
    SupportArchiveBuilder(PackagerInputs inputs, std::string archivePath, std::string description);

    // The whole collection, blocking. Safe to run on a worker thread while another
    // thread calls cancel().
    Outcome collectLogs();

    // Asks a running collectLogs() to stop after its current step.
    void cancel() { cancelled_ = true; }

    // The cleanup of a cancelled run: the staging folder, the temporary archive and the
    // archive at the chosen path, whichever exist. Never while collectLogs() runs.
    void removeEverything();

    const std::string& archivePath() const { return archivePath_; }
    const std::string& description() const { return description_; }
    // Why the last run failed (empty unless Failed).
    const std::string& failure() const { return failure_; }

    // The collection steps, in their order; each writes into the staging folder.
    bool copyFiles();
    void collectCmdInfo();
    void collectReadmeInfo();
    void collectOSInfo();
    void collectEnvVariables();

private:
    Outcome fail(std::string why);
    void copySystemLogs();
    void copyCrashReports();
    // Moves the finished zip to the chosen path; the reason when that fails.
    std::string placeArchive(const std::string& temporaryArchive);

    PackagerInputs inputs_;
    std::string archivePath_;
    std::string description_;
    std::string stagingFolder_;
    std::optional<PrivateWorkFolder> workFolder_;
    std::string failure_;
    std::atomic<bool> cancelled_{false};
};
