/*
 * Builds the Qt desktop shell: a main window with a status label, one menu shared by the window's
 * menu bar and the tray icon, and message boxes tracked by request id. Menu actions forward to the
 * controller given by bind and do nothing before it is bound. showStatusItem pushes each status
 * view into the menu entry, label, window icon and tray, with icons taken from numbered PNG files
 * and drawn discs standing in for missing ones.
 */
#include "ui/WidgetShell.h"

#include "core/AppMainController.h"
#include "core/Localized.h"
#include "core/logic/AgentConstants.h"
#include "sys/Paths.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {
QString Text(std::string_view id) { return QString::fromStdString(Localized(id)); }

// A plain coloured disc stands in for an icon file that is not installed.
QIcon FallbackIcon(int index) {
    static const QColor colours[KEP_ICON_COUNT] = {Qt::darkGreen, Qt::gray,  Qt::darkYellow, QColor(230, 120, 0),
                                                   Qt::red,       Qt::gray,  Qt::darkBlue,   Qt::gray,
                                                   Qt::white,     Qt::black, Qt::cyan,       Qt::blue,
                                                   Qt::darkCyan};
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colours[index % KEP_ICON_COUNT]);
    painter.setPen(Qt::black);
    painter.drawEllipse(2, 2, 18, 18);
    return QIcon(pixmap);
}
}  // namespace

WidgetShell::WidgetShell(std::string iconFolder) : m_IconFolder(std::move(iconFolder)) {
    // The window and menu have no Qt parent, so the destructor deletes them; the label belongs to
    // the window and the tray icon to this object.
    m_Window = new QMainWindow;
    m_StateLabel = new QLabel(m_Window);
    m_StateLabel->setAlignment(Qt::AlignCenter);
    m_StateLabel->setMinimumSize(420, 160);
    m_Window->setCentralWidget(m_StateLabel);

    m_Menu = new QMenu;
    m_EntryZero = m_Menu->addAction(Text("ui.menu.login"));
    m_AutoPopup = m_Menu->addAction(Text("ui.menu.autopopup"));
    m_AutoPopup->setCheckable(true);
    m_Menu->addSeparator();
    QAction* quit = m_Menu->addAction(Text("ui.menu.quit"));
    connect(quit, &QAction::triggered, this, [this] {
        if (m_Controller) m_Controller->quitAgent(false);
    });
    connect(m_AutoPopup, &QAction::triggered, this, [this] {
        if (m_Controller) m_Controller->setAutoPopup();
    });
    // The entry's meaning changes with each status view: it opens the log-in or log-out window
    // according to m_EntryAction, and nothing for any other value.
    connect(m_EntryZero, &QAction::triggered, this, [this] {
        if (!m_Controller) return;
        if (m_EntryAction == MenuAction::ShowLogIn) m_Controller->showLogInWindow();
        if (m_EntryAction == MenuAction::ShowLogOut) m_Controller->showLogOutWindow();
    });
    // The same menu also sits in the window's menu bar, so its actions stay reachable without a
    // tray host.
    m_Window->menuBar()->addMenu(m_Menu)->setText(Text("ui.tooltip.status.name"));

    // Without a system tray m_Tray stays null and every later tray update is skipped.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_Tray = new QSystemTrayIcon(this);
        m_Tray->setContextMenu(m_Menu);
        m_Tray->show();
    }
}

WidgetShell::~WidgetShell() {
    delete m_Window;
    delete m_Menu;
}

void WidgetShell::bind(AppMainController& controller) { m_Controller = &controller; }

int WidgetShell::loadIcons() {
    int found = 0;
    m_Icons.clear();
    // One icon per index, so after a load m_Icons holds KEP_ICON_COUNT entries and iconAt can
    // index it directly; the return value counts only the files found.
    for (int i = 0; i < KEP_ICON_COUNT; ++i) {
        // Icon i is the file "i.png" in the icon folder, e.g. "3.png" for index 3.
        const QString file = QString::fromStdString(JoinPath(m_IconFolder, std::to_string(i) + ".png"));
        if (QFile::exists(file)) {
            m_Icons.emplace_back(file);
            ++found;
        } else {
            m_Icons.push_back(FallbackIcon(i));
        }
    }
    return found;
}

QIcon WidgetShell::iconAt(int index) const {
    // Before loadIcons runs, or for an index past the list, a disc is drawn anew on each call.
    if (index >= 0 && static_cast<size_t>(index) < m_Icons.size()) return m_Icons[static_cast<size_t>(index)];
    return FallbackIcon(index);
}

void WidgetShell::showStatusItem(const StatusItemView& view) {
    const QString tooltip = QString::fromStdString(view.tooltip);
    m_EntryZero->setText(QString::fromStdString(view.menuTitle));
    m_EntryZero->setEnabled(view.entryEnabled);
    // Stored so that the entry's trigger handler knows which window to open.
    m_EntryAction = view.action;
    m_StateLabel->setText(tooltip);
    m_Window->setWindowIcon(iconAt(view.icon));
    if (m_Tray) {
        m_Tray->setIcon(iconAt(view.icon));
        m_Tray->setToolTip(tooltip);
    } else if (!m_Window->isVisible()) {
        // No tray host: the window is the only place the agent can be reached.
        m_Window->show();
    }
}

void WidgetShell::showStatusIcon(int icon) {
    if (m_Tray) m_Tray->setIcon(iconAt(icon));
}

void WidgetShell::setAutoPopupChecked(bool checked) { m_AutoPopup->setChecked(checked); }

void WidgetShell::setWindowTitle(const std::string& title) { m_Window->setWindowTitle(QString::fromStdString(title)); }

void WidgetShell::showAgent() {
    m_Window->show();
    m_Window->raise();
    m_Window->activateWindow();
}

void WidgetShell::hideAgent() {
    // QPointer entries become null once a box deletes itself on close, so such stale entries are
    // passed over.
    for (const auto& [id, box] : m_Boxes)
        if (box && box->windowModality() == Qt::WindowModal) return;  // a sheet keeps the window up
    m_Window->hide();
}

bool WidgetShell::isAgentVisible() const { return m_Window->isVisible(); }

void WidgetShell::showMessageBox(const MsgBoxRequest& request, std::function<void()> closed) {
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromStdString(request.subject),
                                QString::fromStdString(request.subject), QMessageBox::NoButton,
                                request.sheet ? m_Window : nullptr);
    box->setInformativeText(QString::fromStdString(request.detail));
    box->setTextFormat(Qt::PlainText);
    box->addButton(Text("ui.button.ok"), QMessageBox::AcceptRole);
    // A sheet is parented to the agent window and window-modal; otherwise the box has no parent
    // and blocks the whole application.
    box->setWindowModality(request.sheet ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box deletes itself on close; its finished handler drops the map entry before running the
    // caller's callback.
    connect(box, &QMessageBox::finished, this, [this, id = request.id, closed = std::move(closed)] {
        m_Boxes.erase(id);
        if (closed) closed();
    });
    m_Boxes[request.id] = box;
    box->show();
    box->raise();
}

void WidgetShell::closeMessageBox(int id) {
    const auto it = m_Boxes.find(id);
    // Closing goes through done, so the finished handler still removes the entry and runs the
    // callback; an unknown id does nothing.
    if (it != m_Boxes.end() && it->second) it->second->done(QMessageBox::Ok);
}
