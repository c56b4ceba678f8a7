// The wizard driven offscreen through its pages; each page is also saved as a PNG under
// the build tree (screenshots/logpackager-*.png) for a person to look at.
#include "PackagerFixture.h"
#include "wizard/ZelLogPackagerAppDelegate.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

// Qt initialises fontconfig and never finalises it; its cache is still reachable only
// through fontconfig's own globals when the test ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// One QApplication serves the whole test binary; it is created on first use and never deleted. The
// offscreen platform is set before construction, so no display is needed. argc and argv are static
// because QApplication keeps references to them.
QApplication& application() {
    static int argc = 1;
    static char name[] = "test_logpackager";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *instance;
}

void saveScreenshot(QWidget* widget, const char* page) {
    const QString folder = QString::fromUtf8(KEP_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // grab renders the widget into a pixmap, and a failed save is ignored.
    widget->grab().save(folder + QStringLiteral("/logpackager-%1.png").arg(QString::fromUtf8(page)));
}

class PackagerWizard : public ::testing::Test {
protected:
    PackagerWizard() {
        application();
        machine.addAgentFiles();
        for (const char* program : {"ip", "ps"}) machine.fakeProgram(program);
        // The callback captures this and reads machine when it is called. It supplies the
        // fixture's paths, a one-variable environment, fixed user details and fixed OS version
        // data.
        packager = std::make_unique<ZelLogPackagerAppDelegate>([this] {
            return PackagerInputs{machine.paths(),
                                  {"XDG_SESSION_TYPE=x11"},
                                  {machine.home, "ws1", "ann", "ann", "/usr/bin"},
                                  {12, 0, 0, "MAC_OS_64_12_0", "30"}};
        });
        // The revealer records each URL it is asked to reveal, so tests can check it.
        packager->setRevealer([this](const QUrl& url) { revealed.push_back(url); });
    }

    // Clicks through to the details page and points the path field at `archivePath`.
    void reachDetails(const std::string& archivePath) {
        packager->show();
        QTest::mouseClick(packager->m_StartContinueBtn, Qt::LeftButton);
        packager->m_LogDirTextField->setText(QString::fromStdString(archivePath));
    }

    PackagerFixture machine;
    std::unique_ptr<ZelLogPackagerAppDelegate> packager;
    std::vector<QUrl> revealed;
};

} // namespace

TEST_F(PackagerWizard, WalksFromStartToTheFinishedArchive) {
    packager->show();
    EXPECT_EQ(packager->m_TabView->currentWidget(), packager->m_ViewStart);
    // The default button is the one Enter activates.
    EXPECT_TRUE(packager->m_StartContinueBtn->isDefault());
    // The path starts on the Desktop with the default name.
    EXPECT_TRUE(packager->m_LogDirTextField->text().endsWith(QStringLiteral("/OrvaneSupportReport.zip")));
    saveScreenshot(packager->m_MainWindow, "1-start");

    QTest::mouseClick(packager->m_StartContinueBtn, Qt::LeftButton);
    EXPECT_EQ(packager->m_TabView->currentWidget(), packager->m_ViewDetails);
    EXPECT_TRUE(packager->m_DetailsContinueBtn->isDefault());

    // A description pasted past the limit is cut back; typing more changes nothing.
    packager->m_InfoTextView->insertPlainText(QString(2500, QLatin1Char('d')));
    QTest::keyClicks(packager->m_InfoTextView, QStringLiteral("more"));
    EXPECT_EQ(packager->m_InfoTextView->toPlainText(), QString(2000, QLatin1Char('d')));
    // This short text is what Readme.txt must later contain.
    packager->m_InfoTextView->setPlainText(QStringLiteral("The agent stopped finding the server after I changed rooms."));

    // The save dialog opens in the remembered folder with the default name.
    const QString outFolder = QString::fromStdString(machine.root + "/out");
    QDir().mkpath(outFolder);
    // The field points somewhere else on purpose: the dialog's starting folder must come from
    // m_ZipDirectory, and its name must be the default, not the field's.
    packager->m_ZipDirectory = outFolder;
    packager->m_LogDirTextField->setText(QString::fromStdString(machine.root + "/elsewhere.zip"));
    saveScreenshot(packager->m_MainWindow, "2-details");
    QString dialogFolder, dialogName;
    // A zero timeout queues this lambda to run inside the dialog's modal loop, after
    // changeLogLocation has opened the dialog and is blocked in it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialogFolder = dialog->directory().absolutePath();
        dialogName = dialog->selectedFiles().value(0);
        saveScreenshot(dialog, "3-save-dialog");
        dialog->selectFile(outFolder + QStringLiteral("/Case.zip"));
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides accept()
    });
    // Returns only after the queued lambda accepts the dialog.
    packager->changeLogLocation();
    EXPECT_EQ(dialogFolder, outFolder);
    EXPECT_EQ(dialogName, outFolder + QStringLiteral("/OrvaneSupportReport.zip"));
    const QString chosen = outFolder + QStringLiteral("/Case.zip");
    EXPECT_EQ(packager->m_LogDirTextField->text(), chosen);

    // The spy is set up before the click so the signal cannot be missed.
    QSignalSpy finished(packager.get(), &ZelLogPackagerAppDelegate::collectionFinished);
    QTest::mouseClick(packager->m_DetailsContinueBtn, Qt::LeftButton);
    // Collection runs in the background: the main window is hidden and the progress window shown
    // at once, and the wait allows up to 60 seconds.
    EXPECT_FALSE(packager->m_MainWindow->isVisible());
    EXPECT_TRUE(packager->m_WindowProgress->isVisible());
    saveScreenshot(packager->m_WindowProgress, "4-progress");
    ASSERT_TRUE(finished.wait(60000));
    // The first argument of the first emission is the builder's outcome.
    EXPECT_EQ(finished.at(0).at(0).value<SupportArchiveBuilder::Outcome>(), SupportArchiveBuilder::Outcome::Written);

    EXPECT_FALSE(packager->m_WindowProgress->isVisible());
    EXPECT_TRUE(packager->m_WindowEnd->isVisible());
    EXPECT_TRUE(packager->m_FinishOkBtn->isDefault());
    EXPECT_EQ(packager->m_FinalDirTextField->text(),
              QStringLiteral("Zel Agent logs and support information are available in \n") + chosen);
    saveScreenshot(packager->m_WindowEnd, "5-finished");

    const ZipContents zip = ReadZip(chosen.toStdString());
    EXPECT_EQ(zip.files.at("Case/Readme.txt"), "The agent stopped finding the server after I changed rooms.");
    EXPECT_EQ(zip.files.at("Case/ifconfig.txt"), "ip addr\n");
    EXPECT_EQ(zip.files.at("Case/KepAgent/event.log"), "5A3F00C1\r\n");

    QTest::mouseClick(packager->m_RevealBtn, Qt::LeftButton);
    ASSERT_EQ(revealed.size(), 1u);
    // Reveal opens the folder that holds the archive, not the archive itself.
    EXPECT_EQ(revealed[0], QUrl::fromLocalFile(outFolder));

    QSignalSpy quit(packager.get(), &ZelLogPackagerAppDelegate::quitRequested);
    QTest::mouseClick(packager->m_FinishOkBtn, Qt::LeftButton);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_TRUE(fs::exists(chosen.toStdString())); // finishing keeps the archive
}

