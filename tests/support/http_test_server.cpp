/*
 * Spawns the Python server with its standard input and output on two pipes and reads the ports it
 * announces on one line. The constructor blocks for that line, so a test can check running()
 * straight afterwards and then build URLs from the ports. The input pipe stays open for the
 * object's life.
 */
#include "support/http_test_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

extern char** environ;

namespace support {

HttpTestServer::HttpTestServer(const std::filesystem::path& script, const std::filesystem::path& workFolder,
                               const std::filesystem::path& fileRoot) {
    int toServer[2], fromServer[2];
    // Close-on-exec keeps the child from inheriting the raw pipe ends; only the copies made on 0
    // and 1 survive. Otherwise it would hold the write end of its own input and never see that
    // input end.
    if (::pipe2(toServer, O_CLOEXEC) != 0) return;
    if (::pipe2(fromServer, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toServer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromServer[1], 1);
    const std::string scriptText = script.string(), work = workFolder.string(), root = fileRoot.string();
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(scriptText.c_str()), const_cast<char*>(work.c_str()),
                    const_cast<char*>(root.c_str()), nullptr};
    const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toServer[0]);
    ::close(fromServer[1]);
    stdinPipe_ = toServer[1];
    if (spawned != 0) {
        // A failed spawn leaves the id unspecified, and the destructor must not signal it.
        pid_ = -1;
        ::close(fromServer[0]);
        return;
    }
    FILE* out = ::fdopen(fromServer[0], "r");
    char line[256] = {};
    // Waits for the server's line or its exit. The parent's copy of the write end is closed by
    // now, so an exit gives end of file.
    if (out && std::fgets(line, sizeof line, out)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag >> httpPort >> goodTlsPort >> unknownCaTlsPort >> wrongHostTlsPort >> expiredTlsPort;
        // All five numbers must follow the tag; if one is missing, the port returns to 0 and
        // running() is false.
        if (tag != "PORTS" || !words) httpPort = 0;
    }
    if (out) std::fclose(out);
    caFile = workFolder / "ca.pem";
}

HttpTestServer::~HttpTestServer() {
    if (stdinPipe_ >= 0) ::close(stdinPipe_);
    // The child is also waited for, so it has ended and leaves no zombie behind.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string HttpTestServer::httpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort) + path;
}

std::string HttpTestServer::httpsUrl(int port, const std::string& path, const std::string& host) const {
    return "https://" + host + ":" + std::to_string(port) + path;
}

}  // namespace support
