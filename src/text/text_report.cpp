/*
 * Sends text errors to an installed sink or else to the central report, and fills numbers into
 * translated texts.
 */
#include "text/text_report.h"

#include "base/error_report.h"
#include "catalogue/translate.h"

TextReportSink& textReportSink() {
    static TextReportSink sink;
    return sink;
}

void reportTextError(const std::string& line1, const std::string& line2, const std::string& line3) {
    if (const TextReportSink& sink = textReportSink()) {
        sink(line1, line2, line3);
        return;
    }
    reportError(line1, line2, line3);
}

std::string textRunLocation() { return describeRunLocation(); }

std::string translateWithNumber(const char* key, long long number) {
    std::string text = translateText(key);
    const std::string digits = std::to_string(number);
    // The search resumes behind the inserted digits: with 42 put in at position 3 it goes on at 5,
    // whatever the number's length.
    for (std::size_t p = text.find("%d"); p != std::string::npos; p = text.find("%d", p + digits.size()))
        text.replace(p, 2, digits);
    return text;
}
