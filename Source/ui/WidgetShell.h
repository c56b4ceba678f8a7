#pragma once
// The desktop shell: a tray icon with the status menu, the agent window and message
// boxes (a window-modal box on the agent window for a sheet, an application-modal box
// for a free-standing alert). Without a tray host the agent window stays reachable and
// state changes go to a desktop notification.
#include "core/AgentShell.h"

#include <QObject>
#include <QIcon>
#include <QPointer>

#include <map>

class AppMainController;
class QAction;
class QMainWindow;
class QMenu;
class QMessageBox;
class QSystemTrayIcon;
class QLabel;

class WidgetShell : public QObject, public AgentShell {
public:
    explicit WidgetShell(std::string iconFolder);
    ~WidgetShell() override;

    // Wires the menu actions to the controller.
    void bind(AppMainController& controller);

    int loadIcons() override;
    void showStatusItem(const StatusItemView& view) override;
    void showStatusIcon(int icon) override;
    void setAutoPopupChecked(bool checked) override;
    void setWindowTitle(const std::string& title) override;
    void showAgent() override;
    void hideAgent() override;
    bool isAgentVisible() const override;
    void showMessageBox(const MsgBoxRequest& request, std::function<void()> closed) override;
    void closeMessageBox(int id) override;

private:
    QIcon iconAt(int index) const;

    std::string m_IconFolder;
    std::vector<QIcon> m_Icons;
    QMainWindow* m_Window = nullptr;
    QLabel* m_StateLabel = nullptr;
    QMenu* m_Menu = nullptr;
    QAction* m_EntryZero = nullptr;
    QAction* m_AutoPopup = nullptr;
    QSystemTrayIcon* m_Tray = nullptr;
    MenuAction m_EntryAction = MenuAction::None;
    AppMainController* m_Controller = nullptr;
    std::map<int, QPointer<QMessageBox>> m_Boxes;
};
