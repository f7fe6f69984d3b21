#pragma once
// Starts tests/net/http_test_server.py (a loopback HTTP server with TLS listeners and a test CA
// of its own) for the life of this object.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace support {

class HttpTestServer {
public:
    // script: the server's path; workFolder: where its certificates go; fileRoot: what /files/
    // serves.
    HttpTestServer(const std::filesystem::path& script, const std::filesystem::path& workFolder,
                   const std::filesystem::path& fileRoot);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool running() const { return httpPort > 0; }
    std::string httpUrl(const std::string& path) const;   // http://127.0.0.1:<port><path>
    // https://<host>:<port><path> on one of the TLS listeners.
    std::string httpsUrl(int port, const std::string& path, const std::string& host = "localhost") const;

    int httpPort = 0;
    int goodTlsPort = 0, unknownCaTlsPort = 0, wrongHostTlsPort = 0, expiredTlsPort = 0;
    std::filesystem::path caFile;

private:
    pid_t pid_ = -1;
    int stdinPipe_ = -1;   // its closing ends the server
};

}  // namespace support
