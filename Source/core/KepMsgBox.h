#pragma once
// The one way to show a message: a sheet on the agent window or a free-standing alert,
// optionally closing itself after some seconds, closable from any thread through the
// mark-close and force-close notifications, reporting its close tag when it ends. The
// class operations may be called from any thread; the showing runs on the main thread.
#include <functional>
#include <string>

class AgentShell;
class QObject;

class KepMsgBox {
public:
    // Binds the boxes to the shell; `mainContext` lives on the main thread and
    // `sheetDidEnd` receives each close tag ("AutoCloseSheetNotification") there.
    static void bind(AgentShell* shell, QObject* mainContext, std::function<void(const std::string&)> sheetDidEnd);
    static void unbind();

    static void showDialogWithSubject(const std::string& subject, const std::string& detail, const std::string& tag);
    static void showAutoCloseDialogWithSubject(const std::string& subject, const std::string& detail, int seconds);
    static void showAutoCloseDialogWithSubjectAndNotify(const std::string& subject, const std::string& detail,
                                                        const std::string& tag, int seconds);
    // Sheets attach to the agent window.
    static void showSheetWithSubject(const std::string& subject, const std::string& detail, const std::string& tag);
    static void showAutoCloseSheetWithSubject(const std::string& subject, const std::string& detail, int seconds);
    static void showAutoCloseSheetWithSubjectAndNotify(const std::string& subject, const std::string& detail,
                                                       const std::string& tag, int seconds);

    // "MsgBoxMarkCloseNotification": every open box is marked (or unmarked).
    static void postMarkCloseNotification(bool mark);
    // "MsgBoxForceCloseNotification": marked boxes close; with true every open box closes.
    static void postForceCloseNotification(bool closeAll);

    // Boxes on screen now (for tests).
    static int openBoxCount();
};
