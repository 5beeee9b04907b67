// What the look tools' fuzz targets share: a bitmap drawn into lines, and
// the checks every drawing must pass whatever the file: as many lines as its
// rows and scale make, each as wide as its cells, after the one line that
// tells what it leaves out.
#pragma once

#include "fuzz_run.h"
#include "look/describe.h"
#include "look/draw.h"

#include <string>
#include <vector>

// Bitmaps of more pixels than this are described but not drawn: drawing
// costs pixel time, which compressed storage makes large from few bytes.
inline constexpr int64_t FUZZ_MOST_DRAWN = 1 << 22;

struct FUZZ_DRAWN {
    std::vector<std::string> LINES;
    int32_t ROWS;
};

inline FUZZ_DRAWN FUZZ_DRAW(const look::BITMAP& image, const look::SOURCE& file, look::STYLE style) {
    FUZZ_DRAWN d{{}, 0};
    d.ROWS = look::draw(image, file, style, [&](const std::string& line) { d.LINES.push_back(line); });
    if (image.WIDTH < 0 || image.HEIGHT < 0) {
        if (!d.LINES.empty() || d.ROWS != 0) FUZZ_FAIL("a bitmap of negative size was drawn");
        return d;
    }
    const look::DRAWN_PART part = look::drawn_part(image, file, style);
    const look::ROW_COUNT rows = look::count_rows(image, file);
    if (d.ROWS != rows.ROWS) FUZZ_FAIL("the rows drawn are not the rows counted");
    if (part.COLUMNS > image.WIDTH || part.SCALE < 1) FUZZ_FAIL("drawn part out of bounds");
    if (style.COLUMNS > 0 && (part.COLUMNS + part.SCALE - 1) / part.SCALE > static_cast<int32_t>(style.COLUMNS))
        FUZZ_FAIL("a scaled drawing wider than its columns");
    const bool told = part.COLUMNS < image.WIDTH || (part.SCALE > 1 && part.COLUMNS > 0);
    size_t drawn_rows = part.COLUMNS == 0 && image.WIDTH > 0 ? 0 : static_cast<size_t>(d.ROWS);
    size_t cell_rows = (drawn_rows + static_cast<size_t>(part.SCALE) - 1) / static_cast<size_t>(part.SCALE);
    size_t lines = style.ASCII ? cell_rows : (cell_rows + 1) / 2;
    if (d.LINES.size() != lines + (told ? 1 : 0)) FUZZ_FAIL("a drawing of the wrong number of lines");
    const size_t cells = static_cast<size_t>((part.COLUMNS + part.SCALE - 1) / part.SCALE);
    for (size_t i = told ? 1 : 0; i < d.LINES.size(); ++i) {
        // A cell is one byte in ASCII, one blank or three bytes of a block.
        size_t width = 0;
        for (size_t at = 0; at < d.LINES[i].size(); at += d.LINES[i][at] == ' ' || style.ASCII ? 1 : 3) ++width;
        if (width != cells) FUZZ_FAIL("a drawn line of the wrong width");
    }
    return d;
}

inline bool FUZZ_DRAWABLE(const look::BITMAP& image) {
    return static_cast<int64_t>(image.WIDTH) * image.HEIGHT <= FUZZ_MOST_DRAWN;
}
