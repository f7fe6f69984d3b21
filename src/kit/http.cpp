/*
 * Fetches a page over HTTP or HTTPS with a libcurl that is opened at run time, and streams the
 * answer into the caller's sink. kitHttpFetch sets up one handle and blocks in easyPerform, during
 * which libcurl calls onHeaderLine, onBodyBytes and onProgress. The three share a Fetch, which
 * follows the header blocks, lets only the final answer through to the sink and notes why a
 * transfer was broken off. resultOf then reads those notes together with libcurl's code. The
 * loaded library and the test CA path are shared by all fetches of the process.
 */
#include "kit/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace {

// libcurl is opened by the first request, not linked: it maps its TLS, SSH, LDAP, Kerberos and
// HTTP/2 libraries, which a game that never downloads has no use for. Its interface has kept its
// shape under the name libcurl.so.4 since 2006.
constexpr const char* kCurlLibrary = "libcurl.so.4";

// The libcurl functions used here, as pointers filled in by curlLibrary. Each type must match the
// library's own declaration, because dlsym returns a bare address and nothing checks the cast.
struct Curl {
    CURLcode (*globalInit)(long flags);
    CURL* (*easyInit)();
    void (*easyCleanup)(CURL* curl);
    CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easyGetinfo)(CURL* curl, CURLINFO info, ...);
    CURLcode (*easyPerform)(CURL* curl);
    const char* (*easyStrerror)(CURLcode code);
    curl_slist* (*slistAppend)(curl_slist* list, const char* text);
    void (*slistFreeAll)(curl_slist* list);
};

template <typename Function>
bool lookUp(void* library, const char* name, Function& into) {
    into = reinterpret_cast<Function>(::dlsym(library, name));
    return into != nullptr;
}

// The library, opened and set up once; nothing when it cannot be (loadError says why). It stays
// loaded for the life of the process.
const Curl* curlLibrary(std::string* loadError = nullptr) {
    static std::once_flag once;
    static Curl curl;
    static bool loaded = false;
    static std::string error;
    // A failed opening returns normally, so it counts as done and is not tried again: later calls
    // get null and the same error. call_once also makes the statics set here visible to every
    // thread that gets past it.
    std::call_once(once, [] {
        void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = ::dlerror();
            error = why ? why : kCurlLibrary;
            return;
        }
        // The chain stops at the first name not found, so globalInit is called only when all the
        // functions are there.
        loaded = lookUp(library, "curl_global_init", curl.globalInit) &&
                 lookUp(library, "curl_easy_init", curl.easyInit) &&
                 lookUp(library, "curl_easy_cleanup", curl.easyCleanup) &&
                 lookUp(library, "curl_easy_setopt", curl.easySetopt) &&
                 lookUp(library, "curl_easy_getinfo", curl.easyGetinfo) &&
                 lookUp(library, "curl_easy_perform", curl.easyPerform) &&
                 lookUp(library, "curl_easy_strerror", curl.easyStrerror) &&
                 lookUp(library, "curl_slist_append", curl.slistAppend) &&
                 lookUp(library, "curl_slist_free_all", curl.slistFreeAll) &&
                 curl.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!loaded) error = std::string(kCurlLibrary) + " is not the library this program was built with";
    });
    if (!loaded && loadError) *loadError = error;
    return loaded ? &curl : nullptr;
}

constexpr const char* kUserAgent = "ZOKA RPG EDITOR";
constexpr long kMaxRedirects = 10;
constexpr long kReceiveBufferBytes = 128 * 1024;

// Guards testCaFile, which a test may set while another thread starts a fetch.
std::mutex& caMutex() {
    static std::mutex mutex;
    return mutex;
}
std::string& testCaFile() {
    static std::string path;
    return path;
}

// tolower is undefined for negative values other than EOF, and a char from the network may be
// negative, hence the casts.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The end loses every kind of white space, so the CRLF that closes a header line goes too. A line
// of nothing but CRLF becomes empty, which is how onHeaderLine sees the end of a block.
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

// Any other status, 304 for instance, counts as the final answer, and so does one of these without
// a Location.
bool isFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The state of one transfer, handed to the callbacks as their user pointer. It holds references,
// so the sink and the library table must outlive the transfer.
struct Fetch {
    KitHttpSink& sink;
    const Curl& lib;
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
    // Without this reset the length or Location of a redirect would be taken for that of the
    // answer after it.
    fetch.status = -1;
    fetch.contentLength = -1;
    fetch.location.clear();
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return;
    // "HTTP/1.1 200 OK" gives "200". The reason phrase is ignored and may be absent, as it is in
    // HTTP/2.
    const std::string_view code = trimmed(line.substr(space + 1)).substr(0, 3);
    int status = -1;
    if (std::from_chars(code.data(), code.data() + code.size(), status).ec == std::errc()) fetch.status = status;
}

