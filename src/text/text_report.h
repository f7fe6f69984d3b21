#pragma once
// Where the text subsystem reports: the central error report by default. Tests install their
// own sink to collect the reports instead of waiting on a box.

#include <functional>
#include <string>

using TextReportSink = std::function<void(const std::string&, const std::string&, const std::string&)>;

// Empty: reports go to reportError.
TextReportSink& textReportSink();
void reportTextError(const std::string& line1, const std::string& line2, const std::string& line3);
// The location line of the running event command.
std::string textRunLocation();
// translateText with every "%d" replaced by the number.
std::string translateWithNumber(const char* key, long long number);
