#pragma once
// How the agent core reaches the screen: the status item, the agent window and message
// boxes. Implemented with widgets (Source/ui), by the headless shell that prints every
// change, and by recording fakes in tests. Every call is made on the main thread.
#include "core/logic/StatusPresentation.h"

#include <functional>
#include <optional>
#include <string>

struct MsgBoxRequest {
    int id = 0;
    std::string subject;       // already localised
    std::string detail;        // already localised, shown literally
    std::string closeTag;      // reported when the box closes
    bool sheet = false;        // on the agent window; otherwise a free-standing alert
    std::optional<int> autoCloseSeconds;  // the core closes the box after them
};

class AgentShell {
public:
    virtual ~AgentShell() = default;

    // Loads the status icons; returns how many were found.
    virtual int loadIcons() = 0;
    // The whole presentation of a state (icon, tooltip, menu entry 0).
    virtual void showStatusItem(const StatusItemView& view) = 0;
    // One frame of the attention blinking or the download animation.
    virtual void showStatusIcon(int icon) = 0;
    virtual void setAutoPopupChecked(bool checked) = 0;
    virtual void setWindowTitle(const std::string& title) = 0;

    virtual void showAgent() = 0;
    virtual void hideAgent() = 0;
    virtual bool isAgentVisible() const = 0;

    // Shows a box; the shell calls `closed` exactly once when the box has gone (its
    // button, or closeMessageBox).
    virtual void showMessageBox(const MsgBoxRequest& request, std::function<void()> closed) = 0;
    // Closes an open box as if its button had been pressed.
    virtual void closeMessageBox(int id) = 0;
};
