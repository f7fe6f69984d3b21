/*
 * Loads image sheets from the data folder, cuts them into equal cells and shares the handles by
 * file name. loadCellImage adds an entry, find turns the name into its number, and entry turns the
 * number into a handle list. That number also indexes columns and rows, so the three vectors must
 * grow together. reloadCellImages remakes images without changing the numbers, releaseCellImages
 * empties the cache, and loadDividedImage applies the same cutting to a sheet kept outside it.
 */
#include "text/cell_image_cache.h"

#include "base/error_report.h"
#include "base/file_utilities.h"
#include "base/game_folders.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "kit/files.h"
#include "kit/graphics.h"
#include "system/startup_state.h"

namespace {

constexpr const char* kReadErrorNote = "ファイル読み込みエラー";

// The whole file through the kit's file layer (archives first), or false. A name that would
// leave the game folder is treated as missing.
bool readWholeFile(std::string_view fileName, const std::string& path, std::vector<std::uint8_t>& bytes) {
    if (!isSafeFilePath(fileName, 1)) return false;
    const int file = kitOpenFile(path);
    if (file == 0) return false;
    const std::int64_t size = kitGetOpenFileSize(file);
    // A size of 0 or less skips the read and leaves the buffer empty, so an empty file counts as
    // found and fails later, when no image can be made from it.
    bytes.assign(size > 0 ? static_cast<std::size_t>(size) : 0, 0);
    const std::int64_t read = bytes.empty() ? 0 : kitReadFile(bytes.data(), size, file);
    kitCloseFile(file);
    if (read < 0) return false;
    bytes.resize(static_cast<std::size_t>(read));
    return true;
}

int imageFromBytes(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return -1;
    return kitCreateImageFromMemory(bytes.data(), bytes.size(), nullptr, 0, 1, 0);
}

// Appends one derived image per cell, row by row. A sheet whose cells would be smaller than a
// pixel, or a grid of no cells, gets none.
void appendCells(std::vector<int>& list, int sheet, std::int32_t columns, std::int32_t rows) {
    int width = 0, height = 0;
    kitGetImageSize(sheet, &width, &height);
    if (columns < 1 || rows < 1) return;
    // Division is possible only after the counts are known to be at least 1. It drops fractions: a
    // sheet 100 wide in 3 columns gives cells of 33, and the last pixel column stays unused.
    const int cellWidth = width / columns, cellHeight = height / rows;
    if (cellWidth < 1 || cellHeight < 1) return;
    list.reserve(list.size() + static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < columns; ++c)
            list.push_back(kitDeriveImage(c * cellWidth, r * cellHeight, cellWidth, cellHeight, sheet));
}

void reportMissing(const std::string& path) {
    reportError(translateText("■LoadGraphic error:以下のファイルが見つかりません"),
                formatText(translateText("■エラー:「%s」が見つかりません\n"), path.c_str()),
                translateText("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
}

void reportNotAnImage(std::string_view fileName) {
    if (isMovieFile(fileName)) {
        reportError(translateText("■LoadGraphic error:動画ファイルは読み込めません"), std::string(fileName), "");
        return;
    }
    reportError(translateText("【アクセスエラー】ファイルにアクセスできませんでした。 "),
                translateText("WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。"),
                std::string(fileName));
}

}  // namespace

std::int32_t CellImageCache::find(std::string_view fileName) const {
    const auto it = names.find(std::string(fileName));
    return it == names.end() ? -1 : it->second;
}

// The pointer leads into the outer vector, whose elements may move when loadCellImage adds an
// entry and are gone after releaseCellImages. Look the entry up again after either call.
const std::vector<int>* CellImageCache::entry(std::int32_t number) const {
    if (number < 0 || static_cast<std::size_t>(number) >= handles.size()) return nullptr;
    return &handles[static_cast<std::size_t>(number)];
}

CellImageCache& cellImageCache() {
    static CellImageCache cache;
    return cache;
}

bool loadCellImage(std::string_view fileName, std::int32_t first, std::int32_t second, std::int32_t mode) {
    CellImageCache& cache = cellImageCache();
    if (fileName.empty() || cache.find(fileName) >= 0) return true;
    const std::string path = gameFolders().dataFolderPath + std::string(fileName);
    std::vector<std::uint8_t> bytes;
    // Both failures return before the cache is touched, so the name stays unknown and the next
    // call tries the file again.
    if (!readWholeFile(fileName, path, bytes)) {
        reportMissing(path);
        return false;
    }
    const int sheet = imageFromBytes(bytes);
    if (sheet == -1) {
        reportNotAnImage(fileName);
        return false;
    }
    std::int32_t columns = first, rows = second;
    if (mode == 1) {
        // A sheet of 96 by 128 with cells of 32 by 32 gives 3 columns and 4 rows. A cell size
        // below 1 gives 0, and the entry then holds the sheet without cells.
        int width = 0, height = 0;
        kitGetImageSize(sheet, &width, &height);
        columns = first >= 1 ? width / first : 0;
        rows = second >= 1 ? height / second : 0;
    }
    // The new number is the count of lists before this one is added, so this line must come before
    // emplace_back.
    cache.names[std::string(fileName)] = static_cast<std::int32_t>(cache.handles.size());
    cache.columns.push_back(columns);
    cache.rows.push_back(rows);
    std::vector<int>& list = cache.handles.emplace_back();
    list.push_back(sheet);
    appendCells(list, sheet, columns, rows);
    return true;
}

bool reloadCellImages(std::int32_t mode) {
    CellImageCache& cache = cellImageCache();
    for (const auto& [name, number] : cache.names) {
        if (name.empty()) continue;
        const auto index = static_cast<std::size_t>(number);
        if (index >= cache.handles.size()) continue;
        const std::string path = gameFolders().dataFolderPath + name;
        std::vector<std::uint8_t> bytes;
        // Entries are visited in name order: a missing file leaves the ones before it reloaded and
        // the ones after it untouched. A mode other than 0 or 1 reads the files but changes no
        // image.
        if (!readWholeFile(name, path, bytes)) {
            reportError(formatText(translateText("■ReLoadGraphic error:ファイル %s が見つかりません\n%s"),
                                   path.c_str(), name.c_str()),
                        translateText(kReadErrorNote), "");
            return false;
        }
        std::vector<int>& list = cache.handles[index];
        if (mode == 0) {
            // The handle values stay the same in this mode. An empty file leaves the old picture
            // in place.
            if (!list.empty() && !bytes.empty())
                kitReloadImageFromMemory(bytes.data(), bytes.size(), list[0], nullptr, 0, 1, 0);
        } else if (mode == 1) {
            const std::size_t length = list.size();
            // Handles copied out of the list earlier are dead from here on, while the entry number
            // and its stored grid stay valid.
            for (const int handle : list) kitDeleteImage(handle);
            list.clear();
            const int sheet = imageFromBytes(bytes);
            if (sheet == -1) {
                // Readers index the list by cell number: keep its length, every handle dead.
                list.assign(length, -1);
                continue;
            }
            list.push_back(sheet);
            appendCells(list, sheet, cache.columns[index], cache.rows[index]);
        }
    }
    return true;
}

bool releaseCellImages() {
    CellImageCache& cache = cellImageCache();
    for (const auto& list : cache.handles)
        for (const int handle : list) kitDeleteImage(handle);
    // Numbering starts from 0 again, so entry numbers obtained earlier must not be used after
    // this.
    cache = CellImageCache{};
    return true;
}

int loadDividedImage(std::string_view fileName, std::int32_t columns, std::int32_t rows, std::vector<int>* handles,
                     bool quiet) {
    if (fileName.empty()) return -1;
    const std::string path = gameFolders().dataFolderPath + std::string(fileName);
    // Outside test play this opening serves as the check that the file exists, since the kit then
    // loads the image by its path.
    const int file = isSafeFilePath(fileName, 1) ? kitOpenFile(path) : 0;
    if (file == 0) {
        if (!quiet)
            reportError(formatText(translateText("■ファイル %s (分割 %d,%d)が見つかりません\n"), path.c_str(), columns, rows),
                        translateText(kReadErrorNote), "");
        return -1;
    }
    int sheet = -1;
    if (startupState().testPlay) {
        std::vector<std::uint8_t> bytes;
        const std::int64_t size = kitGetOpenFileSize(file);
        bytes.assign(size > 0 ? static_cast<std::size_t>(size) : 0, 0);
        const std::int64_t read = bytes.empty() ? 0 : kitReadFile(bytes.data(), size, file);
        bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
        sheet = imageFromBytes(bytes);
    } else {
        sheet = kitLoadImage(path);
    }
    kitCloseFile(file);
    if (sheet == -1) {
        // The quiet flag covers just the missing file above; a file that is found but gives no
        // image is reported in either case.
        reportError(formatText(translateText("【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"),
                               std::string(fileName).c_str()),
                    "", describeRunLocation());
        return -1;
    }
    // The first handle in the list is the same one that is returned. For a single cell the list is
    // not even cleared, so earlier contents remain.
    if (handles && (columns > 1 || rows > 1)) {
        handles->clear();
        handles->push_back(sheet);
        appendCells(*handles, sheet, columns, rows);
    }
    return sheet;
}
