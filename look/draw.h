// A bitmap of a file held in memory drawn as text (--show).
#pragma once

#include "bitmaps.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace look {

struct STYLE {
    bool INVERT;  // ink and paper swapped
    bool ASCII;   // one line per row of '#' and '.', not half blocks
};

// Draws BITMAP of FILE, handing PUT one text line at a time (no line end):
// its rows as -P or -W reads them.  Returns the number of complete rows
// drawn.
int32_t draw(const BITMAP& bitmap, std::span<const uint8_t> file, STYLE style,
             const std::function<void(const std::string&)>& put);

}  // namespace look