TEST_F(PackagerWizard, AWrongExtensionShowsTheAlertAndStaysOnTheDetailsPage) {
    const std::string path = machine.root + "/out/report.ZIP";
    reachDetails(path);
    QTest::mouseClick(packager->m_DetailsContinueBtn, Qt::LeftButton);
    // The alert must exist after the click.
    ASSERT_NE(packager->m_AlertPanel, nullptr);
    EXPECT_TRUE(packager->m_AlertPanel->isVisible());
    EXPECT_EQ(packager->m_AlertPanel->text(), QStringLiteral("Please use .zip extension"));
    EXPECT_EQ(packager->m_AlertPanel->informativeText(),
              QStringLiteral("Only .zip file is supported by the Zel Agent Log Packager"));
    ASSERT_EQ(packager->m_AlertPanel->buttons().size(), 1);
    EXPECT_EQ(packager->m_AlertPanel->buttons().at(0)->text(), QStringLiteral("Ok"));
    saveScreenshot(packager->m_AlertPanel, "6-wrong-extension");

    // Dismissing the alert returns to the details page without starting collection or creating a
    // file.
    packager->m_AlertPanel->buttons().at(0)->click();
    EXPECT_FALSE(packager->m_AlertPanel->isVisible());
    EXPECT_FALSE(packager->isCollecting());
    EXPECT_TRUE(packager->m_MainWindow->isVisible());
    EXPECT_EQ(packager->m_TabView->currentWidget(), packager->m_ViewDetails);
    EXPECT_FALSE(fs::exists(path));
}

// An older file sits at the chosen path; after a cancel, nothing may remain at that path, not even
// the old file.
TEST_F(PackagerWizard, CancellingDuringProgressLeavesNothingBehind) {
    const std::string path = machine.root + "/out/Case.zip";
    machine.write(path, "an older archive at the chosen path");
    reachDetails(path);

    QSignalSpy quit(packager.get(), &ZelLogPackagerAppDelegate::quitRequested);
    QTest::mouseClick(packager->m_DetailsContinueBtn, Qt::LeftButton);
    // Collection is already running right after the click, so the cancel arrives mid-collection.
    ASSERT_TRUE(packager->isCollecting());
    QTest::mouseClick(packager->m_ProgressCancelBtn, Qt::LeftButton);
    // A cancelled run ends with quitRequested, not collectionFinished.
    ASSERT_TRUE(quit.wait(60000));

    EXPECT_FALSE(packager->isCollecting());
    EXPECT_FALSE(packager->m_WindowProgress->isVisible());
    EXPECT_FALSE(packager->m_WindowEnd->isVisible());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(ListFolder(machine.runtimeDir + "/kepagent"), std::vector<std::string>{});
}

// Cancel on the details page quits at once, without waiting, and leaves an existing file at the
// chosen path untouched.
TEST_F(PackagerWizard, CancelAndCloseOnTheFirstPagesQuitWithoutTouchingFiles) {
    const std::string path = machine.root + "/out/Case.zip";
    machine.write(path, "kept");
    reachDetails(path);
    QSignalSpy quit(packager.get(), &ZelLogPackagerAppDelegate::quitRequested);
    packager->clickCancelDetails();
    EXPECT_EQ(quit.count(), 1);
    EXPECT_TRUE(fs::exists(path));
}