// Called at the empty line that ends a header block. False ends the transfer.
bool endHeaderBlock(Fetch& fetch) {
    // An interim answer such as 100 is followed by another header block, so the sink is not told
    // yet.
    if (fetch.status >= 100 && fetch.status < 200) return true;
    if (isFollowedRedirect(fetch.status) && !fetch.location.empty()) {
        // A page asked for over TLS must not continue in the clear.
        char* current = nullptr;
        fetch.lib.easyGetinfo(fetch.curl, CURLINFO_EFFECTIVE_URL, &current);
        // A relative Location has no scheme and stays on TLS, so only one that spells out "http:"
        // is refused.
        if (current && startsWithNoCase(current, "https:") && startsWithNoCase(trimmed(fetch.location), "http:")) {
            fetch.refusedRedirect = true;
            return false;
        }
        return true;
    }
    fetch.finalAnswerSeen = true;
    // The sink hears of every final status, but only 200 lets a body follow. For another status
    // its return value is not used, and the result is StatusNotOk rather than Stopped.
    const bool goOn = fetch.sink.onResponse(fetch.status, fetch.contentLength);
    if (fetch.status != 200) {
        fetch.statusNotOk = true;
        return false;
    }
    if (!goOn) fetch.stoppedBySink = true;
    return goOn;
}

// libcurl calls this once per header line, with data that is not zero-terminated, so the length
// has to travel with it. The numbers 15 and 9 below are the lengths of the header names with their
// colons.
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
        // Any count other than length makes libcurl abort the transfer; the flag set in
        // endHeaderBlock tells resultOf the reason.
        if (!endHeaderBlock(fetch)) return 0;
    }
    return length;
}

std::size_t onBodyBytes(char* data, std::size_t size, std::size_t count, void* user) {
    Fetch& fetch = *static_cast<Fetch*>(user);
    const std::size_t length = size * count;
    // The body of an answer that is not the final one, such as a redirect's page, is dropped;
    // returning its length keeps the transfer going.
    if (!fetch.finalAnswerSeen) return length;
    if (!fetch.sink.onBody({reinterpret_cast<const std::uint8_t*>(data), length})) {
        fetch.stoppedBySink = true;
        return 0;
    }
    return length;
}

// libcurl also calls this while no data arrives, so the sink can stop a fetch that is still
// connecting or has stalled. A result other than 0 aborts the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Fetch& fetch = *static_cast<Fetch*>(user);
    if (fetch.sink.keepGoing()) return 0;
    fetch.stoppedBySink = true;
    return 1;
}

// A file that cannot be opened gives an empty text, not an error.
std::string readFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// With a test CA the trusted set is the system's bundle plus that CA, handed over in memory.
void trustTestCa(const Curl& lib, CURL* curl, std::string& bundle) {
    std::string caFile;
    {
        // The path is copied under the lock, so that the files are read without holding it.
        std::lock_guard lock(caMutex());
        caFile = testCaFile();
    }
    if (caFile.empty()) return;
    char* systemBundle = nullptr;
    lib.easyGetinfo(curl, CURLINFO_CAINFO, &systemBundle);
    // The newline keeps the last line of the system's bundle apart from the first line of the test
    // CA when the bundle does not end in one.
    if (systemBundle) bundle = readFileText(systemBundle) + "\n";
    bundle += readFileText(caFile);
    // With NOCOPY libcurl reads straight from bundle, so the caller's string must stay alive and
    // unchanged until the transfer is over.
    curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_NOCOPY};
    lib.easySetopt(curl, CURLOPT_CAINFO_BLOB, &blob);
}

void setProxy(const Curl& lib, CURL* curl, const KitHttpRequest& request) {
    if (request.proxy == "NO") {
        lib.easySetopt(curl, CURLOPT_PROXY, "");   // "" also turns the environment's proxy off
    } else if (!request.proxy.empty()) {
        const std::string port = request.proxyPort.empty() ? "80" : request.proxyPort;
        const std::string proxy = request.proxy + ":" + port;
        // libcurl copies string options, so the local proxy string may go when this block ends.
        lib.easySetopt(curl, CURLOPT_PROXY, proxy.c_str());
        lib.easySetopt(curl, CURLOPT_NOPROXY, "");
    }
    // Otherwise libcurl reads http_proxy, https_proxy and no_proxy itself.
}

