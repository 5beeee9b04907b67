// The bitmaps of a file held in memory and their rows.
#include "bitmaps.h"

#include <algorithm>

namespace look {

bool is_picture(std::span<const uint8_t> file) {
    uint8_t signature[FSIG_BYTES] = {};
    std::copy_n(file.begin(), std::min<size_t>(file.size(), FSIG_BYTES), signature);
    return ZV_SIGNATURE_OK(signature);
}

uint32_t count_of(std::span<const uint8_t> file) { return GET16(file.data() + FSIG_BYTES); }

ZV_PIC_HEADER descriptor(std::span<const uint8_t> file, uint32_t k) {
    ZV_PIC_HEADER h;
    UNPACK_ZV_PIC_HEADER(
        file.subspan(ZV_COUNT_END + ZV_PIC_HEADER_BYTES * static_cast<size_t>(k)).first<ZV_PIC_HEADER_BYTES>(), h);
    return h;
}

BITMAP locate(std::span<const uint8_t> file, uint32_t k, const ZV_PIC_HEADER& h, STORAGE form) {
    uint64_t start = ZV_COUNT_END + ZV_PIC_HEADER_BYTES * (static_cast<uint64_t>(k) + 1) + h.OFFSET;
    uint64_t present = start >= file.size() ? 0 : std::min<uint64_t>(h.BYTE_SIZE, file.size() - start);
    return {form,
            h.SIZE.X,
            h.SIZE.Y,
            static_cast<size_t>(std::min<uint64_t>(start, file.size())),
            static_cast<size_t>(present),
            ZV_BYTEWID(h.SIZE.X)};
}

// ---- rows

ROWS rows_of(const BITMAP& image, std::span<const uint8_t> file) {
    std::span<const uint8_t> data = file.subspan(image.START, image.LENGTH);
    // A picture's data is at most 65,535 bytes; the source counts them in 16 bits.
    uint16_t left = static_cast<uint16_t>(std::min<size_t>(data.size(), 0xFFFF));
    return {&image, data, 0, {data.data(), left}, 0};
}

size_t row_size(const BITMAP& image) {
    return image.FORM == STORAGE::PCX ? ZV_BYTEWID(static_cast<int16_t>(image.WIDTH)) : image.ROW_BYTES;
}

namespace {

// A PCX row through the codec's decoder, as -P reads it: the completing run
// taken whole, and kept up to the picture row's end; a row the codes fall
// short of is completed with zero bytes.
bool next_pcx_row(ROWS& rows, std::vector<uint8_t>& row) {
    auto next = [&rows] {
        const PCX_CODE code = PCX_CODE_AT(rows.DATA.data() + rows.AT, rows.DATA.size() - rows.AT);
        rows.AT += code.LENGTH;
        return code;
    };
    uint32_t decoded = PCX_DECODE_ROW(next, rows.IMAGE->ROW_BYTES, row, row.size(), [](uint8_t b) { return b; });
    if (decoded == PCX_ROW_CUT) return false;
    if (decoded < row.size()) std::fill(row.begin() + decoded, row.end(), uint8_t{0});
    return true;
}

}  // namespace

bool next_row(ROWS& rows, std::vector<uint8_t>& row) {
    const BITMAP& image = *rows.IMAGE;
    if (rows.DONE >= image.HEIGHT) return false;
    switch (image.FORM) {
    case STORAGE::PLAIN:
        if (rows.DATA.size() - rows.AT < image.ROW_BYTES) return false;
        std::copy_n(rows.DATA.begin() + static_cast<std::ptrdiff_t>(rows.AT), image.ROW_BYTES, row.begin());
        rows.AT += image.ROW_BYTES;
        break;
    case STORAGE::COMPRESSED:
        if (!ZV_PIX_DECODE_ROW(rows.SOURCE, row)) return false;
        break;
    case STORAGE::PCX:
        if (!next_pcx_row(rows, row)) return false;
        break;
    }
    ++rows.DONE;
    return true;
}

ROW_COUNT count_rows(const BITMAP& image, std::span<const uint8_t> file) {
    ROWS rows = rows_of(image, file);
    std::vector<uint8_t> row(row_size(image));
    while (next_row(rows, row)) {}
    bool exact = rows.DONE == image.HEIGHT && (image.FORM != STORAGE::COMPRESSED || rows.SOURCE.LEFT == 0);
    return {rows.DONE, exact};
}

// ---- words of the lines

std::string counted(uint64_t n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); }

std::string header_cut(size_t present, uint64_t needed) {
    return "header ends early (" + std::to_string(present) + " of " + std::to_string(needed) + " bytes)";
}

std::string data_cut(uint16_t announced, size_t present) {
    return "ends early (" + counted(announced, "byte") + " announced, " + std::to_string(present) + " present)";
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace look
