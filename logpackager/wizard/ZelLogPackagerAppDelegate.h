#pragma once
// The support-report wizard: a start page, a details page (description and where to save
// the archive), a progress window while the archive is built, and a final window with the
// archive's path. The collection runs on a worker thread so that the progress window keeps
// drawing and its Cancel button answers.
#include "collect/PackagerInputs.h"
#include "collect/SupportArchiveBuilder.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QDialog;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QThread;
class QWidget;

class ZelLogPackagerAppDelegate : public QObject {
    Q_OBJECT
public:
    using InputsProvider = std::function<PackagerInputs()>;
    using Revealer = std::function<void(const QUrl&)>;

    // `gatherInputs` supplies the machine's facts when collection starts (tests give fixtures).
    explicit ZelLogPackagerAppDelegate(InputsProvider gatherInputs = GatherLiveInputs, QObject* parent = nullptr);
    ~ZelLogPackagerAppDelegate() override;

    void show();
    // How "show in file manager" opens a folder (QDesktopServices by default).
    void setRevealer(Revealer revealer) { m_Reveal = std::move(revealer); }
    // The path a confirmed save dialog gave: shown in the path field, its folder remembered.
    void applyChosenPath(const QString& path);

    // Actions wired to the controls.
    void startLogPackager();
    void changeLogLocation();
    void collectLogs();
    void ShowLogsLocation();
    void clickCancelStart() { quitLogPackager(false); }
    void clickCancelDetails() { quitLogPackager(false); }
    void clickOkFinish() { quitLogPackager(false); }
    void clickCancelProgress();
    void quitLogPackager(bool cleanup);
    void textDidChange();

    // Window parts, named as the controller knows them (the tests drive them too).
    QWidget* m_MainWindow = nullptr;
    QStackedWidget* m_TabView = nullptr;
    QWidget* m_ViewStart = nullptr;
    QWidget* m_ViewDetails = nullptr;
    QDialog* m_WindowProgress = nullptr;
    QProgressBar* m_ProgressRing = nullptr;
    QPushButton* m_ProgressCancelBtn = nullptr;
    QDialog* m_WindowEnd = nullptr;
    QLabel* m_FinalDirTextField = nullptr;
    QPushButton* m_FinishOkBtn = nullptr;
    QPushButton* m_RevealBtn = nullptr;
    QPlainTextEdit* m_InfoTextView = nullptr;
    QPushButton* m_StartContinueBtn = nullptr;
    QPushButton* m_DetailsContinueBtn = nullptr;
    QPushButton* m_ChooseLocationBtn = nullptr;
    QLineEdit* m_LogDirTextField = nullptr;
    QMessageBox* m_AlertPanel = nullptr;
    QString m_ZipDirectory;

    bool isCollecting() const { return m_Worker != nullptr; }

signals:
    void quitRequested();
    // The collection ended (written, failed or cancelled) and the next window is up.
    void collectionFinished(SupportArchiveBuilder::Outcome outcome);

private:
    void buildWindows();
    void showWrongExtensionAlert();
    void onCollectionFinished();

    InputsProvider m_GatherInputs;
    Revealer m_Reveal;
    std::unique_ptr<SupportArchiveBuilder> m_Builder;
    SupportArchiveBuilder::Outcome m_Outcome = SupportArchiveBuilder::Outcome::Failed;
    QThread* m_Worker = nullptr;
    bool m_QuitWhenCollectionEnds = false;
};
