#include "kit/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace {

constexpr const char* kUserAgent = "ZOKA RPG EDITOR";
constexpr long kMaxRedirects = 10;
constexpr long kReceiveBufferBytes = 128 * 1024;

std::mutex& caMutex() {
    static std::mutex mutex;
    return mutex;
}
std::string& testCaFile() {
    static std::string path;
    return path;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// A length that is not a plain non-negative decimal number counts as unknown.
std::int64_t parseContentLength(std::string_view text) {
    text = trimmed(text);
    std::int64_t value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return -1;
    return value;
}

bool isFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Fetch {
    KitHttpSink& sink;
    CURL* curl = nullptr;
    int status = -1;                 // of the answer whose headers are arriving
    std::int64_t contentLength = -1;
    std::string location;
    bool finalAnswerSeen = false;
    bool stoppedBySink = false;
    bool statusNotOk = false;
    bool refusedRedirect = false;
};

// The status line starts each answer's header block: redirects and "100 Continue" bring more
// than one block, and only the last one is the answer the sink hears of.
void startHeaderBlock(Fetch& fetch, std::string_view line) {
    fetch.status = -1;
    fetch.contentLength = -1;
    fetch.location.clear();
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return;
    const std::string_view code = trimmed(line.substr(space + 1)).substr(0, 3);
    int status = -1;
    if (std::from_chars(code.data(), code.data() + code.size(), status).ec == std::errc()) fetch.status = status;
}

// Called at the empty line that ends a header block. False ends the transfer.
bool endHeaderBlock(Fetch& fetch) {
    if (fetch.status >= 100 && fetch.status < 200) return true;
    if (isFollowedRedirect(fetch.status) && !fetch.location.empty()) {
        // A page asked for over TLS must not continue in the clear.
        char* current = nullptr;
        curl_easy_getinfo(fetch.curl, CURLINFO_EFFECTIVE_URL, &current);
        if (current && startsWithNoCase(current, "https:") && startsWithNoCase(trimmed(fetch.location), "http:")) {
            fetch.refusedRedirect = true;
            return false;
        }
        return true;
    }
    fetch.finalAnswerSeen = true;
    const bool goOn = fetch.sink.onResponse(fetch.status, fetch.contentLength);
    if (fetch.status != 200) {
        fetch.statusNotOk = true;
        return false;
    }
    if (!goOn) fetch.stoppedBySink = true;
    return goOn;
}

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
    Fetch& fetch = *static_cast<Fetch*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (startsWithNoCase(line, "HTTP/")) {
        startHeaderBlock(fetch, line);
    } else if (startsWithNoCase(line, "content-length:")) {
        fetch.contentLength = parseContentLength(line.substr(15));
    } else if (startsWithNoCase(line, "location:")) {
        fetch.location = std::string(trimmed(line.substr(9)));
    } else if (trimmed(line).empty()) {
        if (!endHeaderBlock(fetch)) return 0;
    }
    return length;
}

std::size_t onBodyBytes(char* data, std::size_t size, std::size_t count, void* user) {
    Fetch& fetch = *static_cast<Fetch*>(user);
    const std::size_t length = size * count;
    if (!fetch.finalAnswerSeen) return length;
    if (!fetch.sink.onBody({reinterpret_cast<const std::uint8_t*>(data), length})) {
        fetch.stoppedBySink = true;
        return 0;
    }
    return length;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Fetch& fetch = *static_cast<Fetch*>(user);
    if (fetch.sink.keepGoing()) return 0;
    fetch.stoppedBySink = true;
    return 1;
}

std::string readFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// With a test CA the trusted set is the system's bundle plus that CA, handed over in memory.
void trustTestCa(CURL* curl, std::string& bundle) {
    std::string caFile;
    {
        std::lock_guard lock(caMutex());
        caFile = testCaFile();
    }
    if (caFile.empty()) return;
    char* systemBundle = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CAINFO, &systemBundle);
    if (systemBundle) bundle = readFileText(systemBundle) + "\n";
    bundle += readFileText(caFile);
    curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
}

void setProxy(CURL* curl, const KitHttpRequest& request) {
    if (request.proxy == "NO") {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");   // "" also turns the environment's proxy off
    } else if (!request.proxy.empty()) {
        const std::string port = request.proxyPort.empty() ? "80" : request.proxyPort;
        const std::string proxy = request.proxy + ":" + port;
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    }
    // Otherwise libcurl reads http_proxy, https_proxy and no_proxy itself.
}

curl_slist* requestHeaders(const KitHttpRequest& request) {
    curl_slist* headers = nullptr;
    // What a reload without the cache sends: every answer comes from the server.
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    if (request.post) {
        headers = curl_slist_append(headers, ("Content-Type: " + request.contentType).c_str());
        headers = curl_slist_append(headers, "Expect:");
    } else {
        headers = curl_slist_append(headers, "Accept: */*");
    }
    return headers;
}

KitHttpResult resultOf(CURLcode code, const Fetch& fetch) {
    if (fetch.stoppedBySink) return KitHttpResult::Stopped;
    if (fetch.statusNotOk) return KitHttpResult::StatusNotOk;
    if (fetch.refusedRedirect || !fetch.finalAnswerSeen) return KitHttpResult::NoAnswer;
    return code == CURLE_OK ? KitHttpResult::Done : KitHttpResult::Interrupted;
}

}  // namespace

void kitHttpStartup() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void kitHttpUseCaFileForTests(std::string path) {
    std::lock_guard lock(caMutex());
    testCaFile() = std::move(path);
}

std::string kitHttpEscapeUrl(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(url.size());
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 15];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

KitHttpOutcome kitHttpFetch(const KitHttpRequest& request, KitHttpSink& sink) {
    kitHttpStartup();
    KitHttpOutcome outcome;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return outcome;
    Fetch fetch{sink, curl.get()};
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string url = kitHttpEscapeUrl(request.url);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(requestHeaders(request), curl_slist_free_all);
    std::string caBundle;

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connectTimeoutSeconds));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallTimeoutSeconds));
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &fetch);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBodyBytes);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &fetch);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &fetch);
    if (request.post) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    }
    setProxy(c, request);
    trustTestCa(c, caBundle);

    const CURLcode code = curl_easy_perform(c);
    outcome.result = resultOf(code, fetch);
    outcome.status = fetch.finalAnswerSeen ? fetch.status : -1;
    outcome.error = errorText[0] ? errorText : curl_easy_strerror(code);
    return outcome;
}
