/*
 * Adds to the error log by reading the old text, joining the new lines in memory and writing the
 * whole file back, so each call costs more as the log grows.
 */
#include "base/error_log.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "kit/files.h"
#include "kit/platform.h"

namespace {

// Read from disk directly: the kit's file layer may have data archives installed in front of it.
std::optional<std::string> readPlainFile(const std::string& path) {
    const auto resolved = kitResolvePath(path);
    if (!resolved) return std::nullopt;
    std::ifstream in(*resolved, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file does not set bad(), a failed read does; a partly read log is
    // thus not written back over the full one.
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

std::string errorLogPath() {
    return std::string(kErrorLogFileName);
}

bool appendErrorLogLines(std::initializer_list<std::string_view> lines) {
    const std::string path = errorLogPath();
    std::string text;
    // A missing log simply starts empty.
    if (fileExists(path)) {
        auto old = readPlainFile(path);
        if (!old) return false;
        text = std::move(*old);
    }
    for (std::string_view line : lines) {
        text += toCrLf(line);
        text += "\r\n";
    }
    return writeFileAtomically(path, text);
}

bool appendErrorLog(std::string_view line) {
    return appendErrorLogLines({line});
}

void deleteErrorLog() {
    removeFile(errorLogPath());
}
