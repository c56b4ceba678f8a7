#pragma once
// The shell of `kepagent --headless`: no widgets; every presentation change becomes one
// readable line on standard output, and message boxes are printed and closed by
// themselves (at once, or after their auto-close time) so the core's reactions to their
// close tags run as they would after a user's click.
#include "core/AgentShell.h"

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

class HeadlessShell : public AgentShell {
public:
    // `iconFolder` holds "0.png" … "12.png" (only counted here); lines go to `out`.
    explicit HeadlessShell(std::string iconFolder, std::FILE* out = stdout);

    int loadIcons() override;
    void showStatusItem(const StatusItemView& view) override;
    void showStatusIcon(int icon) override;
    void setAutoPopupChecked(bool checked) override;
    void setWindowTitle(const std::string& title) override;
    void showAgent() override;
    void hideAgent() override;
    bool isAgentVisible() const override { return m_Visible; }
    void showMessageBox(const MsgBoxRequest& request, std::function<void()> closed) override;
    void closeMessageBox(int id) override;

private:
    void printLine(const std::string& text);

    std::string m_IconFolder;
    std::FILE* m_Out;
    bool m_Visible = false;
    std::optional<StatusItemView> m_LastView;
    std::map<int, std::pair<std::string, std::function<void()>>> m_OpenBoxes;  // id → (tag, closed)
};

// "12:04:05.123" in local time, for the shell's lines.
std::string HeadlessTimestamp();
