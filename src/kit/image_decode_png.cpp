// PNG through libpng: palette, transparent colour (tRNS), grey, 16-bit and interlaced images.
// The common case, an 8-bit RGB or RGBA image without interlace, is read by a plain reader with
// libdeflate first (inflating is most of a PNG's decoding, and libdeflate inflates whole buffers
// two to three times as fast as zlib does row by row). That reader takes only files that are
// whole and plain: every chunk's CRC right, a zlib stream with a 32 KB window that fills the
// image exactly, no chunk that could change a pixel; anything else goes to libpng, so a file
// libpng refuses is never shown, and the pixels are the same either way.

#include <libdeflate.h>
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "kit/image_decode.h"

namespace {

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->bytes.size() - reader->pos) png_error(png, "truncated");
    std::memcpy(out, reader->bytes.data() + reader->pos, length);
    reader->pos += length;
}

void quietWarning(png_structp, png_const_charp) {}
void failWithJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Deflate cannot shrink data by more than about 1032 to 1, so a file that claims more
// image bytes than that is damaged; refusing it early avoids allocating for a lie.
constexpr std::uint64_t kMaxDeflateRatio = 1100;
// Chunks other than IDAT larger than this are refused (libpng's chunk allocation limit).
constexpr std::size_t kMaxChunkBytes = 8u << 20;

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// One chunk: its type and data, and whether its CRC is right.
struct PngChunk {
    std::string_view type;
    std::span<const std::uint8_t> data;
    bool crcRight = false;
};

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The chunk at pos, or nothing where the file breaks off or the chunk is malformed.
std::optional<PngChunk> chunkAt(std::span<const std::uint8_t> bytes, std::size_t pos) {
    if (bytes.size() - pos < 12) return std::nullopt;
    const std::uint32_t length = bigEndian32(bytes.data() + pos);
    if (length > 0x7FFFFFFFu || length > bytes.size() - pos - 12) return std::nullopt;
    PngChunk chunk;
    chunk.type = std::string_view(reinterpret_cast<const char*>(bytes.data() + pos + 4), 4);
    for (char c : chunk.type)
        if (!isLetter(c)) return std::nullopt;
    chunk.data = bytes.subspan(pos + 8, length);
    const std::uint32_t crc = libdeflate_crc32(0, bytes.data() + pos + 4, std::size_t{length} + 4);
    chunk.crcRight = crc == bigEndian32(bytes.data() + pos + 8 + length);
    return chunk;
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the row filters in place; false for an unknown filter type.
// The inflated rows, each a filter byte and its bytes: as large as the image, so taken where its
// pages come cheaply (pixel_memory.h). Sized by a count alone, they are not cleared first: the
// inflating writes every byte, and rows it does not fill refuse the file.
using RawRows = std::vector<std::uint8_t, KitPixelAllocator<std::uint8_t>>;

bool unfilterRows(RawRows& raw, std::size_t rowBytes, std::size_t height, std::size_t pixelBytes) {
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    const std::uint8_t* prior = zeros.data();
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* row = raw.data() + y * (rowBytes + 1);
        const std::uint8_t filter = row[0];
        std::uint8_t* x = row + 1;
        switch (filter) {
        case 0:
            break;
        case 1:
            for (std::size_t i = pixelBytes; i < rowBytes; ++i) x[i] = static_cast<std::uint8_t>(x[i] + x[i - pixelBytes]);
            break;
        case 2:
            for (std::size_t i = 0; i < rowBytes; ++i) x[i] = static_cast<std::uint8_t>(x[i] + prior[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < rowBytes; ++i) {
                const int left = i >= pixelBytes ? x[i - pixelBytes] : 0;
                x[i] = static_cast<std::uint8_t>(x[i] + ((left + prior[i]) >> 1));
            }
            break;
        case 4:
            for (std::size_t i = 0; i < rowBytes; ++i) {
                const int left = i >= pixelBytes ? x[i - pixelBytes] : 0;
                const int upperLeft = i >= pixelBytes ? prior[i - pixelBytes] : 0;
                x[i] = static_cast<std::uint8_t>(x[i] + paeth(left, prior[i], upperLeft));
            }
            break;
        default:
            return false;
        }
        prior = x;
    }
    return true;
}

// The plain reader described at the top; nothing whenever libpng is to read the file.
std::optional<KitDecodedImage> decodePlainPng(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || !std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) return std::nullopt;
    std::size_t pos = 8;
    const auto header = chunkAt(bytes, pos);
    if (!header || header->type != "IHDR" || !header->crcRight || header->data.size() != 13) return std::nullopt;
    const std::uint8_t* h = header->data.data();
    const std::uint32_t width = bigEndian32(h), height = bigEndian32(h + 4);
    const int bitDepth = h[8], colorType = h[9];
    if (bitDepth != 8 || (colorType != 2 && colorType != 6) || h[10] != 0 || h[11] != 0 || h[12] != 0)
        return std::nullopt;
    if (width > static_cast<std::uint32_t>(kKitMaxImageSide) || height > static_cast<std::uint32_t>(kKitMaxImageSide) ||
        !kitImageSizeAllowed(width, height))
        return std::nullopt;
    const std::size_t pixelBytes = colorType == 6 ? 4 : 3;
    const std::size_t rowBytes = std::size_t{width} * pixelBytes;
    const std::size_t rawSize = (rowBytes + 1) * height;
    if (rawSize / kMaxDeflateRatio > bytes.size()) return std::nullopt;
    // The compressed data of the IDAT chunks, which must follow each other; any other chunk
    // that is critical, or that can change pixels (tRNS), is for libpng.
    // One IDAT chunk (the usual case) is inflated where it stands; several are joined first.
    std::span<const std::uint8_t> compressed;
    std::vector<std::uint8_t> joined;
    bool idatSeen = false, idatDone = false, ended = false;
    pos += 12 + header->data.size();
    while (!ended) {
        const auto chunk = chunkAt(bytes, pos);
        if (!chunk) return std::nullopt;
        pos += 12 + chunk->data.size();
        const bool critical = chunk->type[0] >= 'A' && chunk->type[0] <= 'Z';
        if (chunk->type == "IDAT") {
            if (idatDone || !chunk->crcRight || chunk->data.size() > rawSize) return std::nullopt;
            if (idatSeen && joined.empty()) joined.assign(compressed.begin(), compressed.end());
            if (idatSeen) {
                joined.insert(joined.end(), chunk->data.begin(), chunk->data.end());
                compressed = joined;
            } else {
                compressed = chunk->data;
            }
            idatSeen = true;
        } else if (chunk->type == "IEND") {
            if (!chunk->crcRight || !chunk->data.empty()) return std::nullopt;
            ended = true;
        } else if (critical || chunk->type == "tRNS" || chunk->data.size() > kMaxChunkBytes) {
            return std::nullopt;
        } else {
            idatDone = idatSeen;
        }
    }
    // A zlib header for deflate with the full 32 KB window and no preset dictionary: with a
    // smaller window zlib refuses distances libdeflate would take.
    if (!idatSeen || compressed.size() < 2 || compressed[0] != 0x78 || (compressed[1] & 0x20) != 0) return std::nullopt;
    RawRows raw(rawSize);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater) return std::nullopt;
    std::size_t usedIn = 0, madeOut = 0;
    const libdeflate_result inflated = libdeflate_zlib_decompress_ex(inflater, compressed.data(), compressed.size(),
                                                                     raw.data(), raw.size(), &usedIn, &madeOut);
    libdeflate_free_decompressor(inflater);
    if (inflated != LIBDEFLATE_SUCCESS || usedIn != compressed.size() || madeOut != rawSize) return std::nullopt;
    if (!unfilterRows(raw, rowBytes, height, pixelBytes)) return std::nullopt;
    KitDecodedImage image;
    image.hasAlpha = colorType == 6;
    image.pixels = KitSurface::forOverwrite(static_cast<int>(width), static_cast<int>(height));
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* in = raw.data() + y * (rowBytes + 1) + 1;
        std::uint32_t* out = image.pixels.row(static_cast<int>(y));
        for (std::size_t x = 0; x < width; ++x, in += pixelBytes) {
            const std::uint32_t alpha = pixelBytes == 4 ? in[3] : 0xFF;
            out[x] = alpha << 24 | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
        }
    }
    return image;
}

