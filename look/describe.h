// The description of a picture file or PCX image (--info):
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
    bool FAILED;   // the file could not be read: the lines are not the whole description
};

// The description of FILE, named NAME in its lines.
REPORT describe(std::string_view name, const SOURCE& file);

// True when NAME's extension is ".pix" in any case: compressed storage.
bool compressed_name(std::string_view name);

}  // namespace look
