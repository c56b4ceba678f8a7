#pragma once
// A discovery page may send the agent on with an HTML refresh instead of an HTTP redirect:
// <meta http-equiv="refresh" content="0; url=http://..."> in the page's head.
#include <optional>
#include <string>
#include <string_view>

// The URL of the first qualifying refresh meta tag of the head section (searches ignore
// case), or none. The page must hold <html>...</html> and <head>...</head>.
std::optional<std::string> GetRefreshRedirectURL(std::string_view page);
