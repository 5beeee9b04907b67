// The picture file as a run reads and writes it: the readers that take its
// bytes from the run's input (IREAD) and hand them to the codec
// (codecs/zvpic.h), the failures they end the run with, and the storage form
// that the run's names and -M tell.
#pragma once

#include "../codecs/zvpic.h"
#include "../support/sk/sk.h"

#include <cstdint>

// Reads and tests the 6-byte signature.
void CHECK_ZV_HEADER(SK_FSIG* fsig);
// Reads the 12-byte descriptor that follows COUNT.
void READ_ZV_DESCRIPTOR(ZV_PIC_HEADER* zvpic);
// "Error, file is not a valid .PIC file " (-1).
[[noreturn]] void NOT_A_PICTURE();
// A picture whose width or height is below 0 is no picture.
void CHECK_ZV_SIZE(const ZV_PIC_HEADER* zvpic);

// The BYTE_SIZE of TOTAL bytes of data, or "Picture too large to convert to
// .pic file" (-1) when it cannot record them.
uint16_t ZV_DATA_SIZE(uint32_t total);

// A block of SIZE bytes from the heap; "Out of alloc space" (-10) when
// there is none.
uint8_t* TAKE_BLOCK(uint32_t size);
// The BYTE_SIZE bytes of stored data behind the descriptor, read in blocks
// of 512 bytes.  A file that ends before them is a short file: IREAD's
// past-end failure, whatever the data would decode to.
uint8_t* READ_STORED_DATA(uint16_t byte_size);

// The codec's row decoder in the readers' form: they end the run with
// "Error, invalid compressed picture data" (-1) where the data does not hold
// the rows, or when bytes are left over after the last row.
void ZV_PIX_READ_ROW(ZV_PIX_SOURCE* source, uint8_t* row, uint16_t bytewid);
void ZV_PIX_READ_END(const ZV_PIX_SOURCE* source);

// The storage mode (-M) of compressed storage.
inline constexpr uint16_t PIC_MODE_PIX = 2;
// True when the specification's extension is ".PIX".
bool ZV_PIX_NAMED(const char* spec);
// The storage form of this run's picture input (-W, invert-only) and output
// (-P): compressed with -M2 or a ".PIX" name.
bool ZV_PIX_INPUT();
bool ZV_PIX_OUTPUT();
