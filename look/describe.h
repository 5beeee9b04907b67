// The description of a picture file or PCX image held in memory (--info):
// one line for the file, and one more per bitmap of a linked file, each
// with the bitmap that can be drawn after it.
#pragma once

#include "bitmaps.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace look {

// One line of the description, and the bitmap drawn after it, if any.
struct ENTRY {
    std::string LINE;
    bool DRAWN;
    BITMAP IMAGE;
};

struct REPORT {
    std::vector<ENTRY> ENTRIES;
    bool DAMAGED;  // damaged, or of neither kind
};

// The description of FILE, named NAME in its lines.
REPORT describe(std::string_view name, std::span<const uint8_t> file);

// True when NAME's extension is ".pix" in any case: compressed storage.
bool compressed_name(std::string_view name);

}  // namespace look
