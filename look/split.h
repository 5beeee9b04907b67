// The plan for cutting a linked picture file held in memory into single
// pictures and a list that the linker links into it again (--split).  The
// command writes the files the plan holds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace look {

struct SPLIT_FILE {
    std::string NAME;
    std::vector<uint8_t> BYTES;
};

struct SPLIT_PLAN {
    std::string REFUSAL;            // not empty: FILE cannot be split, and why
    std::vector<SPLIT_FILE> FILES;  // one picture per bitmap in index order, then the list
    bool NAMES_FROM_HEADER;
    std::vector<std::string> CAVEATS;  // why -L of the list would not make FILE or its header again
};

// FILE_NAME is the file's own name (no directory); C_HEADER the C header
// beside it, or null when there is none.
SPLIT_PLAN plan_split(std::string_view file_name, std::span<const uint8_t> file, const std::vector<uint8_t>* c_header);

}  // namespace look
