#pragma once
// What a command line does: the first integer argument of every EventCommand. Most codes go to
// a handler of their own; short commands, the loop and branch lines and the fast codes the
// speed-up pass writes are carried out by the run loop itself.
//
// Every line ends in one of three ways (the outcome beside each code):
//   continue  the next line runs at once, in the same call of the run loop;
//   advance   the run loop returns; the update moves on one line and checks the waits again;
//   result    the handler answers: true acts as advance, false ends the interpreter's frame
//             with the line still current, so it runs again in the next frame.
// A code not listed here does nothing and continues.

#include <cstdint>

enum class EventCommandCode : std::int32_t {
    EndOfList = -1,              // advance: ends the list
    None = 0,                    // continue: the empty line
    ShowMessage = 101,           // result
    ShowChoices = 102,           // result
    Comment = 103,               // continue
    CloseChoices = 104,          // advance
    CloseMessage = 105,          // advance
    DebugText = 106,             // continue
    ClearDebugText = 107,        // continue
    NumberCondition = 111,       // continue
    StringCondition = 112,       // continue
    VariableOperation = 121,     // continue
    StringOperation = 122,       // result
    KeyInput = 123,              // result
    VariableOperationPlus = 124, // continue
    SimulateInput = 125,         // continue
    SetInputAcceptance = 126,    // continue
    Transfer = 130,              // result
    Sound = 140,                 // continue
    SynthVoice = 141,            // continue
    Picture = 150,               // continue
    ColorTone = 151,             // result
    TransitionSettings = 160,    // advance
    PrepareTransition = 161,     // result
    ExecuteTransition = 162,     // result
    LoopStart = 170,             // continue
    LoopBreak = 171,             // continue
    ExitEvent = 172,             // advance
    EraseEvent = 173,            // result
    ReturnToTitle = 174,         // advance
    EndGame = 175,               // advance
    LoopContinue = 176,          // continue
    FreezeMapView = 177,         // advance
    ResumeMapView = 178,         // advance
    LoopCount = 179,             // continue
    Wait = 180,                  // advance
    MoveRoute = 201,             // result
    WaitForMoves = 202,          // advance
    CallCommonEvent = 210,       // result (always true)
    ReserveEvent = 211,          // advance
    Label = 212,                 // continue
    JumpToLabel = 213,           // continue
    SaveLoad = 220,              // result
    ReadSaveData = 221,          // result
    WriteSaveData = 222,         // result
    MovesDuringEventsOn = 230,   // advance
    MovesDuringEventsOff = 231,  // advance
    SetTileAttribute = 240,      // advance
    ChangeTileset = 241,         // advance
    SetMapCells = 242,           // result
    DatabaseOperation = 250,     // continue
    DatabaseCsv = 251,           // continue
    DatabaseInsertRemove = 252,  // continue
    Download = 260,              // result
    ChangeParty = 270,           // result
    ShakeScreen = 280,           // advance
    ScrollScreen = 281,          // result
    Effect = 290,                // result
    CallCommonEventByName = 300, // result
    CaseLabel = 401,             // continue
    CaseLabelPlain = 402,        // continue
    ElseLabel = 420,             // continue
    ElseLabelPlain = 421,        // continue
    LoopEnd = 498,               // continue
    BranchEnd = 499,             // continue
    NoOp = 1000,                 // continue
    NoOpAlt = 1001,              // continue
    YieldPoint = 1002,           // advance
    SystemCommand = 10001,       // result

    // Fast codes written by the common-event speed-up pass; all continue.
    FastSkip = 103000,
    FastIfGreater = 111000,
    FastIfGreaterEqual = 111001,
    FastIfEqual = 111002,
    FastIfLessEqual = 111003,
    FastIfLess = 111004,
    FastIfNotEqual = 111005,
    FastIfBitsSet = 111006,
    FastLoopBreak = 171000,
    FastLoopContinue = 176000,
    FastSkipLoop = 179000,
    // 210000 + 10a + c: target (a: 0 =, 1 +=, 2 -=, 3 *=, 4 /=) first (c: 0 +, 1 -, 2 *) second.
    FastArithmeticFirst = 210000,
    FastSetPlus = 210000,
    FastSetMinus = 210001,
    FastSetTimes = 210002,
    FastAddPlus = 210010,
    FastAddMinus = 210011,
    FastAddTimes = 210012,
    FastSubPlus = 210020,
    FastSubMinus = 210021,
    FastSubTimes = 210022,
    FastMulPlus = 210030,
    FastMulMinus = 210031,
    FastMulTimes = 210032,
    FastDivPlus = 210040,
    FastDivMinus = 210041,
    FastArithmeticLast = 210041,
    FastCopy = 250000,
    FastAddTo = 250001,
    FastSubFrom = 250002,
    FastMulBy = 250003,
    FastDbWrite = 250100,
    FastDbRead = 250101,
    FastElseLabel = 420000,
    FastLoopEnd = 498000,
    FastCountLoopEnd = 498001,
};

constexpr std::int32_t codeValue(EventCommandCode code) { return static_cast<std::int32_t>(code); }

// The LoopEnd family a loop break searches for: LoopEnd and its fast forms 498000..498999.
constexpr bool isLoopEndCode(std::int32_t code) {
    return code == codeValue(EventCommandCode::LoopEnd) || (code >= 498000 && code <= 498999);
}