// The caller owns the list and must keep it until the transfer is done, because libcurl only
// stores the pointer. The texts themselves are copied by slistAppend, so the temporary string
// below is fine.
curl_slist* requestHeaders(const Curl& lib, const KitHttpRequest& request) {
    curl_slist* headers = nullptr;
    // What a reload without the cache sends: every answer comes from the server.
    headers = lib.slistAppend(headers, "Cache-Control: no-cache");
    headers = lib.slistAppend(headers, "Pragma: no-cache");
    if (request.post) {
        headers = lib.slistAppend(headers, ("Content-Type: " + request.contentType).c_str());
        // A name with nothing after the colon removes libcurl's own header. Otherwise a large body
        // could be held back while libcurl waits for the server's "100 Continue".
        headers = lib.slistAppend(headers, "Expect:");
    } else {
        headers = lib.slistAppend(headers, "Accept: */*");
    }
    return headers;
}

// The flags come first because a transfer broken off by a callback reaches libcurl's code only as
// a general error. Interrupted is left for a transfer that failed after the final answer's headers
// had arrived.
KitHttpResult resultOf(CURLcode code, const Fetch& fetch) {
    if (fetch.stoppedBySink) return KitHttpResult::Stopped;
    if (fetch.statusNotOk) return KitHttpResult::StatusNotOk;
    if (fetch.refusedRedirect || !fetch.finalAnswerSeen) return KitHttpResult::NoAnswer;
    return code == CURLE_OK ? KitHttpResult::Done : KitHttpResult::Interrupted;
}

}  // namespace


// Read at the start of each fetch, so a change applies to later fetches and not to a running one.
// An empty path leaves the system's certificates alone in force.
void kitHttpUseCaFileForTests(std::string path) {
    std::lock_guard lock(caMutex());
    testCaFile() = std::move(path);
}

// Escapes only bytes that may not stand in a URL as they are: blanks, control characters and
// everything outside ASCII. A blank becomes "%20" and the UTF-8 bytes C3 A9 become "%C3%A9". "%"
// is left alone, so a URL that is escaped already is not escaped twice.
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
    KitHttpOutcome outcome;
    const Curl* lib = curlLibrary(&outcome.error);
    if (!lib) return outcome;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(lib->easyInit(), lib->easyCleanup);
    if (!curl) return outcome;
    Fetch fetch{sink, *lib, curl.get()};
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string url = kitHttpEscapeUrl(request.url);
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(requestHeaders(*lib, request), lib->slistFreeAll);
    std::string caBundle;

    CURL* c = curl.get();
    // easySetopt is variadic and converts nothing, so each value must already have the type its
    // option expects; that is why the numbers below are long. Among the options,
    // SUPPRESS_CONNECT_HEADERS matters to the callbacks: a proxy's 200 to CONNECT would otherwise
    // pass for the final answer. The two LOW_SPEED options end a transfer that stays below one
    // byte per second for stallTimeoutSeconds.
    const auto set = [&](CURLoption option, auto value) { lib->easySetopt(c, option, value); };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, errorText);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_USERAGENT, kUserAgent);
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connectTimeoutSeconds));
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallTimeoutSeconds));
    set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, onHeaderLine);
    set(CURLOPT_HEADERDATA, &fetch);
    set(CURLOPT_WRITEFUNCTION, onBodyBytes);
    set(CURLOPT_WRITEDATA, &fetch);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, onProgress);
    set(CURLOPT_XFERINFODATA, &fetch);
    // POSTFIELDS makes the request a POST and does not copy the body, so request.body must stay
    // unchanged during the fetch. The explicit size allows zero bytes in it.
    if (request.post) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(CURLOPT_POSTFIELDS, request.body.data());
    }
    setProxy(*lib, c, request);
    trustTestCa(*lib, c, caBundle);

    // Blocks until the transfer ends; the sink is called from in here, on the calling thread.
    const CURLcode code = lib->easyPerform(c);
    outcome.result = resultOf(code, fetch);
    // fetch.status may still be that of a redirect when the transfer broke off, so without a final
    // answer -1 is reported.
    outcome.status = fetch.finalAnswerSeen ? fetch.status : -1;
    // errorText stays empty when libcurl has no details to give; its general text for the code is
    // used then, on success as well.
    outcome.error = errorText[0] ? errorText : lib->easyStrerror(code);
    return outcome;
}
