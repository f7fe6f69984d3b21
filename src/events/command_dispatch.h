#pragma once
// The run loop's switch key of a command code. The codes lie far apart (-1 to 499 for most
// handlers and short commands, 1002, 10001, and the fast codes of the speed-up pass from 103000
// to 498001), so a switch on the code itself becomes several jump tables behind a chain of
// compares, and the fast codes, the lines that run most, pay the longest chain. The key numbers
// the codes that have a case 1, 2, 3 ... in the order of kCasedCodes, so that one jump table
// holds every case; any other code keys to 0 (no case: the line does nothing and continues).
//
// A code finds its key through a perfect hash: a multiplier, chosen when the program is
// compiled, gives each cased code a place of its own among 1024; the place holds the key, and
// the key's code is compared with the code, so that every other code finds 0. A line costs a
// multiplication and two small loads, whatever its code.

#include <array>
#include <cstdint>

#include "events/event_command_code.h"

namespace command_dispatch {

using Code = EventCommandCode;

// Every code the run loop has a case for.
inline constexpr std::array kCasedCodes = {
    Code::EndOfList, Code::ShowMessage, Code::ShowChoices, Code::CloseChoices, Code::CloseMessage,
    Code::DebugText, Code::ClearDebugText, Code::NumberCondition, Code::StringCondition,
    Code::VariableOperation, Code::StringOperation, Code::KeyInput, Code::VariableOperationPlus,
    Code::SimulateInput, Code::SetInputAcceptance, Code::Transfer, Code::Sound, Code::SynthVoice,
    Code::Picture, Code::ColorTone, Code::TransitionSettings, Code::PrepareTransition,
    Code::ExecuteTransition, Code::LoopStart, Code::LoopBreak, Code::ExitEvent, Code::EraseEvent,
    Code::ReturnToTitle, Code::EndGame, Code::LoopContinue, Code::FreezeMapView, Code::ResumeMapView,
    Code::LoopCount, Code::Wait, Code::MoveRoute, Code::WaitForMoves, Code::CallCommonEvent,
    Code::ReserveEvent, Code::JumpToLabel, Code::SaveLoad, Code::ReadSaveData, Code::WriteSaveData,
    Code::MovesDuringEventsOn, Code::MovesDuringEventsOff, Code::SetTileAttribute, Code::ChangeTileset,
    Code::SetMapCells, Code::DatabaseOperation, Code::DatabaseCsv, Code::DatabaseInsertRemove,
    Code::Download, Code::ChangeParty, Code::ShakeScreen, Code::ScrollScreen, Code::Effect,
    Code::CallCommonEventByName, Code::CaseLabel, Code::CaseLabelPlain, Code::ElseLabel,
    Code::ElseLabelPlain, Code::LoopEnd, Code::BranchEnd, Code::YieldPoint, Code::SystemCommand,
    // The fast codes of the speed-up pass.
    Code::FastSkip,
    Code::FastIfGreater, Code::FastIfGreaterEqual, Code::FastIfEqual, Code::FastIfLessEqual,
    Code::FastIfLess, Code::FastIfNotEqual, Code::FastIfBitsSet,
    Code::FastLoopBreak, Code::FastLoopContinue, Code::FastSkipLoop,
    Code::FastSetPlus, Code::FastSetMinus, Code::FastSetTimes,
    Code::FastAddPlus, Code::FastAddMinus, Code::FastAddTimes,
    Code::FastSubPlus, Code::FastSubMinus, Code::FastSubTimes,
    Code::FastMulPlus, Code::FastMulMinus, Code::FastMulTimes,
    Code::FastDivPlus, Code::FastDivMinus,
    Code::FastCopy, Code::FastAddTo, Code::FastSubFrom, Code::FastMulBy, Code::FastDbWrite, Code::FastDbRead,
    Code::FastElseLabel,
    Code::FastLoopEnd, Code::FastCountLoopEnd,
};
static_assert(kCasedCodes.size() < 256);

inline constexpr int kPlaceBits = 10;

constexpr std::uint32_t placeOf(std::int32_t code, std::uint32_t multiplier) {
    return (static_cast<std::uint32_t>(code) * multiplier) >> (32 - kPlaceBits);
}

// The first multiplier from a fixed start that gives every cased code a place of its own.
consteval std::uint32_t findMultiplier() {
    std::uint32_t multiplier = 0x9E3779B1u;
    for (int attempt = 0; attempt < 100000; ++attempt, multiplier += 2 * 0x5851F42Du) {
        std::array<bool, (1u << kPlaceBits)> taken{};
        bool distinct = true;
        for (const Code code : kCasedCodes) {
            bool& place = taken[placeOf(codeValue(code), multiplier)];
            if (place) {
                distinct = false;
                break;
            }
            place = true;
        }
        if (distinct) return multiplier;
    }
    throw "no multiplier gives the cased codes places of their own";
}

inline constexpr std::uint32_t kMultiplier = findMultiplier();

struct Tables {
    std::array<std::uint8_t, (1u << kPlaceBits)> keyAt{};            // by place; 0 none
    std::array<std::int32_t, kCasedCodes.size() + 1> codeOfKey{};   // [0]: a code without a case
};

consteval Tables makeTables() {
    Tables t;
    for (std::size_t i = 0; i < kCasedCodes.size(); ++i) {
        const std::int32_t code = codeValue(kCasedCodes[i]);
        for (std::size_t k = 0; k < i; ++k)
            if (kCasedCodes[k] == kCasedCodes[i]) throw "a code listed twice";
        t.keyAt[placeOf(code, kMultiplier)] = static_cast<std::uint8_t>(i + 1);
        t.codeOfKey[i + 1] = code;
    }
    t.codeOfKey[0] = codeValue(Code::None);
    return t;
}

inline constexpr Tables kTables = makeTables();

}  // namespace command_dispatch

inline constexpr std::uint8_t kLastDispatchKey = static_cast<std::uint8_t>(command_dispatch::kCasedCodes.size());

// The key the run loop switches on: from 1 for a code that has a case, 0 for any other; never
// above kLastDispatchKey.
constexpr std::uint8_t dispatchKey(std::int32_t code) {
    using namespace command_dispatch;
    const std::uint8_t key = kTables.keyAt[placeOf(code, kMultiplier)];
    return kTables.codeOfKey[key] == code ? key : 0;
}

// The case label of a code in the run loop's switch.
consteval std::uint8_t caseKey(EventCommandCode code) {
    for (std::size_t i = 0; i < command_dispatch::kCasedCodes.size(); ++i)
        if (command_dispatch::kCasedCodes[i] == code) return static_cast<std::uint8_t>(i + 1);
    throw "a code without a place in kCasedCodes";
}
