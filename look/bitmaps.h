// What the look tools share: the bitmaps of a picture file or PCX image,
// found in its bytes read where they are needed, their rows read through the
// codecs, and the words their lines use.  Nothing here opens a file: the
// caller hands in a SOURCE.
#pragma once

#include "../codecs/pcx.h"
#include "../codecs/zvpic.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace look {

// A file read a part at a time: its SIZE, and READ(AT, COUNT, BYTES), which
// fills BYTES with the COUNT bytes at AT (fewer only where the file ends) and
// returns false when the file cannot be read (the reader keeps why).
struct SOURCE {
    uint64_t SIZE;
    std::function<bool(uint64_t, size_t, std::vector<uint8_t>&)> READ;
};
// Bytes held in memory as a source; they must outlive it.
SOURCE source_of(std::span<const uint8_t> bytes);
// The first COUNT bytes of FILE (fewer when it is shorter); empty when it
// cannot be read.
std::vector<uint8_t> first_bytes(const SOURCE& file, uint64_t count);

// How a bitmap's rows are stored.
enum class STORAGE : uint8_t { PLAIN, COMPRESSED, PCX };

// One bitmap of a file and where its stored data lies.
struct BITMAP {
    STORAGE FORM;
    int32_t WIDTH;
    int32_t HEIGHT;
    uint64_t START;      // first byte of its data in the file
    uint64_t LENGTH;     // bytes of its data the file holds (a picture's: at most BYTE_SIZE)
    uint32_t ROW_BYTES;  // picture: the row of whole words; PCX: BPLIN
};

// The readers' signature test on a file's first bytes.  A file too short for
// a whole signature is still a picture file when the part it holds passes:
// the bytes it lacks are zero, which no compared byte of the signature is.
bool is_picture(std::span<const uint8_t> first);
// COUNT of a picture file whose first bytes HEAD hold it.
uint32_t count_of(std::span<const uint8_t> head);
// Where the descriptors of COUNT bitmaps end: the header's length.
uint64_t header_end(uint32_t count);
// Descriptor K of a picture file whose first bytes HEAD hold it.
ZV_PIC_HEADER descriptor(std::span<const uint8_t> head, uint32_t k);
// Bitmap K's data begins OFFSET bytes behind the end of its descriptor, in a
// file of FILE_SIZE bytes.
BITMAP locate(uint64_t file_size, uint32_t k, const ZV_PIC_HEADER& h, STORAGE form);

// A picture's stored data as last read: bitmaps that share theirs read it
// once.  BYTES is empty when the read failed.
struct HELD_DATA {
    uint64_t START;
    uint64_t LENGTH;
    bool OK;
    std::vector<uint8_t> BYTES;
};
inline HELD_DATA no_held_data() { return {0, 0, false, {}}; }
// IMAGE's data (a picture's), read unless HELD holds it; false when it
// cannot be read.
bool hold_data(const BITMAP& image, const SOURCE& file, HELD_DATA& held);

// ---- rows

// The rows of one bitmap: a picture's data held whole (at most 65,535
// bytes), a PCX's codes read a part at a time.
struct ROWS {
    const BITMAP* IMAGE;
    const SOURCE* FILE;
    std::vector<uint8_t> DATA;  // the picture's data; the PCX codes read and not used yet
    size_t AT;                  // next byte of DATA
    uint64_t NEXT_READ;         // PCX: where the codes not in DATA begin
    ZV_PIX_SOURCE CODES;        // compressed storage
    int32_t DONE;               // rows delivered
    bool ENDED;                 // no more rows: the data ends, or holds no well-formed row
    bool FAILED;                // the file could not be read
};

void start_rows(ROWS& rows, const BITMAP& image, const SOURCE& file);
// The bytes of a row as next_row delivers it: a picture's row; of a PCX
// row, what -P keeps of it, the picture row's bytes.
size_t row_size(const BITMAP& image);
// The next complete row into ROW (row_size bytes); false when the bitmap
// has no more rows or its data holds no more, and from then on.
bool next_row(ROWS& rows, std::vector<uint8_t>& row);

// The rows the data holds, whether it holds them with nothing left over, and
// of a PCX the most bytes a row's codes give (columns past them hold no bit
// in any row).  Measured from the codes, in time by the data's bytes.
struct ROW_COUNT {
    int32_t ROWS;
    bool EXACT;
    uint32_t MOST_BYTES;
    bool FAILED;  // the file could not be read
};
ROW_COUNT count_rows(const BITMAP& image, const SOURCE& file);
// The same for a picture's data held in DATA.
ROW_COUNT count_rows(const BITMAP& image, std::span<const uint8_t> data);

// ---- words of the lines

std::string counted(uint64_t n, const char* unit);
// A header the file holds only part of.
std::string header_cut(uint64_t present, uint64_t needed);
// Stored data the file holds only part of.
std::string data_cut(uint16_t announced, uint64_t present);
std::string lower(std::string_view text);

}  // namespace look
