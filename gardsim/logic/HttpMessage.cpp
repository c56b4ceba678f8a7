/*
 * Reads one HTTP/1.x request from a receive buffer and writes responses. ReadHttpRequest waits for
 * the blank line that ends the header and enforces the header and body limits. It splits the
 * request line and the headers, and reports Complete only once Content-Length bytes of body are
 * present, along with how many bytes it used. Any rule broken becomes a Bad reading that carries
 * the status to answer with. WriteHttpResponse adds the body length and a Connection: close line
 * to every response.
 */
#include "logic/HttpMessage.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace gardsim {

static bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

static std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (EqualsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

static HttpReading Bad(int status, std::string error) {
    HttpReading reading;
    reading.status = HttpReadStatus::Bad;
    reading.errorStatus = status;
    reading.error = std::move(error);
    return reading;
}

HttpReading ReadHttpRequest(const Bytes& buffer) {
    const std::string_view text(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    const size_t headerEnd = text.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos) {
        // With no blank line yet, an oversized buffer is refused. Otherwise the default reading
        // stands for a header that is still incomplete.
        if (buffer.size() > kMaxHttpHeaderBytes) return Bad(431, "request header larger than 16 KiB");
        return {};
    }
    if (headerEnd > kMaxHttpHeaderBytes) return Bad(431, "request header larger than 16 KiB");

    HttpReading reading;
    HttpRequest& request = reading.request;
    std::string_view head = text.substr(0, headerEnd);
    const size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const size_t firstSpace = requestLine.find(' ');
    // Searching from just past the first space keeps the two spaces distinct. "GET /x HTTP/1.1"
    // gives method "GET", target "/x" and version "HTTP/1.1".
    const size_t secondSpace = requestLine.find(' ', firstSpace == std::string_view::npos ? 0 : firstSpace + 1);
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos)
        return Bad(400, "malformed request line");
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    request.version = requestLine.substr(secondSpace + 1);
    if (!request.version.starts_with("HTTP/1.")) return Bad(505, "unsupported HTTP version");
    const size_t question = request.target.find('?');
    // When there is no "?", substr with npos takes the whole target as the path and the query
    // stays empty.
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);

    head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    while (!head.empty()) {
        const size_t end = head.find("\r\n");
        const std::string_view line = head.substr(0, end);
        head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
        const size_t colon = line.find(':');
        // A line with no colon, or one that starts with a colon, fails the whole request rather
        // than being skipped.
        if (colon == std::string_view::npos || colon == 0) return Bad(400, "malformed header line");
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(Trimmed(line.substr(colon + 1))));
    }

    if (request.header("Transfer-Encoding")) return Bad(501, "chunked request bodies are not accepted");
    size_t bodyLength = 0;
    if (const auto length = request.header("Content-Length")) {
        // Allowing at most nine digits keeps stoul within range before the limit check, and it
        // also rules out signs and spaces.
        if (length->empty() || length->size() > 9 ||
            !std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; }))
            return Bad(400, "malformed Content-Length");
        bodyLength = std::stoul(*length);
    }
    if (bodyLength > kMaxHttpBodyBytes) return Bad(413, "request body larger than 4 MiB");
    const size_t bodyStart = headerEnd + 4;
    // The header is whole but the body is short, so the default reading is returned again and the
    // caller keeps receiving.
    if (buffer.size() < bodyStart + bodyLength) return {};
    request.body.assign(buffer.begin() + static_cast<long>(bodyStart),
                        buffer.begin() + static_cast<long>(bodyStart + bodyLength));
    reading.status = HttpReadStatus::Complete;
    // consumed covers the header, the blank line and the body, so any bytes after it belong to the
    // next request.
    reading.consumed = bodyStart + bodyLength;
    return reading;
}

std::string HttpReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

Bytes WriteHttpResponse(const HttpResponse& response) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + HttpReasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    // These two lines follow the caller's headers and are always written, so setting either in
    // response.headers would send it twice.
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    Bytes out = BytesOf(head);
    out.insert(out.end(), response.body.begin(), response.body.end());
    return out;
}

}  // namespace gardsim
