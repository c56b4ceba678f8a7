/*
 * Keeps one process-wide table of message boxes, keyed by increasing ids and guarded by a mutex. A
 * Show call registers a request from any thread and queues ShowOnMainThread to the bound main
 * context. That step ends any sheet already open when a new sheet comes, raises the agent window
 * for sheets, marks the box opened, arms its auto-close timer and hands the request to the shell
 * with a close callback. The callback runs NotifyParentWindow, which removes the entry and passes
 * the close tag to sheetDidEnd. bind must come first, or nothing is shown; unbind drops every
 * entry.
 */
#include "core/KepMsgBox.h"

#include "core/AgentShell.h"
#include "core/WorkerThread.h"
#include "core/logic/AgentConstants.h"
#include "store/KepLog.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>
#include <mutex>

namespace {
// opened becomes true only on the main thread after the box has been handed towards the shell.
// markClose is set by postMarkCloseNotification, and timer exists only for auto-closing boxes.
struct Box {
    MsgBoxRequest request;
    bool opened = false;
    bool markClose = false;
    std::unique_ptr<QTimer> timer;  // main thread only
};

// The boxes that exist, shared by every thread that shows or closes one. Showing and
// closing run on the main thread; the flags are read under the lock from any thread.
struct MsgBoxCenter {
    std::mutex lock;
    AgentShell* shell = nullptr;
    QPointer<QObject> mainContext;
    std::function<void(const std::string&)> sheetDidEnd;
    std::map<int, Box> boxes;
    // Ids start at 1 and only grow, so a closed box's id is never reused.
    int nextId = 1;
};

// A function-local static is initialised on first use, and that initialisation is thread-safe in
// C++11.
MsgBoxCenter& Center() {
    static MsgBoxCenter center;
    return center;
}

void NotifyParentWindow(int id);

// performAutoCloseMsgBox: the box goes as if its button had been pressed.
void PerformAutoClose(int id) {
    // Ignores boxes that are gone or not yet opened. The shell is called after the lock is
    // released because its close callback enters NotifyParentWindow, which takes the same
    // non-recursive mutex.
    MsgBoxCenter& center = Center();
    AgentShell* shell = nullptr;
    {
        std::lock_guard guard(center.lock);
        const auto it = center.boxes.find(id);
        if (it == center.boxes.end() || !it->second.opened) return;
        shell = center.shell;
        if (it->second.request.sheet)
            KEP_DEBUG("(MsgBox) - <performAutoCloseMsgBox> Auto-closing sheet from window %s", "agent window");
        else
            KEP_DEBUG("(MsgBox) - <performAutoCloseMsgBox> Auto-closing dialog from alert %s",
                      it->second.request.subject.c_str());
    }
    if (shell) shell->closeMessageBox(id);
}

// Takes the entry out under the lock, keeping its timer alive until after the lock. sheetDidEnd
// runs outside the lock, since it may show new boxes, and only for boxes that were actually
// opened.
void NotifyParentWindow(int id) {
    MsgBoxCenter& center = Center();
    std::string tag;
    bool wasOpen = false;
    std::unique_ptr<QTimer> timer;
    {
        std::lock_guard guard(center.lock);
        const auto it = center.boxes.find(id);
        if (it == center.boxes.end()) return;
        KEP_DEBUG("(MsgBox) - <notifyParentWindow> Notify the parent window of the current opening message box that "
                  "it was just closed.");
        wasOpen = it->second.opened;
        tag = it->second.request.closeTag;
        timer = std::move(it->second.timer);
        center.boxes.erase(it);
    }
    // Stopping the timer drops a pending timeout. If one ran anyway, PerformAutoClose would no
    // longer find the id and return.
    if (timer) timer->stop();
    if (wasOpen && center.sheetDidEnd) center.sheetDidEnd(tag);
}

void ShowOnMainThread(int id) {
    MsgBoxCenter& center = Center();
    MsgBoxRequest request;
    std::vector<int> sheetsToEnd;
    {
        std::lock_guard guard(center.lock);
        const auto it = center.boxes.find(id);
        // Stops when the box was closed or unbound before this queued step ran, was already shown,
        // or no shell is bound.
        if (it == center.boxes.end() || it->second.opened || !center.shell) return;
        request = it->second.request;
        if (request.sheet)
            for (const auto& [otherId, other] : center.boxes)
                if (otherId != id && other.opened && other.request.sheet) sheetsToEnd.push_back(otherId);
    }
    // A new sheet first ends the one already on the window; that box reports its own tag.
    for (int otherId : sheetsToEnd) center.shell->closeMessageBox(otherId);
    if (request.sheet && !center.shell->isAgentVisible()) center.shell->showAgent();

    {
        std::lock_guard guard(center.lock);
        Box& box = center.boxes[id];
        box.opened = true;
        if (request.autoCloseSeconds) {
            box.timer = std::make_unique<QTimer>();
            box.timer->setSingleShot(true);
            QObject::connect(box.timer.get(), &QTimer::timeout, [id] { PerformAutoClose(id); });
            // Seconds become milliseconds for the timer: 5 gives 5000 ms.
            box.timer->start(*request.autoCloseSeconds * 1000);
        }
    }
    if (request.sheet)
        KEP_DEBUG("(MsgBox) - <messageSheetWithSubject> Message SHEET was opened! Subject: %s, Detail: %s",
                  request.subject.c_str(), request.detail.c_str());
    else
        KEP_DEBUG("(MsgBox) - <messageBoxWithSubject> Message ALERT was Run! Subject: %s, Detail: %s",
                  request.subject.c_str(), request.detail.c_str());
    // The callback captures only the id, since the entry may be erased long before the shell
    // closes the box.
    center.shell->showMessageBox(request, [id, sheet = request.sheet] {
        if (sheet)
            KEP_DEBUG("(MsgBox) - <sheetDidEndShouldDelete> Finish closing the sheet, so now send the notification to "
                      "its parent window.");
        NotifyParentWindow(id);
    });
}

void Show(const std::string& subject, const std::string& detail, std::string_view tag, bool sheet,
          std::optional<int> seconds) {
    MsgBoxCenter& center = Center();
    QObject* context = nullptr;
    int id = 0;
    {
        std::lock_guard guard(center.lock);
        if (!center.shell || !center.mainContext) {
            KEP_ERROR("(MsgBox) - <showMessage> No screen to show the message on. Subject: %s", subject.c_str());
            return;
        }
        // The id is taken under the lock, so callers on different threads each get their own box.
        id = center.nextId++;
        Box& box = center.boxes[id];
        // The seconds of an auto-closing box: 0 is taken as 1.
        if (seconds && *seconds < 1) seconds = 1;
        // Any value below 1 becomes 1: -3 and 0 both give a 1000 ms timer.
        box.request = MsgBoxRequest{id, subject, detail, std::string(tag), sheet, seconds};
        context = center.mainContext;
    }
    // Queued without waiting, so a worker thread never blocks on the main thread; on the main
    // thread it runs at once.
    PerformOnMainThread(context, [id] { ShowOnMainThread(id); }, false);
}
}  // namespace

