#pragma once
// What the agent core asks of the login window's controller. The controller itself (login
// session, requirements, remediation, report) implements this; the core only ever holds
// it through this interface and calls it on the main thread.
#include <string>

class ViewLoginControllerInterface {
public:
    virtual ~ViewLoginControllerInterface() = default;

    // Fills the login view for showing; false when no authentication provider could be
    // listed (the core then shows the "error.noProvider" warning).
    virtual bool reloadViewSettings() = 0;
    // Index of the selected page of the login view (2: the assessment report).
    virtual int currentSelectedTabViewIndex() const = 0;

    virtual void stopRemediation() = 0;
    virtual void setLogoutViewActive() = 0;
    virtual void setLogTabViewActive() = 0;
    virtual void sendHttpReportToGARD() = 0;
    virtual void clickButtonCloseRequirementDescriptionDrawer() = 0;
    // Puts the keyboard focus into the user-name field.
    virtual void focusUserNameField() = 0;
    virtual void clickButtonLogOut() = 0;
    // A single-sign-on login with the pseudo credentials of its path.
    virtual void sendHttpLoginRequestWithUserID(const std::string& userID, const std::string& password,
                                                const std::string& provider) = 0;
    virtual std::string getSDKVersion() const = 0;
};
