/*
 * Presents the agent without widgets. Each presentation call becomes one timestamped line on the
 * output stream, flushed at once. A status view is printed only when it differs from the last one
 * printed, and a bare icon clears that memory. Message boxes are kept by id with their kind and
 * close callback. A box without an auto-close time is closed on the next event-loop turn, and
 * while a sheet is open the window refuses to hide.
 */
#include "core/HeadlessShell.h"

#include "core/logic/AgentConstants.h"
#include "sys/Paths.h"

#include <QDateTime>
#include <QTimer>

#include <unistd.h>

namespace {
// Escapes quotes and backslashes, and turns newlines into spaces so a text never splits a line:
// a"b, newline, c becomes "a\"b c".
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c == '\n' ? ' ' : c;
    }
    return quoted + "\"";
}

// Any action without a case here prints as "none".
const char* ActionName(MenuAction action) {
    switch (action) {
    case MenuAction::ShowLogIn: return "login";
    case MenuAction::ShowLogOut: return "logout";
    case MenuAction::None: break;
    }
    return "none";
}
}  // namespace

std::string HeadlessTimestamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
}

HeadlessShell::HeadlessShell(std::string iconFolder, std::FILE* out) : m_IconFolder(std::move(iconFolder)), m_Out(out) {}

// Flushing after each line makes output appear at once even when the stream is a pipe.
void HeadlessShell::printLine(const std::string& text) {
    std::fprintf(m_Out, "%s %s\n", HeadlessTimestamp().c_str(), text.c_str());
    std::fflush(m_Out);
}

// Only checks that each of "0.png" to "12.png" (KEP_ICON_COUNT is 13) is readable. Two missing
// files give 11.
int HeadlessShell::loadIcons() {
    int found = 0;
    for (int i = 0; i < KEP_ICON_COUNT; ++i)
        if (access(JoinPath(m_IconFolder, std::to_string(i) + ".png").c_str(), R_OK) == 0) ++found;
    return found;
}

void HeadlessShell::showStatusItem(const StatusItemView& view) {
    // Only changes are news: the core refreshes the same presentation often.
    if (m_LastView && *m_LastView == view) return;
    m_LastView = view;
    printLine("status icon=" + std::to_string(view.icon) + " tooltip=" + Quoted(view.tooltip) +
              " entry=" + Quoted(view.menuTitle) + " enabled=" + (view.entryEnabled ? "yes" : "no") +
              " action=" + ActionName(view.action));
}

void HeadlessShell::showStatusIcon(int icon) {
    m_LastView.reset();  // the next full presentation replaces this frame
    printLine("icon " + std::to_string(icon));
}

void HeadlessShell::setAutoPopupChecked(bool checked) { printLine(std::string("auto-popup ") + (checked ? "on" : "off")); }

void HeadlessShell::setWindowTitle(const std::string& title) { printLine("window title " + Quoted(title)); }

void HeadlessShell::showAgent() {
    m_Visible = true;
    printLine("window shown");
}

void HeadlessShell::hideAgent() {
    // A sheet keeps the agent window up.
    for (const auto& [id, box] : m_OpenBoxes)
        if (box.first == "sheet") return;
    m_Visible = false;
    printLine("window hidden");
}

void HeadlessShell::showMessageBox(const MsgBoxRequest& request, std::function<void()> closed) {
    printLine("msgbox #" + std::to_string(request.id) + (request.sheet ? " sheet " : " alert ") + Quoted(request.subject) +
              " " + Quoted(request.detail) + " tag=" + request.closeTag + " auto-close=" +
              (request.autoCloseSeconds ? std::to_string(*request.autoCloseSeconds) + "s" : std::string("none")));
    // The first member of the pair is the box's kind, "sheet" or "alert", which hideAgent checks.
    // A box with an auto-close time stays here until someone calls closeMessageBox.
    m_OpenBoxes[request.id] = {request.sheet ? "sheet" : "alert", std::move(closed)};
    // Nobody is there to press the button: a box that does not close by itself is
    // answered as soon as it is shown.
    if (!request.autoCloseSeconds) QTimer::singleShot(0, [this, id = request.id] { closeMessageBox(id); });
}

// An unknown id is ignored, so a second close of the same box does nothing. The callback is moved
// out and the entry erased before the call, so the callback may open or close other boxes without
// touching a stale entry.
void HeadlessShell::closeMessageBox(int id) {
    const auto it = m_OpenBoxes.find(id);
    if (it == m_OpenBoxes.end()) return;
    std::function<void()> closed = std::move(it->second.second);
    m_OpenBoxes.erase(it);
    printLine("msgbox #" + std::to_string(id) + " closed");
    if (closed) closed();
}
