#pragma once
// HTTP/1.1 as the simulator needs it: reading one request out of the bytes received so
// far (Content-Length bodies only) and writing one response.
#include "logic/Bytes.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gardsim {

constexpr size_t kMaxHttpHeaderBytes = 16 * 1024;
constexpr size_t kMaxHttpBodyBytes = 4 * 1024 * 1024;

struct HttpRequest {
    std::string method;
    std::string target;  // as sent
    std::string path;    // target up to "?"
    std::string query;   // after "?", empty for none
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    Bytes body;

    // First header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

enum class HttpReadStatus { Incomplete, Complete, Bad };

struct HttpReading {
    HttpReadStatus status = HttpReadStatus::Incomplete;
    HttpRequest request;
    size_t consumed = 0;  // bytes of the buffer the complete request took
    int errorStatus = 0;  // Bad: the HTTP status to answer with (400, 413, 501)
    std::string error;
};

HttpReading ReadHttpRequest(const Bytes& buffer);

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    Bytes body;
};

// Status line, the headers given, Content-Length and "Connection: close", then the body.
Bytes WriteHttpResponse(const HttpResponse& response);
std::string HttpReasonPhrase(int status);

}  // namespace gardsim
