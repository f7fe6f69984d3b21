/*
 * Checks by captured stderr text how the shell tells of trouble. Ordinary reports pass only while
 * reports are switched on; a fatal error goes to a handler and also waits as one pending record
 * until it is taken. That state outlives a call, so each test puts back what it switched on.
 */
#include "shell/error_report.h"

#include <gtest/gtest.h>

#include "shell/fatal_error.h"

namespace {

TEST(ReportError, DroppedWhileNoSceneRunsThenWrittenToStderr) {
    testing::internal::CaptureStderr();
    reportError("before the first scene", "", "");
    setErrorReportsActive(true);
    reportError("line one", "line two", "");
    setErrorReportsActive(false);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.find("before the first scene"), std::string::npos);
    EXPECT_EQ(written, "line one\nline two\n\n");
}

TEST(FatalError, ToldToThePlayerAndHandedToTheProgram) {
    // Drops a pending error left by earlier code; since the first is kept, it would hide the one
    // raised below.
    takePendingFatalError();
    int handled = 0;
    setFatalErrorHandler([&](const FatalError& error) { handled = error.exitCode; });
    testing::internal::CaptureStderr();
    raiseFatalError({"Error", "the data file is damaged", 1});
    // Already shown, so its text is not printed again, yet the handler still gets it: handled goes
    // from 1 to 2.
    raiseFatalError({"Error", "a second one", 2}, /*alreadyShown=*/true);
    const std::string shown = testing::internal::GetCapturedStderr();
    setFatalErrorHandler(nullptr);
    EXPECT_NE(shown.find("the data file is damaged"), std::string::npos);
    EXPECT_EQ(shown.find("a second one"), std::string::npos);
    EXPECT_EQ(handled, 2);
    const auto pending = takePendingFatalError();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->message, "the data file is damaged");  // the first one is kept
    EXPECT_FALSE(takePendingFatalError());
}

}  // namespace
