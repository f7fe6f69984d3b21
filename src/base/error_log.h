#pragma once
// Game_ErrorLog.txt: every error report appends its three lines and a line of twenty hyphens.
// UTF-8, CR LF line ends (a line feed inside a line becomes CR LF as well). Start-up deletes
// it, so it holds the errors of one run.

#include <initializer_list>
#include <string>
#include <string_view>

inline constexpr std::string_view kErrorLogFileName = "Game_ErrorLog.txt";
inline constexpr std::string_view kErrorLogSeparator = "--------------------";

// The log lives in the working folder, which start-up makes the program folder.
std::string errorLogPath();

// Appends one line. The file is rewritten through a temporary file renamed into place. False
// when it cannot be read or written; a log that cannot be read is left as it is rather than
// deleted, so its earlier lines survive.
bool appendErrorLog(std::string_view line);
bool appendErrorLogLines(std::initializer_list<std::string_view> lines);
// Start-up's fresh start.
void deleteErrorLog();
