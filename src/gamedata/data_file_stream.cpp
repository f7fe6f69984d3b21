#include "gamedata/data_file_stream.h"

#include <algorithm>

#include "base/error_report.h"
#include "base/fatal_error.h"
#include "base/text_format.h"
#include "catalogue/text_encoding.h"
#include "catalogue/translate.h"
#include "kit/files.h"
#include "kit/platform.h"

namespace {

constexpr DataFileHeaderLayout kCommonEventLayout = {10, {0, 3, 9}, 2, "ZOKAC", {1, 4, 5, 7, 8}, 6, true};
constexpr DataFileHeaderLayout kDatabaseLayout = {10, {0, 3, 9}, 2, "ZOKAM", {1, 4, 5, 7, 8}, 6, true};
constexpr DataFileHeaderLayout kGameSettingsLayout = {10, {0, 8, 6}, -1, "ZOKAM", {1, 4, 5, 7, 8}, 9, false};
constexpr DataFileHeaderLayout kMapLayout = {20, {0, 3, 9}, 2, "ZOKAM", {10, 11, 12, 13, 14}, 16, true};

// A file whose rename keeps failing (inside an archive, on a read-only medium) is given up on
// after this many names.
constexpr int kMaxRenameTries = 64;

std::uint8_t byteSum(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    return static_cast<std::uint8_t>(sum);
}

// The runtime generator's step x -> x * 214013 + 2531011, and steps composed from it.
struct LcgStep {
    std::uint32_t mul = 214013u;
    std::uint32_t add = 2531011u;
    std::uint32_t operator()(std::uint32_t x) const { return x * mul + add; }
    LcgStep then(const LcgStep& next) const { return {next.mul * mul, next.mul * add + next.add}; }
};

std::uint8_t xorValue(std::uint32_t state) {
    return static_cast<std::uint8_t>(((state >> 16) & 0x7FFF) >> 12);
}

// XORs every Step-th byte with the runtime's rand() sequence from seed, as one crtRand() call
// per byte would, but faster: a call per byte made unscrambling a large map cost more than
// parsing it. The sequence's one long dependency chain is split into sixteen lanes that each
// take every sixteenth number, independent enough for the compiler to run them as one vector.
// The shared generator is left in the state the per-byte calls would have left it in, for
// every later rand user.
template <std::size_t Step>
void xorPass(std::span<std::uint8_t> range, std::uint8_t seed) {
    constexpr std::size_t kLanes = 16;
    const LcgStep one;
    LcgStep leap = one;
    for (std::size_t i = 1; i < kLanes; ++i) leap = leap.then(one);
    const std::size_t count = (range.size() + Step - 1) / Step;
    std::uint32_t lanes[kLanes];
    std::uint32_t state = seed;
    for (std::uint32_t& lane : lanes) lane = state = one(state);
    std::uint8_t* bytes = range.data();
    std::size_t k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        for (std::size_t j = 0; j < kLanes; ++j) bytes[(k + j) * Step] ^= xorValue(lanes[j]);
        state = lanes[kLanes - 1];
        for (std::uint32_t& lane : lanes) lane = leap(lane);
    }
    for (std::size_t j = 0; k < count; ++k, ++j) {
        bytes[k * Step] ^= xorValue(lanes[j]);
        state = lanes[j];
    }
    crtSrand(count == 0 ? seed : state);
}

void reportDamagedFile(std::string_view fileName) {
    renameDamagedFile(fileName);
    const std::string message =
        formatText(translateText("ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。"),
                   std::string(fileName).c_str());
    const bool shownOnScreen = errorReportsActive();
    reportError(message, "", "");
    raiseFatalError({translateText("エラー"), message, 1}, shownOnScreen);
}

}  // namespace

const DataFileHeaderLayout& dataFileHeaderLayout(DataFileKind kind) {
    switch (kind) {
        case DataFileKind::CommonEvent: return kCommonEventLayout;
        case DataFileKind::GameSettings: return kGameSettingsLayout;
        case DataFileKind::Map: return kMapLayout;
        case DataFileKind::Database:
        case DataFileKind::Tileset: break;
    }
    return kDatabaseLayout;
}

void DataFileStream::load(std::vector<std::uint8_t> bytes) {
    buffer = std::move(bytes);
    cursor = ByteCursor(buffer);
}

void DataFileStream::release() {
    buffer.clear();
    buffer.shrink_to_fit();
    cursor = ByteCursor();
}

