// The images of --to in memory: every input made an "ink PCX" (a PCX as -W
// writes it, a set bit where a viewer shows ink), and every output made of
// one, the DOS operations' own outputs by running the operation itself over
// it in this process.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ink {

// The formats --to writes.
enum class FORMAT : uint8_t { PNG, PBM, PCX, PIC, PIX, ASM, FSC, CHAR };

struct FORMAT_ROW {
    const char* NAME;  // as --to takes it
    const char* EXT;   // of the files it writes
    FORMAT FORM;
};
inline constexpr FORMAT_ROW FORMATS[] = {
    {"png", ".png", FORMAT::PNG}, {"pbm", ".pbm", FORMAT::PBM},   {"pcx", ".pcx", FORMAT::PCX},
    {"pic", ".pic", FORMAT::PIC}, {"pix", ".pix", FORMAT::PIX},   {"asm", ".asm", FORMAT::ASM},
    {"fsc", ".fsc", FORMAT::FSC}, {"char", ".fsc", FORMAT::CHAR},
};

// One image of an input: the name its output is named after (the input's
// own, or the one --split gives a bitmap of a linked file) and its ink PCX.
struct IMAGE {
    std::string NAME;
    std::vector<uint8_t> PCX;
    bool NORMAL;  // written as -W writes its rows (not an input's own bytes)
};

// What an input holds: its images, or why it cannot be read.
struct INPUT {
    std::string REFUSAL;
    std::vector<IMAGE> IMAGES;
};

// The images of the file NAME (its path, for its extension and the name of
// its outputs) whose bytes are FILE; C_HEADER is the C header beside a
// linked picture file, or null.  INVERT swaps ink and paper.
INPUT read_input(const std::string& name, std::span<const uint8_t> file, const std::vector<uint8_t>* c_header,
                 bool invert);

// The names of the images read_input would find in FILE, without making
// them: the file's own name, or the names of a linked file's bitmaps (none
// when it cannot be cut up).
std::vector<std::string> image_names(const std::string& name, std::span<const uint8_t> file,
                                     const std::vector<uint8_t>* c_header);

// Whether FILE is a linked picture file (more than one bitmap), whose
// images take their names from the C header beside it.
bool is_linked(std::span<const uint8_t> file);

// The file FORM makes of IMAGE's ink PCX, into OUT; false with the reason.
// STEM is the name component the source texts name the image by.  With
// TAKE, a PCX output may take the image's bytes in place of a copy: a large
// image is then held once.
bool write_output(FORMAT form, IMAGE& image, const std::string& stem, std::vector<uint8_t>& out, std::string& reason,
                  bool take = false);

}  // namespace ink
