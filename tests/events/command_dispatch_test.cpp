#include "events/command_dispatch.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

namespace {

using Code = EventCommandCode;

// Every code with a case finds its own key, and no other code finds one: a code near a fast
// code, between the blocks, far out or negative runs as a line with no case.
TEST(CommandDispatch, EachCasedCodeFindsItsOwnKeyAndEveryOtherCodeNone) {
    std::set<std::int32_t> cased;
    std::set<std::uint8_t> keys;
    for (const Code code : command_dispatch::kCasedCodes) {
        const std::int32_t value = codeValue(code);
        SCOPED_TRACE(value);
        cased.insert(value);
        EXPECT_NE(dispatchKey(value), 0);
        EXPECT_LE(dispatchKey(value), kLastDispatchKey);
        keys.insert(dispatchKey(value));
    }
    EXPECT_EQ(keys.size(), command_dispatch::kCasedCodes.size()) << "two codes share a key";
    EXPECT_EQ(dispatchKey(codeValue(Code::FastAddPlus)), caseKey(Code::FastAddPlus));
    EXPECT_EQ(dispatchKey(codeValue(Code::EndOfList)), caseKey(Code::EndOfList));
    for (std::int32_t code = -3000; code <= 600000; ++code) {
        if (!cased.contains(code) && dispatchKey(code) != 0) ADD_FAILURE() << code << " has no case but finds a key";
    }
    for (const std::int32_t code : {INT_MIN, INT_MIN + 1, -1000000, 210000 + (1 << 22), 1 << 30, INT_MAX})
        EXPECT_EQ(dispatchKey(code), 0) << code;
}

// The codes that do nothing have no case: they run as the empty line.
TEST(CommandDispatch, CodesThatOnlyContinueHaveNoCase) {
    for (const Code code : {Code::None, Code::Comment, Code::Label, Code::NoOp, Code::NoOpAlt})
        EXPECT_EQ(dispatchKey(codeValue(code)), 0) << codeValue(code);
}

}  // namespace
