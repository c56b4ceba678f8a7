/*
 * Renders the HTML bodies the simulated server returns. One kind is a page carrying each non-empty
 * field as an HTML comment, in the given order; the other is a discovery page whose head refreshes
 * at once to a given URL.
 */
#include "logic/ServerPage.h"

namespace gardsim {

std::string CommentPage(const PageFields& fields) {
    std::string page = "<html><head><title>Network access</title></head><body>\n";
    for (const auto& [key, value] : fields)
        if (!value.empty()) page += "<!--" + key + "=" + value + "-->\n";
    page += "</body></html>\n";
    return page;
}

std::string RefreshPage(const std::string& url) {
    return "<html><head><title>Network access</title>\n"
           "<meta http-equiv=\"refresh\" content=\"0; url=" + url + "\">\n"
           "</head><body>Redirecting to the login page.</body></html>\n";
}

}  // namespace gardsim