// Whether every chunk up to IEND lies whole within the bytes. libpng allocates what an ancillary
// chunk's length claims before it reads the data, so a few damaged bytes could make it reserve and
// clear a gigabyte before it finds the file short; a file libpng could read has all of its chunks
// whole, so refusing the others first changes no result.
bool chunksLieWithin(std::span<const std::uint8_t> bytes) {
    std::size_t pos = 8;
    if (bytes.size() < pos) return false;
    while (bytes.size() - pos >= 12) {
        const std::uint32_t length = bigEndian32(bytes.data() + pos);
        if (length > bytes.size() - pos - 12) return false;
        if (std::memcmp(bytes.data() + pos + 4, "IEND", 4) == 0) return true;
        pos += 12 + std::size_t{length};
    }
    return false;
}

}  // namespace

std::optional<KitDecodedImage> kitDecodePng(std::span<const std::uint8_t> bytes) {
    if (auto plain = decodePlainPng(bytes)) return plain;
    if (!chunksLieWithin(bytes)) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failWithJump, quietWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    MemoryReader reader{bytes};
    // What changes after setjmp lives on the heap behind a pointer that does not, so it is
    // still valid when an error jumps back here.
    struct Decoding {
        KitDecodedImage image;
        std::vector<png_bytep> rows;
    };
    const auto work = std::make_unique<Decoding>();
    KitDecodedImage* const result = &work->image;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_set_user_limits(png, kKitMaxImageSide, kKitMaxImageSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    // Only the chunks that make the pixels are read: IHDR, PLTE, tRNS, IDAT and IEND, which libpng
    // always handles. Every other chunk (text, colour space, palette suggestions, unknown ones) is
    // passed over with its CRC checked but nothing kept, so none of them costs an allocation.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const std::uint64_t rawBytes = std::uint64_t{height} * (png_get_rowbytes(png, info) + 1);
    if (!kitImageSizeAllowed(width, height) || rawBytes / kMaxDeflateRatio > bytes.size()) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    result->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);                 // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    if (bitDepth == 16) png_set_scale_16(png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_bgr(png);                    // B, G, R, A in memory is 0xAARRGGBB on little-endian
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    // libpng writes every row, and at 32 bits a pixel each of an interlaced image's seven passes
    // writes its own pixels whole, which together are all of them; an image it fails on is
    // dropped. So the block is not cleared first.
    result->pixels = KitSurface::forOverwrite(static_cast<int>(width), static_cast<int>(height));
    work->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        work->rows[y] = reinterpret_cast<png_bytep>(result->pixels.row(static_cast<int>(y)));
    png_read_image(png, work->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(*result);
}
