/*
 * Moves the jump targets and operands of a list's lines into growable drafts, and back into one
 * block the lines share. Loading copies by line index, so a draft stays valid whatever later
 * happens to the line's old block. Storing first compares, then adds up sizes, then copies each
 * draft and points the line's spans at its share. Drafts past the list's end may be left over from
 * a longer list, so both functions count by the list's size.
 */
#include "events/compiled_draft.h"

#include <cstring>
#include <memory>
#include <type_traits>

namespace {

// The unit a list's block is made of: it keeps the operands in it aligned.
struct alignas(CompiledOperand) BlockWord {
    std::byte bytes[alignof(CompiledOperand)];
};

}  // namespace

void loadCompiledDrafts(const std::vector<EventCommand>& list, std::vector<CompiledDraft>& drafts) {
    if (drafts.size() < list.size()) drafts.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const EventCommand& line = list[i];
        CompiledDraft& draft = drafts[i];
        if (line.jumpTargets.empty() && line.operands.empty()) {
            draft.jumpTargets.clear();
            draft.operands.clear();
            continue;
        }
        draft.jumpTargets.assign(line.jumpTargets.begin(), line.jumpTargets.end());
        draft.operands.assign(line.operands.begin(), line.operands.end());
    }
}

void storeCompiledDrafts(std::vector<EventCommand>& list, const std::vector<CompiledDraft>& drafts) {
    static_assert(std::is_trivially_copyable_v<CompiledOperand> && alignof(CompiledOperand) >= alignof(std::int32_t));
    // A rerun that compiles a list to what its lines hold already (the store kept its cells in
    // place) leaves the list and its block as they are.
    bool unchanged = true;
    for (std::size_t i = 0; i < list.size() && unchanged; ++i)
        unchanged = list[i].jumpTargets == drafts[i].jumpTargets && list[i].operands == drafts[i].operands;
    if (unchanged) return;
    std::size_t operandCount = 0, targetCount = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        operandCount += drafts[i].operands.size();
        targetCount += drafts[i].jumpTargets.size();
    }
    // Operands first, then the jump targets: every value stays aligned.
    const std::size_t operandBytes = operandCount * sizeof(CompiledOperand);
    // Rounded up to whole words below: with 16-byte words, 40 bytes would take (40 + 15) / 16 = 3
    // words.
    const std::size_t bytes = operandBytes + targetCount * sizeof(std::int32_t);
    std::shared_ptr<const std::byte> block;
    if (bytes > 0) {
        // Not zeroed: every byte is written below.
        const auto words = std::make_shared_for_overwrite<BlockWord[]>((bytes + sizeof(BlockWord) - 1) / sizeof(BlockWord));
        // Shares ownership with the word array but points at its first byte, so dropping the last
        // reference frees the whole array.
        block = std::shared_ptr<const std::byte>(words, words[0].bytes);
    }
    // With no values at all the block is null, but then each line takes the empty branch below and
    // neither pointer is used.
    auto* operands = reinterpret_cast<CompiledOperand*>(const_cast<std::byte*>(block.get()));
    auto* targets = reinterpret_cast<std::int32_t*>(const_cast<std::byte*>(block.get()) + operandBytes);
    for (std::size_t i = 0; i < list.size(); ++i) {
        EventCommand& line = list[i];
        const CompiledDraft& draft = drafts[i];
        const std::size_t operandsHere = draft.operands.size(), targetsHere = draft.jumpTargets.size();
        // An empty line takes no share of the block, so it does not keep it alive.
        if (operandsHere == 0 && targetsHere == 0) {
            line.jumpTargets = {};
            line.operands = {};
            line.compiledBlock.reset();
            continue;
        }
        if (operandsHere > 0) std::memcpy(static_cast<void*>(operands), draft.operands.data(), operandsHere * sizeof(CompiledOperand));
        if (targetsHere > 0) std::memcpy(targets, draft.jumpTargets.data(), targetsHere * sizeof(std::int32_t));
        line.operands = CompiledSpan<CompiledOperand>(operandsHere > 0 ? operands : nullptr, operandsHere);
        line.jumpTargets = CompiledSpan<std::int32_t>(targetsHere > 0 ? targets : nullptr, targetsHere);
        line.compiledBlock = block;
        // The next line's values follow directly: after lines with 2 and 1 operands, the third
        // starts at operand 3.
        operands += operandsHere;
        targets += targetsHere;
    }
}
