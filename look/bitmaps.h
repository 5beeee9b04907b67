// What the look tools share: the bitmaps of a picture file or PCX image
// found in its bytes held in memory, their rows read through the codecs, and
// the words their lines use.  Nothing here reads or writes a file.
#pragma once

#include "../codecs/pcx.h"
#include "../codecs/zvpic.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace look {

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

// The readers' signature test.  A file too short for a whole signature is
// still a picture file when the part it holds passes: the bytes it lacks are
// zero, which no compared byte of the signature is.
bool is_picture(std::span<const uint8_t> file);
// COUNT of a picture file that holds it.
uint32_t count_of(std::span<const uint8_t> file);
// Descriptor K of a picture file whose header holds it.
ZV_PIC_HEADER descriptor(std::span<const uint8_t> file, uint32_t k);
// Bitmap K's data begins OFFSET bytes behind the end of its descriptor.
BITMAP locate(std::span<const uint8_t> file, uint32_t k, const ZV_PIC_HEADER& h, STORAGE form);

// ---- rows

struct ROWS {
    const BITMAP* IMAGE;
    std::span<const uint8_t> DATA;  // the bitmap's data as the file holds it
    size_t AT;                      // next byte (plain storage, PCX)
    ZV_PIX_SOURCE SOURCE;           // compressed storage
    int32_t DONE;                   // rows delivered
};

ROWS rows_of(const BITMAP& image, std::span<const uint8_t> file);
// The bytes of a row as next_row delivers it: a picture's row; of a PCX
// row, what -P keeps of it, the picture row's bytes.
size_t row_size(const BITMAP& image);
// The next complete row into ROW (row_size bytes); false when the bitmap
// has no more rows or its data holds no more.
bool next_row(ROWS& rows, std::vector<uint8_t>& row);

// The rows the data holds, and whether it holds them with nothing left over.
struct ROW_COUNT {
    int32_t ROWS;
    bool EXACT;
};
ROW_COUNT count_rows(const BITMAP& image, std::span<const uint8_t> file);

// ---- words of the lines

std::string counted(uint64_t n, const char* unit);
// A header the file holds only part of.
std::string header_cut(size_t present, uint64_t needed);
// Stored data the file holds only part of.
std::string data_cut(uint16_t announced, size_t present);
std::string lower(std::string_view text);

}  // namespace look
