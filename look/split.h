// The plan for cutting a linked picture file into single pictures and a
// list that the linker links into it again (--split).  The plan holds the
// files' names and the list; each picture is made from the file when it is
// written, one at a time.
#pragma once

#include "bitmaps.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace look {

struct SPLIT_PLAN {
    std::string REFUSAL;             // not empty: FILE cannot be split, and why
    std::vector<std::string> NAMES;  // one picture per bitmap in index order, then the list
    std::vector<uint8_t> LIST;       // the list's bytes
    bool NAMES_FROM_HEADER;
    std::vector<std::string> CAVEATS;  // why -L of the list would not make FILE or its header again
    bool FAILED;                       // FILE or its header could not be read: no plan
    SK_FSIG SIG;                       // FILE's signature, each picture's
    std::vector<ZV_PIC_HEADER> DESCRIPTORS;
};

// FILE_NAME is the file's own name (no directory); C_HEADER the C header
// beside it, or null when there is none.  A header is read only as far as
// one in the linker's form for FILE can reach.
SPLIT_PLAN plan_split(std::string_view file_name, const SOURCE& file, const SOURCE* c_header);

// The bytes of the plan's file K (a picture, or the list last), into BYTES;
// false when FILE cannot be read.
bool make_piece(const SPLIT_PLAN& plan, const SOURCE& file, size_t k, std::vector<uint8_t>& bytes);

}  // namespace look
