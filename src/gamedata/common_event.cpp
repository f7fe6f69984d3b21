#include "gamedata/common_event.h"

#include <algorithm>
#include <limits>

#include "base/file_utilities.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/data_file_stream.h"
#include "gamedata/record_reading.h"
#include "kit/files.h"
#include "kit/kit_core.h"

namespace {

// Longest texts the editor's fields hold, in bytes after conversion.
constexpr std::size_t kMaxShortText = 511;
constexpr std::size_t kMaxSlotText = 255;
constexpr std::size_t kMaxLongText = 2047;

constexpr std::uint8_t kTagHeadOnly = 0x8E;
constexpr std::uint8_t kTagBlockA = 0x8F;
constexpr std::uint8_t kTagBlockB = 0x90;
constexpr std::uint8_t kTagBlockC = 0x91;
constexpr std::uint8_t kTagBlockD = 0x92;

// The fewest bytes of a stored record: tag, id, trigger, condition, setting bytes, an empty
// name, the command count, one empty command, the extra-byte count and tag T1.
constexpr std::size_t kMinRecordBytes = 1 + 4 + 1 + 4 + 4 + 2 + 4 + 4 + kMinEventCommandBytes + 4 + 1;

enum class TagStep { End, Next, Fail };

// The tag after a block: endTag ends the record, nextTag announces the next block, 0 is
// damage and anything else comes from a newer editor: warned about, and the record ends.
TagStep stepForTag(std::uint8_t tag, std::uint8_t endTag, std::uint8_t nextTag, bool& sawUnknownTag) {
    if (tag == endTag) return TagStep::End;
    if (tag == nextTag) return TagStep::Next;
    if (tag == 0) return TagStep::Fail;
    sawUnknownTag = true;
    return TagStep::End;
}

template <class T>
void growTo(std::vector<T>& table, std::int32_t count) {
    if (table.size() < static_cast<std::size_t>(count)) table.resize(static_cast<std::size_t>(count));
}

void readTexts(DataFileStream& in, std::vector<std::string>& texts) {
    const std::int32_t count = readCount(in, 4);
    growTo(texts, count);
    for (std::int32_t i = 0; i < count && in.ok(); ++i) texts[static_cast<std::size_t>(i)] = readLimitedString(in, kMaxShortText);
}

void readNumbers(DataFileStream& in, std::vector<std::int32_t>& numbers) {
    const std::int32_t count = readCount(in, 4);
    growTo(numbers, count);
    for (std::int32_t i = 0; i < count; ++i) numbers[static_cast<std::size_t>(i)] = in.readI32();
}

bool readBlockA(DataFileStream& in, CommonEventData& record) {
    readTexts(in, record.blockTexts);
    const std::int32_t byteCount = readCount(in, 1);
    const auto bytes = in.readBytes(static_cast<std::size_t>(byteCount));
    record.blockBytes.assign(bytes.begin(), bytes.end());
    const std::int32_t textListCount = readCount(in, 4);
    growTo(record.blockTextLists, textListCount);
    for (std::int32_t i = 0; i < textListCount && in.ok(); ++i) readTexts(in, record.blockTextLists[static_cast<std::size_t>(i)]);
    const std::int32_t numberListCount = readCount(in, 4);
    growTo(record.blockNumberLists, numberListCount);
    for (std::int32_t i = 0; i < numberListCount && in.ok(); ++i)
        readNumbers(in, record.blockNumberLists[static_cast<std::size_t>(i)]);
    readNumbers(in, record.blockNumbers);
    return in.ok();
}

void readBlockB(DataFileStream& in, CommonEventData& record) {
    record.slotTextsValue = in.readI32();
    for (std::string& text : record.slotTexts) text = readLimitedString(in, kMaxSlotText);
}

// The head, up to and including the memo.
bool readHead(DataFileStream& in, CommonEventData& record) {
    const std::uint8_t tag = in.readU8();
    if (!in.ok() || tag == 0) return false;
    record.id = in.readI32();
    record.trigger = in.readU8();
    record.conditionVariable = in.readI32();
    record.conditionValue = in.readI32();
    record.settingByte1 = in.readU8();
    record.settingByte2 = in.readU8();
    record.name = readLimitedString(in, kMaxShortText);
    const std::int32_t commandCount = readCount(in, kMinEventCommandBytes);
    if (!in.ok() || commandCount == 0) return false;
    if (!readCommandList(in, commandCount, record.commands)) return false;
    const std::int32_t extraCount = readCount(in, 1);
    const auto extra = in.readBytes(static_cast<std::size_t>(extraCount));
    if (record.extraBytes.size() < extra.size()) record.extraBytes.resize(extra.size(), 0);
    std::copy(extra.begin(), extra.end(), record.extraBytes.begin());
    if (extraCount >= 1) record.memo = readLimitedString(in, kMaxShortText);
    return in.ok();
}

// Blocks B to D, each announced by the tag before it; false on damage.
bool readLaterBlocks(DataFileStream& in, CommonEventData& record, bool& sawUnknownTag) {
    readBlockB(in, record);
    TagStep step = stepForTag(in.readU8(), kTagBlockB, kTagBlockC, sawUnknownTag);
    if (!in.ok() || step == TagStep::Fail) return false;
    if (step == TagStep::End) return true;
    record.noteText = readLimitedString(in, kMaxLongText);
    step = stepForTag(in.readU8(), kTagBlockC, kTagBlockD, sawUnknownTag);
    if (!in.ok() || step == TagStep::Fail) return false;
    if (step == TagStep::End) return true;
    record.resultText = readLimitedString(in, kMaxLongText);
    record.resultSlot = in.readI32();
    // The last tag has no next block, and even 0 only ends the record.
    if (in.readU8() != kTagBlockD) sawUnknownTag = true;
    return in.ok();
}

void showMissingFileBox() {
    kitShowMessageBox(translateText("読み込みエラー"), translateText("コモンイベントデータの読み込みに失敗しました"),
                      KitMessageBox::Ok);
}

void showDamagedFileBox(std::string_view path) {
    const std::string text =
        formatText(translateText("コモンイベントファイル \"%s\"が破損しています。"), std::string(path).c_str());
    kitShowMessageBox("Error", text, KitMessageBox::Ok);
}

void showNewerDataWarning() {
    kitShowMessageBox(translateText("読み込み失敗"),
                      translateText("コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可能性があり"
                                    "ます、最新ツールでロードしてください。"),
                      KitMessageBox::Ok);
}

bool isFileVersion(std::uint8_t version) {
    return version == 0x8F || version == 0x90 || version == 0xC9;
}

bool isEndByte(std::uint8_t endByte) {
    return endByte == 0x8F || endByte == 0x90;
}

}  // namespace

