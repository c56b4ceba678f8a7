// The controller on the main thread, without its workers: settings from real store files,
// the state and its presentation through a recording shell, warnings, message boxes and
// the reactions to their close tags.
#include "ControllerFixture.h"
#include "core/AppMainController.h"
#include "core/KepMsgBox.h"
#include "core/Localized.h"
#include "core/logic/AgentConstants.h"
#include "store/KepLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Keeps every call the controller makes on its shell, so tests can assert on the last view, the
// icons, the title and the message boxes.
class RecordingShell : public AgentShell {
public:
    int loadIcons() override { return 13; }
    void showStatusItem(const StatusItemView& view) override { views.push_back(view); }
    void showStatusIcon(int icon) override { icons.push_back(icon); }
    void setAutoPopupChecked(bool checked) override { autoPopup = checked; }
    void setWindowTitle(const std::string& text) override { title = text; }
    void showAgent() override { visible = true; }
    void hideAgent() override { visible = false; }
    bool isAgentVisible() const override { return visible; }
    // The close callback is stored under the box id, so closeMessageBox can run it later, as a
    // real dialog would when dismissed.
    void showMessageBox(const MsgBoxRequest& request, std::function<void()> closed) override {
        boxes.push_back(request);
        open[request.id] = std::move(closed);
    }
    // An unknown or already closed id is ignored. The callback is moved out and its entry erased
    // before it runs, so a callback that opens or closes boxes cannot reach the same entry again.
    void closeMessageBox(int id) override {
        const auto it = open.find(id);
        if (it == open.end()) return;
        auto closed = std::move(it->second);
        open.erase(it);
        closedIds.push_back(id);
        closed();
    }

    std::vector<StatusItemView> views;
    std::vector<int> icons;
    std::vector<MsgBoxRequest> boxes;
    std::map<int, std::function<void()>> open;
    std::vector<int> closedIds;
    bool autoPopup = false;
    bool visible = false;
    std::string title;
};

// Pumps the Qt event loop for the given time so posted notifications and timers fire on this
// thread, since the controller here runs without worker threads.
void Spin(int milliseconds = 50) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of the statement, which flushes the file before
    // the controller reads it.
    std::ofstream(path) << text;
}

std::string Plist(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries + "</dict></plist>\n";
}

class ControllerTest : public ControllerFixture {
protected:
    // Every test in this suite starts the controller against the recording shell, so the shell's
    // vectors hold everything shown since init.
    AppMainController& start() { return startController(shell); }

    RecordingShell shell;
};

TEST_F(ControllerTest, PairLookupAndServerSettingsFromTheStoreFiles) {
    WriteFile(root / "prefix/share/kepagent/setting.plist",
              Plist("<key>VlanDetectInterval</key><string></string><key>PingArp</key><string>7</string>"
                    "<key>ModeFlags</key><string>1</string>"));
    WriteFile(userFolder() / "setting.xml",
              "<KepAgent><VlanDetectInterval>0</VlanDetectInterval><HttpDiscoveryTimeout>0</HttpDiscoveryTimeout>"
              "</KepAgent>");
    WriteFile(userFolder() / "preference.plist",
              Plist("<key>VlanDetectInterval</key><string>12</string><key>RetryDetection</key><string>-1</string>"
                    "<key>AutoPopup</key><string>No</string>"));
    // Three stores are written: the installed setting.plist under the prefix, and setting.xml and
    // preference.plist in the user folder.
    AppMainController& agent = start();

    // The installed store's empty value falls back to the local one.
    EXPECT_EQ(agent.getProfilePropertyValueFromKey("VlanDetectInterval", false), "12");
    EXPECT_EQ(agent.getProfilePropertyValueFromKey("VlanDetectInterval", true), "0");
    EXPECT_EQ(agent.getProfilePropertyValueFromKey("Missing", true), std::nullopt);

    // The expected values are 12, 3, 2 and 5, even though the files hold RetryDetection -1 and
    // PingArp 7.
    agent.loadServerSettings(false);
    EXPECT_EQ(agent.vlanDetectInterval(), 12);
    EXPECT_EQ(agent.vlanDetectRetries(), 3);
    EXPECT_EQ(agent.vlanPingArp(), 2);
    EXPECT_EQ(agent.httpDiscoveryTimeout(), 5);

    agent.loadServerSettings(true);  // interval 0: the three keys after it keep their defaults
    EXPECT_EQ(agent.vlanDetectInterval(), 0);
    EXPECT_EQ(agent.vlanPingArp(), 2);
    // With true, the timeout keeps a default of 3600 rather than the 5 seen with false, because
    // the interval of 0 stops the keys after it from loading.
    EXPECT_EQ(agent.httpDiscoveryTimeout(), 3600);

    EXPECT_FALSE(shell.autoPopup);  // "No" in preference.plist
}

