// A look inside picture files and PCX images without converting them: the
// description of a file (--info), its bitmaps drawn as text (--show), and
// the plan for cutting a linked picture file into single pictures and a
// list that links them again (--split).  Everything here works on bytes in
// memory; the command front reads and writes the files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace inspect {

// How a bitmap's rows are stored.
enum class STORAGE : uint8_t { PLAIN, COMPRESSED, PCX };

// One bitmap of a file and where its stored data lies.
struct BITMAP {
    STORAGE FORM;
    int32_t WIDTH;
    int32_t HEIGHT;
    size_t START;        // first byte of its data in the file
    size_t LENGTH;       // bytes of its data the file holds (a picture's: at most BYTE_SIZE)
    uint32_t ROW_BYTES;  // picture: the row of whole words; PCX: BPLIN
};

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

struct STYLE {
    bool INVERT;  // ink and paper swapped
    bool ASCII;   // one line per row of '#' and '.', not half blocks
};

// Draws BITMAP of FILE, handing PUT one text line at a time (no line end).
// Returns the number of complete rows drawn.
int32_t draw(const BITMAP& bitmap, std::span<const uint8_t> file, STYLE style,
             const std::function<void(const std::string&)>& put);

// ---- cutting a linked file ----------------------------------------------------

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

// FILE_NAME is the file's own name (no directory); HEADER the C header
// beside it, or null when there is none.
SPLIT_PLAN plan_split(std::string_view file_name, std::span<const uint8_t> file, const std::vector<uint8_t>* header);

// One picture's three lines in the linker's header.
struct HEADER_ROW {
    std::string NAME;  // the picture's name as the linker folds it
    int16_t WIDTH;
    int16_t HEIGHT;
};

// The C header the linker writes for an output named HEAD.
std::string linker_header(std::string_view head, const std::vector<HEADER_ROW>& rows);

// The picture names of a header in the linker's form for COUNT pictures of
// an output named HEAD; none unless every index is named, in order.
std::optional<std::vector<std::string>> header_names(std::string_view text, std::string_view head, uint32_t count);

}  // namespace inspect
