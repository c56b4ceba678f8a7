// The headless shell's lines and the per-user single-instance lock.
#include "core/HeadlessShell.h"
#include "core/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Flushes pending writes and rewinds before reading, so the whole file written by the shell is
// returned from its start.
std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

// Restarting the search one character past each hit also counts overlapping occurrences.
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(HeadlessShell, PrintsChangesOnlyAndAnswersBoxesThatWaitForAUser) {
    static int argc = 1;
    static char name[] = "test_core";
    static char* argv[] = {name, nullptr};
    // QCoreApplication keeps argc and argv by reference, so both are static. The application is
    // created once, and only if none exists, because processEvents below needs one.
    if (!QCoreApplication::instance()) static QCoreApplication application(argc, argv);

    std::FILE* out = std::tmpfile();
    HeadlessShell shell("/nonexistent", out);
    const StatusItemView view{2, "KEP Agent [ Ready ]", "Log In", true, MenuAction::ShowLogIn};
    // The repeat of the same view right after the first must not print a second line.
    shell.showStatusItem(view);
    shell.showStatusItem(view);
    shell.showStatusIcon(8);
    shell.showStatusItem(view);

    bool closed = false;
    shell.showAgent();
    shell.showMessageBox({1, "Subject \"x\"", "Detail", "MANUAL-CLOSE", true, std::nullopt}, [&] { closed = true; });
    shell.hideAgent();  // a sheet keeps the window up
    EXPECT_TRUE(shell.isAgentVisible());
    // Pumps events for up to one second so the shell can answer the box and run the close
    // callback.
    QElapsedTimer clock;
    clock.start();
    while (!closed && clock.elapsed() < 1000) QCoreApplication::processEvents();
    EXPECT_TRUE(closed);
    shell.hideAgent();
    EXPECT_FALSE(shell.isAgentVisible());

    const std::string text = Contents(out);
    EXPECT_EQ(Count(text, "status icon=2 tooltip=\"KEP Agent [ Ready ]\" entry=\"Log In\" enabled=yes action=login"), 2U)
        << text;  // once, and again after the blinking frame
    EXPECT_EQ(Count(text, "icon 8"), 1U);
    EXPECT_NE(text.find("msgbox #1 sheet \"Subject \\\"x\\\"\" \"Detail\" tag=MANUAL-CLOSE auto-close=none"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("msgbox #1 closed"), std::string::npos);
    std::fclose(out);
}

TEST(SingleInstance, SecondLockOfTheSameUserIsRefusedUntilTheFirstGoes) {
    // A per-process directory keeps concurrent runs apart; leftovers from an earlier run are
    // removed first.
    const fs::path root = fs::temp_directory_path() / ("kep-instance-" + std::to_string(getpid()));
    fs::remove_all(root);
    const Paths paths(PathEnvironment{"/x/bin/kepagent", (root / "home").string(), "", (root / "run").string(), ""});
    fs::create_directories(root / "run");
    {
        // Leaving this block destroys both locks, which must release the file so that the lock
        // taken below succeeds.
        SingleInstanceLock first(paths);
        ASSERT_TRUE(first.acquire());
        // The lock lives under the run directory given in the path environment.
        EXPECT_EQ(first.path(), (root / "run/kepagent/kepagent.lock").string());
        SingleInstanceLock second(paths);
        EXPECT_FALSE(second.acquire());
    }
    SingleInstanceLock again(paths);
    EXPECT_TRUE(again.acquire());
    fs::remove_all(root);
}
}  // namespace