std::string DataFileStream::readString() {
    const std::int32_t count = readI32();
    if (!cursor.ok()) return {};
    if (count < 0) {
        cursor.fail();
        return {};
    }
    const auto bytes = cursor.take(static_cast<std::size_t>(count));
    if (!cursor.ok()) return {};
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    if (isUtf8) return std::string(text);
    return legacyToUtf8(text, dataLocaleName());
}

DataFileStream& dataFileStream() {
    static DataFileStream stream;
    return stream;
}

bool openDataFileBytes(DataFileStream& stream, std::vector<std::uint8_t> bytes, DataFileKind kind, DataFileHeader& header) {
    const DataFileHeaderLayout& layout = dataFileHeaderLayout(kind);
    stream.load(std::move(bytes));
    if (stream.buffer.size() < layout.length) {
        stream.cursor.seek(layout.length);  // fails the cursor at the end of the file
        return false;
    }
    const auto& b = stream.buffer;
    for (int i = 0; i < 3; ++i) header.seeds[i] = b[layout.seedAt[i]];
    header.check = layout.checkAt >= 0 ? b[static_cast<std::size_t>(layout.checkAt)] : 0;
    header.plain = true;
    for (std::size_t i = 0; i < layout.letters.size(); ++i)
        header.plain = header.plain && b[layout.letterAt[i]] == static_cast<std::uint8_t>(layout.letters[i]);
    header.isUtf8 = b[layout.utf8FlagAt] == 'U';
    stream.isUtf8 = header.isUtf8 ? 1 : 0;
    stream.cursor.seek(layout.length);
    if (!header.plain) {
        std::uint8_t unused = 0;
        descrambleDataFile(stream.buffer, layout.length, stream.buffer.size(), 3, header.seeds, 0, unused, "");
    }
    return true;
}

bool openDataFile(DataFileStream& stream, std::string_view path, DataFileKind kind, DataFileHeader& header) {
    auto bytes = kitReadWholeFile(path);
    if (!bytes) {
        stream.release();
        return false;
    }
    return openDataFileBytes(stream, std::move(*bytes), kind, header);
}

DescrambleResult descrambleDataFile(std::span<std::uint8_t> buffer, std::size_t start, std::size_t end, int seedCount,
                                    const std::array<std::uint8_t, 3>& seeds, int checkMode, std::uint8_t& check,
                                    std::string_view fileName) {
    seedCount = std::clamp(seedCount, 0, 3);
    if (seedCount >= 1 && std::all_of(seeds.begin(), seeds.begin() + seedCount, [](std::uint8_t s) { return s == 0; }))
        return DescrambleResult::Done;
    end = std::min(end, buffer.size());
    start = std::min(start, end);
    const auto range = buffer.subspan(start, end - start);
    if (checkMode < 0) check = byteSum(range);
    // Every byte, every second and every fifth, each pass from its own seed.
    if (seedCount >= 1) xorPass<1>(range, seeds[0]);
    if (seedCount >= 2) xorPass<2>(range, seeds[1]);
    if (seedCount >= 3) xorPass<5>(range, seeds[2]);
    if (checkMode > 0 && byteSum(range) != check) {
        reportDamagedFile(fileName);
        return DescrambleResult::ChecksumFailed;
    }
    return DescrambleResult::Done;
}

DescrambleResult verifyDataFile(DataFileStream& stream, DataFileKind kind, DataFileHeader& header,
                                std::string_view fileName) {
    const DataFileHeaderLayout& layout = dataFileHeaderLayout(kind);
    if (!layout.checksumVerified) return DescrambleResult::Done;
    if (std::all_of(header.seeds.begin(), header.seeds.end(), [](std::uint8_t s) { return s == 0; }))
        return DescrambleResult::Done;
    return descrambleDataFile(stream.buffer, layout.length, stream.position(), 0, header.seeds, 1, header.check, fileName);
}

std::string renameDamagedFile(std::string_view fileName, std::string_view suffix) {
    // Only a damaged file is set aside: a folder of that name is not the file we read.
    if (!fileExists(fileName)) return {};
    std::string target = std::string(fileName) + std::string(suffix);
    for (int tries = 0; tries < kMaxRenameTries; ++tries) {
        if (renameFileNoReplace(fileName, target)) return target;
        if (!fileExists(target)) return {};  // the rename failed for another reason: retrying cannot help
        target += 'x';
    }
    return {};
}
