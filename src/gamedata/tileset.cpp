#include "gamedata/tileset.h"

#include <algorithm>

#include "catalogue/translate.h"
#include "gamedata/data_file_stream.h"
#include "gamedata/record_reading.h"
#include "kit/files.h"
#include "kit/kit_core.h"

int TilesetFormatVersion = 4;

namespace {

constexpr std::uint8_t kFirstVersionByte = 0xCF;
constexpr std::uint8_t kLastVersionByte = 0xD2;
constexpr std::uint8_t kEndByte = 0xCF;  // the same in every generation
constexpr std::uint8_t kSeparatorByte = 0xFF;
// Bits 0x10 and 0x100 of the first two generations imply 0x200 in the current one.
constexpr std::int32_t kOldPassageBits = 0x10 | 0x100;
constexpr std::int32_t kImpliedBit = 0x200;
// The fewest bytes of one stored tileset: nine empty strings, separator, two counts, the
// skipped byte.
constexpr std::size_t kMinTilesetBytes = 9 * 4 + 1 + 4 + 1 + 4;

int storedImageCount(int formatVersion) {
    return formatVersion >= 4 ? 32 : formatVersion == 3 ? 16 : 8;
}

// Inserts count zero entries before index at; a shorter table gets them at its end.
template <class T>
void insertZeros(std::vector<T>& table, std::size_t at, std::size_t count) {
    table.insert(table.begin() + static_cast<std::ptrdiff_t>(std::min(at, table.size())), count, T{0});
}

void showSeparatorBox() {
    kitShowMessageBox("", translateText("タイルセットのロードに失敗しました、ファイル破損の可能性があります"),
                      KitMessageBox::Ok);
}

void showDamagedBox() {
    kitShowMessageBox(translateText("ファイル読み込みエラー"), translateText("タイルセットデータの読み込みに失敗しました"),
                      KitMessageBox::OkCancel);
}

}  // namespace

TilesetData::TilesetData() : tileTags(kAutotileEntryCount), tileAttributes(kAutotileEntryCount, 0) {
    for (std::size_t i = 0; i < tileTags.size(); ++i) tileTags[i] = static_cast<std::uint8_t>(i);
}

bool TilesetData::read(DataFileStream& in, int formatVersion, bool& badSeparator) {
    name = in.readString();
    const int stored = storedImageCount(formatVersion);
    for (int i = 0; i < kTilesetImageCount; ++i)
        imageNames[static_cast<std::size_t>(i)] = i < stored ? in.readString() : std::string();
    if (in.readU8() != kSeparatorByte && in.ok()) badSeparator = true;

    const std::int32_t tagCount = readCount(in, 1);
    if (!in.ok()) return false;
    const auto tags = in.readBytes(static_cast<std::size_t>(tagCount));
    tileTags.assign(tags.begin(), tags.end());

    in.readU8();
    const bool byteAttributes = formatVersion == 1;
    const std::int32_t attributeCount = readCount(in, byteAttributes ? 1 : 4);
    if (!in.ok()) return false;
    tileAttributes.resize(static_cast<std::size_t>(attributeCount));
    for (std::int32_t& attribute : tileAttributes) attribute = byteAttributes ? in.readU8() : in.readI32();

    if (formatVersion < 3) {
        insertZeros(tileTags, 8, 8);
        insertZeros(tileAttributes, 8, 8);
        for (std::int32_t& attribute : tileAttributes)
            if (attribute & kOldPassageBits) attribute |= kImpliedBit;
    }
    if (formatVersion < 4) {
        insertZeros(tileTags, 16, 16);
        insertZeros(tileAttributes, 16, 16);
    }
    return in.ok();
}

int loadTilesetBytes(TilesetList& list, std::vector<std::uint8_t> file, std::string_view path) {
    DataFileStream& in = dataFileStream();
    DataFileHeader header;
    // A file too short for its header has no version byte: refused like an unknown version.
    const bool opened = openDataFileBytes(in, std::move(file), DataFileKind::Tileset, header);
    const std::uint8_t versionByte = in.readU8();
    if (!opened || !in.ok() || versionByte < kFirstVersionByte || versionByte > kLastVersionByte) {
        in.release();
        return 0;
    }
    TilesetFormatVersion = versionByte - kFirstVersionByte + 1;
    const std::int32_t count = readCount(in, kMinTilesetBytes);
    if (in.ok() && list.tilesets.size() > static_cast<std::size_t>(count)) list.tilesets.resize(static_cast<std::size_t>(count));
    // One box for the whole file: a damaged file would otherwise show one per tileset.
    bool badSeparator = false;
    // Tilesets past the list's end are appended as they are read, so a damaged count costs no
    // more than the tilesets actually there.
    for (std::size_t i = 0; in.ok() && i < static_cast<std::size_t>(count); ++i) {
        if (i == list.tilesets.size()) list.tilesets.emplace_back();
        if (!list.tilesets[i].read(in, TilesetFormatVersion, badSeparator)) break;
    }
    if (badSeparator) showSeparatorBox();
    if (in.readU8() != kEndByte || !in.ok()) {
        in.release();
        showDamagedBox();
        return 0;
    }
    const bool verified = verifyDataFile(in, DataFileKind::Tileset, header, path) == DescrambleResult::Done;
    in.release();
    return verified ? 1 : 0;
}

int loadTilesetFile(TilesetList& list, std::string_view path) {
    auto file = kitReadWholeFile(path);
    if (!file) return 0;
    return loadTilesetBytes(list, std::move(*file), path);
}
