#pragma once
// HTTP and HTTPS requests. kitHttpFetch blocks and touches no other kit state, so a worker
// thread may call it while the main thread runs the game; it reports through a sink whose
// callbacks run on the calling thread.
//
// Certificates are always checked: the chain against the system's CA store, the host name and
// the dates. Only http and https are spoken, redirects included (at most 10, never from https
// to http).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct KitHttpRequest {
    std::string url;
    bool post = false;
    std::string contentType;   // POST only: the Content-Type header's value
    std::string body;          // POST only
    // "NO": no proxy, the environment ignored. "": the system's settings (http_proxy,
    // https_proxy, no_proxy). Anything else: proxy ":" proxyPort, port 80 when empty.
    std::string proxy;
    std::string proxyPort;
    int connectTimeoutSeconds = 30;
    int stallTimeoutSeconds = 60;   // this long without a byte counts as interrupted
};

class KitHttpSink {
public:
    virtual ~KitHttpSink() = default;
    // The final answer's status and Content-Length (-1 when absent or unreadable), once,
    // before any body byte. Anything but 200 ends the request after this call. False stops.
    virtual bool onResponse(int status, std::int64_t contentLength) = 0;
    // A piece of the body. False stops the transfer.
    virtual bool onBody(std::span<const std::uint8_t> bytes) = 0;
    // Called at least once a second while the request runs, also while the host name is
    // resolved or nothing arrives. False cancels.
    virtual bool keepGoing() = 0;
};

enum class KitHttpResult {
    Done,          // a 200 answer, body complete
    NoAnswer,      // refused URL or scheme, host not found, connection or TLS failure, redirect limit
    StatusNotOk,   // the final answer was not 200
    Interrupted,   // the connection broke, stalled or ended short during the body
    Stopped,       // the sink stopped or cancelled
};

struct KitHttpOutcome {
    KitHttpResult result = KitHttpResult::NoAnswer;
    int status = -1;     // the final answer's status, -1 before one arrived
    std::string error;   // the library's error text, for the log
};

// The HTTP library (libcurl) is opened by the first request, on the calling thread; when it
// cannot be, every request ends with NoAnswer and the reason in error.
KitHttpOutcome kitHttpFetch(const KitHttpRequest& request, KitHttpSink& sink);

// Trusts this PEM file's CA in addition to the system's. For tests with a CA of their own.
void kitHttpUseCaFileForTests(std::string path);

// Spaces, control bytes and bytes of 0x80 and above percent-encoded; everything else as is.
std::string kitHttpEscapeUrl(std::string_view url);
