// A bitmap drawn as text, its rows read as the conversions read them.
#include "draw.h"

#include <algorithm>
#include <vector>

namespace look {

namespace {

// Ink: a set bit.  A picture row holds its leftmost pixel in bit 0, a PCX row
// in bit 7; a pixel for which the row holds no bit is paper.
bool ink(const std::vector<uint8_t>& row, STORAGE form, int32_t x) {
    size_t at = static_cast<size_t>(x) / 8;
    if (at >= row.size()) return false;
    unsigned bit = form == STORAGE::PCX ? 7 - x % 8 : x % 8;
    return (row[at] >> bit) & 1;
}

// The line before a drawing that leaves something out.
std::string told(const BITMAP& image, DRAWN_PART part) {
    std::string line;
    if (part.COLUMNS < image.WIDTH)
        line = "(columns " + std::to_string(part.COLUMNS) + " to " + std::to_string(image.WIDTH - 1) +
               " not drawn: no row holds their bits)";
    if (part.SCALE > 1 && part.COLUMNS > 0) {
        if (!line.empty()) line += " ";
        line += "(scaled down by " + std::to_string(part.SCALE) + ": a cell is " + std::to_string(part.SCALE) + " x " +
                std::to_string(part.SCALE) + " pixels, ink where any of them is)";
    }
    return line;
}

}  // namespace

DRAWN_PART drawn_part(const BITMAP& image, const SOURCE& file, STYLE style) {
    DRAWN_PART part{std::max(image.WIDTH, 0), 1};
    if (image.FORM == STORAGE::PCX) {
        // A pixel past the bytes the codes give is paper in every row, as -P
        // makes it: columns that hold no bits are bounded by the file's bytes.
        const int64_t held = static_cast<int64_t>(count_rows(image, file).MOST_BYTES) * 8;
        part.COLUMNS = static_cast<int32_t>(std::min<int64_t>(part.COLUMNS, held));
    }
    if (style.COLUMNS > 0 && static_cast<uint32_t>(part.COLUMNS) > style.COLUMNS)
        part.SCALE = static_cast<int32_t>((static_cast<uint32_t>(part.COLUMNS) + style.COLUMNS - 1) / style.COLUMNS);
    return part;
}

int32_t draw(const BITMAP& image, const SOURCE& file, STYLE style, const std::function<void(const std::string&)>& put) {
    if (image.WIDTH < 0 || image.HEIGHT < 0) return 0;
    // U+0020, U+2580 (upper half), U+2584 (lower half), U+2588 (full block).
    static constexpr const char* BLOCKS[4] = {" ", "\xE2\x96\x80", "\xE2\x96\x84", "\xE2\x96\x88"};
    const DRAWN_PART part = drawn_part(image, file, style);
    if (std::string line = told(image, part); !line.empty()) put(line);
    ROWS rows;
    start_rows(rows, image, file);
    std::vector<uint8_t> row(row_size(image));
    if (part.COLUMNS == 0 && image.WIDTH > 0) {
        while (next_row(rows, row)) {}
        return rows.DONE;
    }
    const int32_t scale = part.SCALE;
    const size_t cells = static_cast<size_t>((part.COLUMNS + scale - 1) / scale);
    // One line of cells: SCALE rows each, a cell ink where any pixel is.
    // False when no row was left for it.
    auto next_cells = [&](std::vector<bool>& out) {
        out.assign(cells, false);
        int32_t taken = 0;
        for (; taken < scale && next_row(rows, row); ++taken)
            for (int32_t x = 0; x < part.COLUMNS; ++x)
                if (ink(row, image.FORM, x) != style.INVERT) out[static_cast<size_t>(x / scale)] = true;
        return taken > 0;
    };
    std::string line;
    std::vector<bool> upper;
    std::vector<bool> lower_cells;
    if (style.ASCII) {
        while (next_cells(upper)) {
            line.assign(cells, '.');
            for (size_t x = 0; x < cells; ++x)
                if (upper[x]) line[x] = '#';
            put(line);
        }
        return rows.DONE;
    }
    while (next_cells(upper)) {
        // A last row without a partner pairs with no ink, inverted or not.
        bool pair = next_cells(lower_cells);
        line.clear();
        for (size_t x = 0; x < cells; ++x) line += BLOCKS[(upper[x] ? 1 : 0) + (pair && lower_cells[x] ? 2 : 0)];
        put(line);
        if (!pair) break;
    }
    return rows.DONE;
}

}  // namespace look