bool CommonEventData::read(DataFileStream& in, bool* sawUnknownTag) {
    blockTexts.assign(11, std::string());
    blockBytes.assign(10, 0);
    blockTextLists.assign(10, {});
    blockNumberLists.assign(10, {});
    blockNumbers.assign(5, 0);
    bool unknownTag = false;
    bool ok = readHead(in, *this);
    if (ok) {
        const std::uint8_t tag = in.readU8();
        ok = in.ok() && tag != 0;
        if (ok && tag != kTagHeadOnly) {
            // After the head even an unknown tag is followed by block A.
            if (tag != kTagBlockA && tag != kTagBlockB) unknownTag = true;
            const TagStep step = readBlockA(in, *this) ? stepForTag(in.readU8(), kTagBlockA, kTagBlockB, unknownTag)
                                                       : TagStep::Fail;
            ok = in.ok() && step != TagStep::Fail && (step == TagStep::End || readLaterBlocks(in, *this, unknownTag));
        }
    }
    if (sawUnknownTag && unknownTag) *sawUnknownTag = true;
    return ok;
}

CommonEventList& makeCommonEventList() {
    static CommonEventList list(1);
    return list;
}

void resizeCommonEventList(CommonEventList& list, std::int32_t count) {
    list.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t i = 0; i < list.size(); ++i) list[i].id = static_cast<std::int32_t>(i);
}

