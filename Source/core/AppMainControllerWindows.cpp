// The agent window as the core sees it: showing and hiding it, putting the login view
// into it, and what the core does when a message box closes.
#include "core/AppMainController.h"

#include "core/Localized.h"
#include "core/logic/AgentConstants.h"
#include "store/KepLog.h"

// The work is queued without waiting, so a caller off the main thread returns before the window is
// shown; on the main thread it runs at once.
void AppMainController::showAgent() {
    PerformOnMainThread(
        this,
        [this] {
            KEP_DEBUG("(MAIN) - <showAgent> Show the Agent Window");
            m_Shell.showAgent();
        },
        false);
}

void AppMainController::hideAgent() {
    PerformOnMainThread(
        this,
        [this] {
            // Returns early when the window is already hidden. Otherwise the two login flags are
            // cleared even when the shell keeps the window up.
            if (!m_Shell.isAgentVisible()) return;
            // The shell keeps the window up while a sheet is attached to it.
            m_Shell.hideAgent();
            m_LoginWindowIsVisible = false;
            m_FlagLoginRemediateVisible = false;
        },
        false);
}

// Returns false when no factory was given, when no login controller exists after
// ensureLoginController, or when reloadViewSettings fails; only the last case starts the warning
// notification. True means showAgent has been requested.
bool AppMainController::showAgentWithLoginController() {
    KEP_DEBUG("(MAIN) - <showAgentWithViewController> Enter");
    if (!m_Options.loginControllerFactory) {
        KEP_DEBUG("(MAIN) - <loadViewController> No view controller class was given.");
        return false;
    }
    if (!m_ViewLoginController) {
        ensureLoginController();
        KEP_DEBUG("(MAIN) - <showAgentWithViewController> Load a new view!");
    }
    // ensureLoginController can leave the controller unset, so it is checked again before use.
    if (!m_ViewLoginController) return false;
    const bool ok = m_ViewLoginController->reloadViewSettings();
    if (ok) {
        KEP_DEBUG("(MAIN) - <showAgentWithViewController> Before showAgent");
        showAgent();
    } else {
        startWarningIconNotificationFor("error.noProvider", "error.noProvider", 5);
        KEP_DEBUG("(MAIN) - <showAgentWithViewController> Warning: %s", Localized("error.noProvider").c_str());
    }
    return ok;
}

// Reacts to a closed box by its close tag. An auto-closed sheet hides the window unless the login
// view is up. The manual-close tags stop warning notifications. The hide variant also resets the
// status icon to the unknown state and restarts discovery. A server-error close only hides.
void AppMainController::messageSheetDidEnd(const std::string& tag) {
    if (tag == KEP_TAG_AUTO_CLOSE) {
        if (!m_LoginWindowIsVisible) hideAgent();
        KEP_DEBUG("(MAIN) - <messageSheetDidEnd> The parent window is notified for the auto-close sheet closing event.");
    } else if (tag == KEP_TAG_MANUAL_CLOSE || tag == KEP_TAG_AUTO_CLOSE_DIALOG) {
        m_FlagEnableWarningNotification = false;
        KEP_DEBUG("(MAIN) - <messageSheetDidEnd> The parent window is notified for the manual-close sheet closing event.");
    } else if (tag == KEP_TAG_MANUAL_CLOSE_AND_HIDE) {
        m_FlagEnableWarningNotification = false;
        hideAgent();
        KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus> ** Restarting Discovery Mode. ** ");
        changeStatusIconInThread(KEP_APP_STATE_UNKNOWN, false);
        KEP_DEBUG("    (VESK) => <messageSheetDidEnd>  Resuming Vesk and Vlan Detect Timer");
        resumeVeskStatusPing();
        resumeVlanDetection();
        KEP_DEBUG("(MAIN) - <messageSheetDidEnd> The parent window is notified for the server error sheet closing event.");
    } else if (tag == KEP_TAG_MANUAL_CLOSE_SERVER_ERROR) {
        hideAgent();
        KEP_DEBUG("(MAIN) - <messageSheetDidEnd> The parent window is notified for the server error sheet closing event.");
    }
    // Runs for every tag, unknown ones included. On the main thread, a hideAgent call above has
    // already run by now, so the visibility test below sees its result.
    m_FlagLoginSuccessScreenDisplay = false;
    if (!m_Shell.isAgentVisible() && !m_isAgentQuitting) {
        KEP_DEBUG("    (VESK) => <messageSheetDidEnd>  Resuming Vesk and Vlan Detect Timer");
        resumeVeskStatusPing();
        resumeVlanDetection();
    }
}