TEST_F(ControllerTest, AutoPopupToggleIsStoredAtOnce) {
    AppMainController& agent = start();
    EXPECT_TRUE(shell.autoPopup);  // missing key: on
    agent.setAutoPopup();
    EXPECT_FALSE(shell.autoPopup);
    std::ifstream stored(userFolder() / "preference.plist");
    const std::string text((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<key>AutoPopup</key>"), std::string::npos) << text;
    // The value is written in lower case, while the previous test reads the capitalised "No".
    EXPECT_NE(text.find("<string>no</string>"), std::string::npos) << text;
}

TEST_F(ControllerTest, StartShowsUnknownStateAndTitle) {
    start();
    ASSERT_FALSE(shell.views.empty());
    // Before any answer, the controller shows icon 1, the no-server tooltip and a disabled entry,
    // and the title comes from the English catalogue.
    EXPECT_EQ(shell.views.back().icon, 1);
    EXPECT_EQ(shell.views.back().tooltip, "KEP Agent [ No server found ]");
    EXPECT_EQ(shell.views.back().menuTitle, "Log In");
    EXPECT_FALSE(shell.views.back().entryEnabled);
    EXPECT_EQ(shell.title, "Orvane Zel Agent Ver.4.9.5.3");
}

TEST_F(ControllerTest, WarningShowsUntilItEndsThenUnknownNotThePreviousState) {
    AppMainController& agent = start();
    agent.setGardDomainName("gard.example");
    agent.setCurrAgentState(KEP_APP_STATE_FAIL_OPEN);
    EXPECT_EQ(shell.views.back().tooltip, "KEP Agent [ Network open (server unavailable) ]");

    agent.startWarningIconNotificationFor("warn.failNameResolution", "warn.failNameResolutionInfo", 0);
    EXPECT_EQ(agent.currAgentState(), KEP_APP_STATE_WARNING);
    EXPECT_EQ(shell.views.back().icon, 4);
    EXPECT_EQ(shell.views.back().tooltip,
              "KEP Agent Error: The enforcement server's name could not be resolved or reached.");
    EXPECT_FALSE(shell.views.back().entryEnabled);

    agent.stopWarningIconNotification();
    // Ending a warning falls back to UNKNOWN, not to the FAIL_OPEN state that was showing before
    // it.
    EXPECT_EQ(agent.currAgentState(), KEP_APP_STATE_UNKNOWN);
    EXPECT_EQ(shell.views.back().icon, 1);
}

TEST_F(ControllerTest, UnknownStateValueChangesNothing) {
    AppMainController& agent = start();
    const size_t shown = shell.views.size();
    // 7 is not a state the controller presents, so no view is pushed.
    agent.setCurrAgentState(7);
    EXPECT_EQ(shell.views.size(), shown);
}

TEST_F(ControllerTest, MessageBoxesMarkForceCloseAndTheirTags) {
    AppMainController& agent = start();
    agent.setGardDomainName("gard.example");
    agent.startWarningIconNotificationFor("error.noProvider", "error.noProvider", 0);

    KepMsgBox::showAutoCloseDialogWithSubjectAndNotify("one", "first", "MANUAL-CLOSE", 100);
    KepMsgBox::showAutoCloseDialogWithSubjectAndNotify("two", "second", "CUSTOM", 100);
    Spin();
    ASSERT_EQ(shell.boxes.size(), 2U);
    // Only the two boxes already open get the mark, and the third one opens after it.
    KepMsgBox::postMarkCloseNotification(true);
    KepMsgBox::showAutoCloseDialogWithSubjectAndNotify("three", "third", "CUSTOM", 100);
    Spin();
    KepMsgBox::postForceCloseNotification(false);  // only the marked boxes
    Spin();
    EXPECT_EQ(shell.closedIds, (std::vector<int>{shell.boxes[0].id, shell.boxes[1].id}));
    EXPECT_EQ(KepMsgBox::openBoxCount(), 1);
    // "MANUAL-CLOSE" cleared the warning flag: a refresh no longer shows the warning, and
    // the warning state itself has no presentation of its own until the next answer.
    const size_t shown = shell.views.size();
    agent.setMenuItemIconFromCurrentAgentState();
    EXPECT_EQ(shell.views.size(), shown);

    // With true, force close also takes the unmarked third box.
    KepMsgBox::postForceCloseNotification(true);
    Spin();
    EXPECT_EQ(KepMsgBox::openBoxCount(), 0);
}

TEST_F(ControllerTest, AutoCloseSheetClosesAfterOneSecondForZeroAndHidesTheWindow) {
    start();
    shell.visible = false;
    // A timeout of 0 becomes one second. The first spin stays under that, and the second pushes
    // past it.
    KepMsgBox::showAutoCloseSheetWithSubject("subject", "detail", 0);
    Spin(200);
    ASSERT_EQ(shell.boxes.size(), 1U);
    EXPECT_EQ(shell.boxes[0].autoCloseSeconds, 1);
    EXPECT_TRUE(shell.visible);  // a sheet brings its window up
    EXPECT_TRUE(shell.closedIds.empty());
    Spin(1300);
    EXPECT_EQ(shell.closedIds.size(), 1U);
    EXPECT_FALSE(shell.visible);  // "AUTO-CLOSE" hides the window (no login view showing)
}

TEST_F(ControllerTest, NewSheetEndsTheSheetAlreadyThere) {
    start();
    KepMsgBox::showSheetWithSubject("first", "a", "MANUAL-CLOSE");
    Spin();
    // Opening a second sheet closes the first through its callback, and leaves only the new one
    // open.
    KepMsgBox::showSheetWithSubject("second", "b", "MANUAL-CLOSE-SERVER-ERROR");
    Spin();
    ASSERT_EQ(shell.boxes.size(), 2U);
    EXPECT_EQ(shell.closedIds, std::vector<int>{shell.boxes[0].id});
    EXPECT_EQ(shell.open.count(shell.boxes[1].id), 1U);
}
}  // namespace
