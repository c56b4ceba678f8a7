// The layout of the wizard's windows; the behaviour is in ZelLogPackagerAppDelegate.cpp.
#include "wizard/ZelLogPackagerAppDelegate.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const char* const kWindowTitle = "KepAgent Log Packager";

QLabel* wrappedLabel(const QString& text, QWidget* parent) {
    // Passing the page as parent makes the page own the label.
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// A row of buttons pushed to the right edge.
QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    // Buttons appear from left to right in the order given.
    for (QPushButton* button : buttons) row->addWidget(button);
    return row;
}

} // namespace

// Builds every widget once. The main window holds a QStackedWidget with the start and details
// pages, while the progress and final windows are separate dialogs. Signals are connected only at
// the end, after every widget they refer to exists.
void ZelLogPackagerAppDelegate::buildWindows() {
    m_MainWindow = new QWidget;
    m_MainWindow->setWindowTitle(QString::fromUtf8(kWindowTitle));
    m_MainWindow->resize(560, 400);
    // The stack shows one page at a time, indexed in addWidget order: start is 0 and details is 1.
    m_TabView = new QStackedWidget(m_MainWindow);
    auto* mainLayout = new QVBoxLayout(m_MainWindow);
    mainLayout->addWidget(m_TabView);

    // Start page.
    m_ViewStart = new QWidget;
    // m_ViewStart has no parent yet; addWidget on the stack below makes the stack its owner.
    auto* startLayout = new QVBoxLayout(m_ViewStart);
    auto* startTitle = new QLabel(tr("<h3>KepAgent support report</h3>"), m_ViewStart);
    startLayout->addWidget(startTitle);
    startLayout->addWidget(wrappedLabel(
        tr("This assistant gathers the agent's logs and settings, recent crash reports, system logs and "
           "network and process information into one zip archive that you can send to your support team.\n\n"
           "The agent's event logs stay enciphered. Nothing is sent anywhere: you decide what to do with "
           "the archive."),
        m_ViewStart));
    startLayout->addStretch();
    auto* startCancel = new QPushButton(tr("Cancel"), m_ViewStart);
    // Continue on the start page goes to startLogPackager; the details page's Continue starts the
    // collection.
    m_StartContinueBtn = new QPushButton(tr("Continue"), m_ViewStart);
    startLayout->addLayout(buttonRow({startCancel, m_StartContinueBtn}));
    m_TabView->addWidget(m_ViewStart);

    // Details page.
    m_ViewDetails = new QWidget;
    auto* detailsLayout = new QVBoxLayout(m_ViewDetails);
    detailsLayout->addWidget(
        wrappedLabel(tr("Describe the problem: what you did, what you expected and what happened "
                        "(at most 2,000 characters)."),
                     m_ViewDetails));
    m_InfoTextView = new QPlainTextEdit(m_ViewDetails);
    m_InfoTextView->setTabChangesFocus(true);
    // Stretch factor 1 gives the description box all the spare height.
    detailsLayout->addWidget(m_InfoTextView, 1);
    detailsLayout->addWidget(new QLabel(tr("Save the archive as:"), m_ViewDetails));
    auto* locationRow = new QHBoxLayout;
    m_LogDirTextField = new QLineEdit(m_ViewDetails);
    m_ChooseLocationBtn = new QPushButton(tr("Choose…"), m_ViewDetails);
    // The path field takes the spare width while the button keeps its natural size.
    locationRow->addWidget(m_LogDirTextField, 1);
    locationRow->addWidget(m_ChooseLocationBtn);
    detailsLayout->addLayout(locationRow);
    auto* detailsCancel = new QPushButton(tr("Cancel"), m_ViewDetails);
    m_DetailsContinueBtn = new QPushButton(tr("Continue"), m_ViewDetails);
    detailsLayout->addLayout(buttonRow({detailsCancel, m_DetailsContinueBtn}));
    m_TabView->addWidget(m_ViewDetails);

    // Progress window.
    m_WindowProgress = new QDialog;
    m_WindowProgress->setWindowTitle(QString::fromUtf8(kWindowTitle));
    auto* progressLayout = new QVBoxLayout(m_WindowProgress);
    progressLayout->addWidget(new QLabel(tr("Collecting logs and support information…"), m_WindowProgress));
    m_ProgressRing = new QProgressBar(m_WindowProgress);
    m_ProgressRing->setRange(0, 0); // busy: the steps have no meaningful percentage
    m_ProgressRing->setTextVisible(false);
    progressLayout->addWidget(m_ProgressRing);
    m_ProgressCancelBtn = new QPushButton(tr("Cancel"), m_WindowProgress);
    progressLayout->addLayout(buttonRow({m_ProgressCancelBtn}));
    m_WindowProgress->resize(420, 120);

    // Final window.
    m_WindowEnd = new QDialog;
    m_WindowEnd->setWindowTitle(QString::fromUtf8(kWindowTitle));
    auto* endLayout = new QVBoxLayout(m_WindowEnd);
    m_FinalDirTextField = wrappedLabel(QString(), m_WindowEnd);
    // Selectable, so the user can copy the archive's path.
    m_FinalDirTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    endLayout->addWidget(m_FinalDirTextField);
    endLayout->addStretch();
    m_RevealBtn = new QPushButton(tr("Show in File Manager"), m_WindowEnd);
    m_FinishOkBtn = new QPushButton(tr("OK"), m_WindowEnd);
    endLayout->addLayout(buttonRow({m_RevealBtn, m_FinishOkBtn}));
    m_WindowEnd->resize(480, 150);

    connect(startCancel, &QPushButton::clicked, this, &ZelLogPackagerAppDelegate::clickCancelStart);
    connect(m_StartContinueBtn, &QPushButton::clicked, this, &ZelLogPackagerAppDelegate::startLogPackager);
    connect(detailsCancel, &QPushButton::clicked, this, &ZelLogPackagerAppDelegate::clickCancelDetails);
    connect(m_DetailsContinueBtn, &QPushButton::clicked, this, &ZelLogPackagerAppDelegate::collectLogs);
    connect(m_ChooseLocationBtn, &QPushButton::clicked, this, &ZelLogPackagerAppDelegate::changeLogLocation);
    connect(m_InfoTextView, &QPlainTextEdit::textChanged, this, &ZelLogPackagerAppDelegate::textDidChange);
    connect(m_ProgressCancelBtn, &QPushButton::clicked, this, &ZelLogPackagerAppDelegate::clickCancelProgress);
    connect(m_RevealBtn, &QPushButton::clicked, this, &ZelLogPackagerAppDelegate::ShowLogsLocation);
    connect(m_FinishOkBtn, &QPushButton::clicked, this, &ZelLogPackagerAppDelegate::clickOkFinish);
    // Closing a window by its title bar means the same as its cancel or OK button.
    connect(m_WindowProgress, &QDialog::rejected, this, &ZelLogPackagerAppDelegate::clickCancelProgress);
    // Escape also rejects a QDialog, so pressing it in the final window acts like OK, and in the
    // progress window like Cancel.
    connect(m_WindowEnd, &QDialog::rejected, this, &ZelLogPackagerAppDelegate::clickOkFinish);
}
