// A bitmap of a file drawn as text (--show).
#pragma once

#include "bitmaps.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace look {

struct STYLE {
    bool INVERT;       // ink and paper swapped
    bool ASCII;        // one line per row of '#' and '.', not half blocks
    uint32_t COLUMNS;  // the width to fit (a terminal's); 0: every pixel whatever the width
};

// What a drawing leaves out, told in a line before it.
struct DRAWN_PART {
    int32_t COLUMNS;  // the columns drawn: those that hold bits
    int32_t SCALE;    // a cell is SCALE x SCALE pixels, ink where any of them is
};

// The columns of BITMAP drawn and its scale: a PCX's columns past the most
// bytes a row's codes give hold no bit and are left out; wider than
// STYLE.COLUMNS (when not 0), the smallest whole scale that fits.
DRAWN_PART drawn_part(const BITMAP& bitmap, const SOURCE& file, STYLE style);

// Draws BITMAP of FILE, handing PUT one text line at a time (no line end):
// first a line that tells what drawn_part leaves out, where it leaves
// anything out, then its rows as -P or -W reads them.  Returns the number of
// complete rows read.
int32_t draw(const BITMAP& bitmap, const SOURCE& file, STYLE style, const std::function<void(const std::string&)>& put);

}  // namespace look
