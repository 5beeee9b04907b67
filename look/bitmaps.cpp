// The bitmaps of a file read a part at a time, and their rows.
#include "bitmaps.h"

#include <algorithm>

namespace look {

// Finds where each bitmap's stored data lies in a file, and delivers or counts its rows. A caller
// gets the header with first_bytes, takes a descriptor from it and lets locate turn that into a
// BITMAP clamped to the file's size. start_rows then ties a ROWS to that BITMAP and a SOURCE, and
// next_row hands out one row per call until it returns false. Picture data is loaded whole by
// start_rows, while PCX codes are fetched in parts as rows ask for them. count_rows measures the
// rows without keeping their pixels.
SOURCE source_of(std::span<const uint8_t> bytes) {
    return {bytes.size(), [bytes](uint64_t at, size_t count, std::vector<uint8_t>& out) {
                // Clamping the position first keeps the subtraction below from wrapping. With 10
                // bytes held, a read of 5 at 8 gives 2 bytes, and a read at 12 gives none.
                uint64_t from = std::min<uint64_t>(at, bytes.size());
                uint64_t part = std::min<uint64_t>(count, bytes.size() - from);
                out.assign(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                           bytes.begin() + static_cast<std::ptrdiff_t>(from + part));
                return true;
            }};
}

std::vector<uint8_t> first_bytes(const SOURCE& file, uint64_t count) {
    std::vector<uint8_t> bytes;
    // An empty result also comes from an empty file, so a caller tells failure by comparing the
    // size it got with the size it could expect.
    if (!file.READ(0, static_cast<size_t>(std::min(count, file.SIZE)), bytes)) bytes.clear();
    return bytes;
}

bool is_picture(std::span<const uint8_t> first) {
    uint8_t signature[FSIG_BYTES] = {};
    std::copy_n(first.begin(), std::min<size_t>(first.size(), FSIG_BYTES), signature);
    return ZV_SIGNATURE_OK(signature);
}

// No length goes along with the pointer, so the caller must have checked that HEAD reaches
// ZV_COUNT_END.
uint32_t count_of(std::span<const uint8_t> head) { return GET16(head.data() + FSIG_BYTES); }

// The count is widened before the multiplication, so a large one cannot overflow 32 bits.
uint64_t header_end(uint32_t count) { return ZV_COUNT_END + static_cast<uint64_t>(ZV_PIC_HEADER_BYTES) * count; }

// HEAD must reach at least header_end(K + 1), since the span calls do not check their bounds.
ZV_PIC_HEADER descriptor(std::span<const uint8_t> head, uint32_t k) {
    ZV_PIC_HEADER h;
    UNPACK_ZV_PIC_HEADER(
        head.subspan(ZV_COUNT_END + ZV_PIC_HEADER_BYTES * static_cast<size_t>(k)).first<ZV_PIC_HEADER_BYTES>(), h);
    return h;
}

BITMAP locate(uint64_t file_size, uint32_t k, const ZV_PIC_HEADER& h, STORAGE form) {
    uint64_t start = header_end(k + 1) + h.OFFSET;
    // In a file of 1000 bytes, 200 announced bytes starting at 900 leave 100 present. A start at
    // 1200 leaves 0, and START becomes 1000, so START + LENGTH never passes the file's end.
    uint64_t present = start >= file_size ? 0 : std::min<uint64_t>(h.BYTE_SIZE, file_size - start);
    return {form, h.SIZE.X, h.SIZE.Y, std::min(start, file_size), present, ZV_BYTEWID(h.SIZE.X)};
}

bool hold_data(const BITMAP& image, const SOURCE& file, HELD_DATA& held) {
    if (held.OK && held.START == image.START && held.LENGTH == image.LENGTH) return true;
    held = {image.START, image.LENGTH, true, {}};
    // The read fills HELD in place, so on failure its range must be dropped too, or the next call
    // for the same range would take it as read.
    if (!file.READ(image.START, static_cast<size_t>(image.LENGTH), held.BYTES)) held = no_held_data();
    return held.OK;
}

// ---- rows

namespace {

// The PCX codes read ahead, in parts of this many bytes.
constexpr size_t CODES_READ = 65536;

// The next PCX code of ROWS, its part of the file read when fewer bytes
// than a whole code are left.
PCX_CODE next_code(ROWS& rows) {
    const BITMAP& image = *rows.IMAGE;
    const uint64_t end = image.START + image.LENGTH;
    // A code may straddle two parts, so reading starts while one byte is still unused. After a
    // failure no further read is tried.
    if (rows.DATA.size() - rows.AT < 2 && rows.NEXT_READ < end && !rows.FAILED) {
        std::vector<uint8_t> part;
        size_t count = static_cast<size_t>(std::min<uint64_t>(CODES_READ, end - rows.NEXT_READ));
        if (!rows.FILE->READ(rows.NEXT_READ, count, part) || part.size() != count) {
            rows.FAILED = true;
        } else {
            // Only used bytes go. With 65,536 bytes in DATA and AT at 65,535, the last byte moves
            // to the front and the new part follows it.
            rows.DATA.erase(rows.DATA.begin(), rows.DATA.begin() + static_cast<std::ptrdiff_t>(rows.AT));
            rows.AT = 0;
            rows.DATA.insert(rows.DATA.end(), part.begin(), part.end());
            rows.NEXT_READ += count;
        }
    }
    const PCX_CODE code = PCX_CODE_AT(rows.DATA.data() + rows.AT, rows.DATA.size() - rows.AT);
    rows.AT += code.LENGTH;
    return code;
}

// A PCX row through the codec's decoder, as -P reads it: the completing run
// taken whole, and kept up to the picture row's end (nothing kept when ROW
// is empty).  The bytes the codes gave, or PCX_ROW_CUT.
uint32_t pcx_row(ROWS& rows, std::span<uint8_t> row) {
    return PCX_DECODE_ROW([&rows] { return next_code(rows); }, rows.IMAGE->ROW_BYTES, row, row.size(),
                          [](uint8_t b) { return b; });
}

}  // namespace

void start_rows(ROWS& rows, const BITMAP& image, const SOURCE& file) {
    // ROWS keeps pointers to IMAGE and FILE, so both must outlive it. CODES will point into DATA,
    // which must then stay unchanged while compressed rows are decoded.
    rows = {&image, &file, {}, 0, image.START, {nullptr, 0}, 0, false, false};
    if (image.FORM == STORAGE::PCX) return;
    if (!file.READ(image.START, static_cast<size_t>(image.LENGTH), rows.DATA) || rows.DATA.size() != image.LENGTH) {
        rows.DATA.clear();
        rows.FAILED = true;
    }
    // A picture's data is at most 65,535 bytes; the source counts them in 16 bits.
    rows.CODES = {rows.DATA.data(), static_cast<uint16_t>(std::min<size_t>(rows.DATA.size(), 0xFFFF))};
}

size_t row_size(const BITMAP& image) {
    return image.FORM == STORAGE::PCX ? ZV_BYTEWID(static_cast<int16_t>(image.WIDTH)) : image.ROW_BYTES;
}

// ROW must already have row_size(IMAGE) bytes, as it is filled in place and not resized.
bool next_row(ROWS& rows, std::vector<uint8_t>& row) {
    if (rows.ENDED) return false;
    // A row that fails leaves the codes part read: nothing after it is a row.
    rows.ENDED = true;
    const BITMAP& image = *rows.IMAGE;
    if (rows.DONE >= image.HEIGHT || rows.FAILED) return false;
    switch (image.FORM) {
    case STORAGE::PLAIN:
        // A partial row at the end of the data is not delivered.
        if (rows.DATA.size() - rows.AT < image.ROW_BYTES) return false;
        std::copy_n(rows.DATA.begin() + static_cast<std::ptrdiff_t>(rows.AT), image.ROW_BYTES, row.begin());
        rows.AT += image.ROW_BYTES;
        break;
    case STORAGE::COMPRESSED:
        if (!ZV_PIX_DECODE_ROW(rows.CODES, row)) return false;
        break;
    case STORAGE::PCX: {
        uint32_t decoded = pcx_row(rows, row);
        if (decoded == PCX_ROW_CUT) return false;
        // A row the codes fall short of is completed with paper.
        if (decoded < row.size()) std::fill(row.begin() + decoded, row.end(), uint8_t{0});
        break;
    }
    }
    ++rows.DONE;
    // Reached only by a complete row, so every early return above leaves ENDED set.
    rows.ENDED = false;
    return true;
}

ROW_COUNT count_rows(const BITMAP& image, std::span<const uint8_t> data) {
    const int32_t height = std::max(image.HEIGHT, 0);
    if (image.FORM == STORAGE::PLAIN) {
        // Rows of no bytes take no data, so all of them count as held, which also avoids dividing
        // by zero. Otherwise 10 bytes in rows of 4 hold 2 rows.
        int64_t held = image.ROW_BYTES == 0 ? height : static_cast<int64_t>(data.size() / image.ROW_BYTES);
        int32_t rows = static_cast<int32_t>(std::min<int64_t>(held, height));
        return {rows, rows == image.HEIGHT, 0, false};
    }
    ZV_PIX_SOURCE source{data.data(), static_cast<uint16_t>(std::min<size_t>(data.size(), 0xFFFF))};
    int32_t rows = 0;
    while (rows < height && ZV_PIX_PASS_ROW(source, static_cast<uint16_t>(image.ROW_BYTES))) ++rows;
    // HEIGHT is compared unclamped, so a negative one is never exact.
    return {rows, rows == image.HEIGHT && source.LEFT == 0, 0, false};
}

ROW_COUNT count_rows(const BITMAP& image, const SOURCE& file) {
    ROWS rows;
    start_rows(rows, image, file);
    if (image.FORM != STORAGE::PCX) {
        ROW_COUNT count = count_rows(image, rows.DATA);
        // After a failed read DATA is empty, so the count says nothing about the file and FAILED
        // has to tell the caller.
        count.FAILED = rows.FAILED;
        return count;
    }
    ROW_COUNT count{0, false, 0, false};
    while (count.ROWS < image.HEIGHT) {
        // The empty span keeps no bytes, but the row's codes are still consumed and their bytes
        // counted.
        uint32_t decoded = pcx_row(rows, {});
        if (decoded == PCX_ROW_CUT) break;
        count.MOST_BYTES = std::max(count.MOST_BYTES, decoded);
        ++count.ROWS;
    }
    count.EXACT = count.ROWS == image.HEIGHT;
    count.FAILED = rows.FAILED;
    return count;
}

// ---- words of the lines

std::string counted(uint64_t n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); }

std::string header_cut(uint64_t present, uint64_t needed) {
    return "header ends early (" + std::to_string(present) + " of " + std::to_string(needed) + " bytes)";
}

std::string data_cut(uint16_t announced, uint64_t present) {
    return "ends early (" + counted(announced, "byte") + " announced, " + std::to_string(present) + " present)";
}

std::string lower(std::string_view text) {
    std::string out(text);
    // Only ASCII capitals change, whatever the locale, and other bytes stay as they are.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace look