int loadCommonEventBytes(std::vector<std::uint8_t> file, std::string_view path, CommonEventList& list) {
    DataFileStream& in = dataFileStream();
    DataFileHeader header;
    const bool opened = openDataFileBytes(in, std::move(file), DataFileKind::CommonEvent, header);
    const std::uint8_t version = in.readU8();
    if (!opened || !in.ok() || !isFileVersion(version)) {
        in.release();
        return 0;
    }
    const std::int32_t count = readCount(in, kMinRecordBytes);
    if (!in.ok()) {
        in.release();
        showDamagedFileBox(path);
        return 0;
    }
    // Records are read over the list's entries in place (a short record keeps the later blocks
    // of the entry it is read into); entries past the old end are appended one by one as they
    // are read, so a damaged count allocates no more than the records actually there.
    if (list.size() > static_cast<std::size_t>(count)) resizeCommonEventList(list, count);
    bool warned = false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        if (i == list.size()) list.emplace_back();
        bool sawUnknownTag = false;
        const bool read = list[i].read(in, &sawUnknownTag);
        list[i].id = static_cast<std::int32_t>(i);
        // One warning for the whole file: newer data would otherwise show one per record.
        if (sawUnknownTag && !warned) {
            warned = true;
            showNewerDataWarning();
        }
        if (!read) {
            in.release();
            showDamagedFileBox(path);
            return 0;
        }
    }
    const std::uint8_t endByte = in.readU8();
    if (!in.ok() || !isEndByte(endByte)) {
        in.release();
        return 0;
    }
    const bool verified = verifyDataFile(in, DataFileKind::CommonEvent, header, path) == DescrambleResult::Done;
    in.release();
    return verified ? 1 : 0;
}

int loadCommonEventFile(std::string_view path, CommonEventList& list) {
    auto file = kitReadWholeFile(path);
    if (!file) {
        showMissingFileBox();
        return 0;
    }
    return loadCommonEventBytes(std::move(*file), path, list);
}

std::int32_t loadCommonEventExportBytes(std::vector<std::uint8_t> file, std::int32_t startIndex, CommonEventList& list) {
    DataFileStream& in = dataFileStream();
    in.load(std::move(file));
    const std::uint32_t magic = in.cursor.u32le();
    const std::int32_t count = readCount(in, kMinRecordBytes);
    const bool known = magic == kCommonExportMagicLegacy || magic == kCommonExportMagicUtf8;
    if (!in.ok() || !known || startIndex < 0 || count > std::numeric_limits<std::int32_t>::max() - startIndex) {
        in.release();
        return -1;
    }
    in.isUtf8 = magic == kCommonExportMagicUtf8 ? 1 : 0;
    // Read aside first: a damaged file must not leave half-overwritten or extra common events.
    // Each record is read over a copy of the entry it replaces, so that a record without the
    // later blocks keeps that entry's blocks, as reading in place would.
    CommonEventList records;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto target = static_cast<std::size_t>(startIndex + i);
        CommonEventData& record = target < list.size() ? records.emplace_back(list[target]) : records.emplace_back();
        if (!record.read(in)) {
            in.release();
            return -1;
        }
    }
    in.release();
    const std::int32_t end = startIndex + count;
    if (list.size() < static_cast<std::size_t>(end)) resizeCommonEventList(list, end);
    for (std::int32_t i = 0; i < count; ++i) {
        CommonEventData& entry = list[static_cast<std::size_t>(startIndex + i)];
        entry = std::move(records[static_cast<std::size_t>(i)]);
        entry.id = startIndex + i;
    }
    return count;
}

std::int32_t loadCommonEventExport(std::string_view path, std::int32_t startIndex, std::int32_t, CommonEventList& list) {
    // The name comes from an event command: it must not leave the game folder.
    if (!isSafeFilePath(path, 1)) return -1;
    auto file = kitReadWholeFile(path);
    if (!file) return -1;
    return loadCommonEventExportBytes(std::move(*file), startIndex, list);
}