// A second call replaces the earlier shell, context and callback.
void KepMsgBox::bind(AgentShell* shell, QObject* mainContext, std::function<void(const std::string&)> sheetDidEnd) {
    MsgBoxCenter& center = Center();
    std::lock_guard guard(center.lock);
    center.shell = shell;
    center.mainContext = mainContext;
    center.sheetDidEnd = std::move(sheetDidEnd);
}

// Entries are swapped into a local map so their timers are destroyed after the lock is released.
// Dropped boxes report no close tag, and later shell callbacks or queued shows find no entry and
// return.
void KepMsgBox::unbind() {
    MsgBoxCenter& center = Center();
    std::map<int, Box> dropped;
    {
        std::lock_guard guard(center.lock);
        center.shell = nullptr;
        center.mainContext = nullptr;
        center.sheetDidEnd = nullptr;
        dropped.swap(center.boxes);
    }
}

void KepMsgBox::showDialogWithSubject(const std::string& subject, const std::string& detail, const std::string& tag) {
    Show(subject, detail, tag, false, std::nullopt);
}

void KepMsgBox::showAutoCloseDialogWithSubject(const std::string& subject, const std::string& detail, int seconds) {
    Show(subject, detail, KEP_TAG_AUTO_CLOSE_DIALOG, false, seconds);
}

void KepMsgBox::showAutoCloseDialogWithSubjectAndNotify(const std::string& subject, const std::string& detail,
                                                        const std::string& tag, int seconds) {
    Show(subject, detail, tag, false, seconds);
}

void KepMsgBox::showSheetWithSubject(const std::string& subject, const std::string& detail, const std::string& tag) {
    Show(subject, detail, tag, true, std::nullopt);
}

void KepMsgBox::showAutoCloseSheetWithSubject(const std::string& subject, const std::string& detail, int seconds) {
    Show(subject, detail, KEP_TAG_AUTO_CLOSE, true, seconds);
}

void KepMsgBox::showAutoCloseSheetWithSubjectAndNotify(const std::string& subject, const std::string& detail,
                                                       const std::string& tag, int seconds) {
    Show(subject, detail, tag, true, seconds);
}

// Affects only boxes that exist now, including ones not yet shown; boxes made later start
// unmarked.
void KepMsgBox::postMarkCloseNotification(bool mark) {
    MsgBoxCenter& center = Center();
    std::lock_guard guard(center.lock);
    for (auto& [id, box] : center.boxes) box.markClose = mark;
}

// Ids are collected under the lock and each close is queued to the main thread. There
// PerformAutoClose skips boxes that are not opened, and without a bound context nothing happens.
void KepMsgBox::postForceCloseNotification(bool closeAll) {
    MsgBoxCenter& center = Center();
    std::vector<int> closing;
    QObject* context = nullptr;
    {
        std::lock_guard guard(center.lock);
        context = center.mainContext;
        for (const auto& [id, box] : center.boxes)
            if (box.markClose || closeAll) closing.push_back(id);
    }
    if (!context) return;
    for (int id : closing) PerformOnMainThread(context, [id] { PerformAutoClose(id); }, false);
}

// Counts only opened boxes, not those still queued for showing.
int KepMsgBox::openBoxCount() {
    MsgBoxCenter& center = Center();
    std::lock_guard guard(center.lock);
    int count = 0;
    for (const auto& [id, box] : center.boxes) count += box.opened ? 1 : 0;
    return count;
}
