// A bitmap drawn as text, its rows read as the conversions read them.
#include "draw.h"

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

}  // namespace

int32_t draw(const BITMAP& image, std::span<const uint8_t> file, STYLE style,
             const std::function<void(const std::string&)>& put) {
    if (image.WIDTH < 0 || image.HEIGHT < 0) return 0;
    // U+0020, U+2580 (upper half), U+2584 (lower half), U+2588 (full block).
    static constexpr const char* BLOCKS[4] = {" ", "\xE2\x96\x80", "\xE2\x96\x84", "\xE2\x96\x88"};
    ROWS rows = rows_of(image, file);
    std::vector<uint8_t> upper(row_size(image));
    std::vector<uint8_t> lower_row(row_size(image));
    auto inked = [&](const std::vector<uint8_t>& row, int32_t x) { return ink(row, image.FORM, x) != style.INVERT; };
    std::string line;
    if (style.ASCII) {
        while (next_row(rows, upper)) {
            line.assign(static_cast<size_t>(image.WIDTH), '.');
            for (int32_t x = 0; x < image.WIDTH; ++x)
                if (inked(upper, x)) line[static_cast<size_t>(x)] = '#';
            put(line);
        }
        return rows.DONE;
    }
    while (next_row(rows, upper)) {
        // A last row without a partner pairs with no ink, inverted or not.
        bool pair = next_row(rows, lower_row);
        line.clear();
        for (int32_t x = 0; x < image.WIDTH; ++x)
            line += BLOCKS[(inked(upper, x) ? 1 : 0) + (pair && inked(lower_row, x) ? 2 : 0)];
        put(line);
        if (!pair) break;
    }
    return rows.DONE;
}

}  // namespace look
