/*
 * Drives the support-report wizard's windows. The constructor builds them and fills the save path
 * with the default, startLogPackager moves from the start page to the details page, and
 * collectLogs checks the typed path, swaps the main window for the progress dialog and runs the
 * builder's collectLogs on a QThread. A non-null m_Worker marks a running collection. When the
 * worker finishes, onCollectionFinished runs on this object's thread and shows the end window, or
 * cleans up and quits if Cancel was pressed meanwhile. Cancel and destruction both stop the
 * builder and then either react to the worker's end or wait for it.
 */
#include "wizard/ZelLogPackagerAppDelegate.h"

#include "archive/ArchiveName.h"
#include "archive/ReportTexts.h"
#include "wizard/DefaultArchiveLocation.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextCursor>
#include <QThread>

namespace {

// Builds the QString from the view's bytes as UTF-8 with an explicit length, so the view need not
// be null-terminated.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

// The default revealer opens the folder URL through the desktop services, and setRevealer can
// replace it. The widget fields start null in the header, so buildWindows has to run before the
// lines below touch them.
ZelLogPackagerAppDelegate::ZelLogPackagerAppDelegate(InputsProvider gatherInputs, QObject* parent)
    : QObject(parent), m_GatherInputs(std::move(gatherInputs)),
      m_Reveal([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    buildWindows();
    // The save dialog opens in this folder until applyChosenPath replaces it with the chosen
    // file's folder.
    m_ZipDirectory = DefaultArchiveFolder();
    m_LogDirTextField->setText(DefaultArchivePath());
    m_StartContinueBtn->setDefault(true);
}

ZelLogPackagerAppDelegate::~ZelLogPackagerAppDelegate() {
    if (m_Worker) {
        // The window is going away mid-collection: stop, wait, and leave nothing behind.
        m_Builder->cancel();
        // wait blocks until the worker's lambda has returned, so the builder is no longer in use
        // when its output is removed and m_Builder is destroyed with the members.
        m_Worker->wait();
        m_Builder->removeEverything();
    }
    // The three top-level windows are deleted by hand; m_AlertPanel has m_MainWindow as its parent
    // and goes with it.
    delete m_MainWindow;
    delete m_WindowProgress;
    delete m_WindowEnd;
}

void ZelLogPackagerAppDelegate::show() {
    m_TabView->setCurrentWidget(m_ViewStart);
    m_MainWindow->show();
}

void ZelLogPackagerAppDelegate::startLogPackager() {
    m_TabView->setCurrentWidget(m_ViewDetails);
    m_DetailsContinueBtn->setDefault(true);
    m_InfoTextView->setFocus();
}

// Example: "/home/u/Desktop/report.zip" is shown as typed, and "/home/u/Desktop" is remembered for
// the next dialog.
void ZelLogPackagerAppDelegate::applyChosenPath(const QString& path) {
    m_LogDirTextField->setText(path);
    m_ZipDirectory = QFileInfo(path).absolutePath();
}

void ZelLogPackagerAppDelegate::changeLogLocation() {
    QFileDialog dialog(m_MainWindow, tr("Save the support archive"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, tr("Choose"));
    dialog.setNameFilter(tr("Zip archives (*.zip)"));
    dialog.setDirectory(m_ZipDirectory);
    dialog.selectFile(qText(kDefaultArchiveFileName));
    // A cancelled dialog or an empty selection changes nothing; only the first selected file is
    // used.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        applyChosenPath(dialog.selectedFiles().constFirst());
}

void ZelLogPackagerAppDelegate::showWrongExtensionAlert() {
    // The alert is built once and reused. open() shows it window-modal without blocking, so
    // collectLogs returns while it is up.
    if (!m_AlertPanel) {
        m_AlertPanel = new QMessageBox(m_MainWindow);
        m_AlertPanel->setWindowModality(Qt::WindowModal);
        m_AlertPanel->setText(qText(kWrongExtensionMessage));
        m_AlertPanel->setInformativeText(qText(kWrongExtensionInformation));
        m_AlertPanel->addButton(qText(kWrongExtensionButton), QMessageBox::AcceptRole);
        const QIcon appIcon = QApplication::windowIcon();
        if (appIcon.isNull())
            m_AlertPanel->setIcon(QMessageBox::Warning);
        else
            m_AlertPanel->setIconPixmap(appIcon.pixmap(64, 64));
    }
    m_AlertPanel->open();
}

void ZelLogPackagerAppDelegate::collectLogs() {
    // A second call while a worker exists is ignored.
    if (m_Worker) return;
    const QString typed = m_LogDirTextField->text().trimmed();
    // The text is trimmed and made absolute against the current directory; an empty field stays
    // empty and still goes through the name check.
    const QString path = typed.isEmpty() ? typed : QFileInfo(typed).absoluteFilePath();
    if (!ArchiveBaseName(LastPathComponent(path.toStdString()))) {
        showWrongExtensionAlert();
        return;
    }
    m_MainWindow->hide();
    m_WindowProgress->show();

    // The inputs and the description are read here on the GUI thread, so the worker touches no
    // widget. The raw builder pointer stays valid because m_Builder is replaced only by a later
    // collectLogs, which returns early while m_Worker is set.
    m_Builder = std::make_unique<SupportArchiveBuilder>(m_GatherInputs(), path.toStdString(),
                                                        m_InfoTextView->toPlainText().toStdString());
    SupportArchiveBuilder* builder = m_Builder.get();
    // The worker writes m_Outcome, and onCollectionFinished reads it only after finished, which
    // follows the lambda's return.
    m_Worker = QThread::create([this, builder] { m_Outcome = builder->collectLogs(); });
    connect(m_Worker, &QThread::finished, this, &ZelLogPackagerAppDelegate::onCollectionFinished);
    m_Worker->start();
}

void ZelLogPackagerAppDelegate::onCollectionFinished() {
    // The thread object is deleted with deleteLater rather than delete, since this slot is
    // answering that thread's own finished signal.
    m_Worker->deleteLater();
    m_Worker = nullptr;
    // After a cancel the end window is skipped. collectionFinished reports Cancelled whatever the
    // builder returned, and quitLogPackager(true) removes its output.
    if (m_QuitWhenCollectionEnds) {
        emit collectionFinished(SupportArchiveBuilder::Outcome::Cancelled);
        quitLogPackager(true);
        return;
    }
    m_WindowProgress->hide();
    const QString path = QString::fromStdString(m_Builder->archivePath());
    if (m_Outcome == SupportArchiveBuilder::Outcome::Written) {
        m_FinalDirTextField->setText(QString::fromStdString(ArchiveReadyText(m_Builder->archivePath())));
        m_RevealBtn->setEnabled(true);
    } else {
        // A failed archive is said so: a "ready" text over a missing file would send the
        // user looking for nothing.
        m_FinalDirTextField->setText(tr("The support archive could not be written to\n%1\n(%2)")
                                         .arg(path, QString::fromStdString(m_Builder->failure())));
        m_RevealBtn->setEnabled(false);
    }
    m_WindowEnd->show();
    m_FinishOkBtn->setDefault(true);
    m_FinishOkBtn->setFocus();
    emit collectionFinished(m_Outcome);
}

void ZelLogPackagerAppDelegate::ShowLogsLocation() {
    // Opens the folder holding the archive, not the archive itself. Does nothing before a
    // collection has created a builder.
    if (!m_Builder) return;
    m_Reveal(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(m_Builder->archivePath())).absolutePath()));
}

void ZelLogPackagerAppDelegate::clickCancelProgress() {
    if (m_Worker) {
        // The running step finishes first; the cleanup follows when the worker is done.
        m_QuitWhenCollectionEnds = true;
        m_ProgressCancelBtn->setEnabled(false);
        m_Builder->cancel();
        return;
    }
    // With no worker running, the cleanup and the quit happen at once.
    quitLogPackager(true);
}

void ZelLogPackagerAppDelegate::quitLogPackager(bool cleanup) {
    // cleanup is true only on the progress-cancel paths; the other buttons quit without removing
    // anything.
    if (cleanup) {
        if (m_Builder) m_Builder->removeEverything();
        m_WindowProgress->hide();
    }
    emit quitRequested();
}

void ZelLogPackagerAppDelegate::textDidChange() {
    const std::string text = m_InfoTextView->toPlainText().toStdString();
    const std::string cut = CutDescription(text);
    // A result of the same size is taken as nothing cut. When something was cut, the blocker keeps
    // setPlainText from raising textChanged and re-entering, and the cursor is put back at the
    // end, where typing continues.
    if (cut.size() == text.size()) return;
    const QSignalBlocker noRecursion(m_InfoTextView);
    m_InfoTextView->setPlainText(QString::fromStdString(cut));
    m_InfoTextView->moveCursor(QTextCursor::End);
}
