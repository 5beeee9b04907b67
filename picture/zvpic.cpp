// The picture file's readers: its signature and descriptor read from the
// run's input and tested, its stored data read whole, and its compressed
// rows decoded for the run.
#include "zvpic.h"

#include "../run/run_io.h"

void CHECK_ZV_HEADER(SK_FSIG* fsig) {
    uint8_t bytes[FSIG_BYTES];
    IREAD(bytes, FSIG_BYTES);
    UNPACK_FSIG(bytes, *fsig);
    if (!ZV_SIGNATURE_OK(bytes)) NOT_A_PICTURE();
}

void READ_ZV_DESCRIPTOR(ZV_PIC_HEADER* zvpic) {
    uint8_t bytes[ZV_PIC_HEADER_BYTES];
    IREAD(bytes, ZV_PIC_HEADER_BYTES);
    UNPACK_ZV_PIC_HEADER(bytes, *zvpic);
}

void NOT_A_PICTURE() { ERROR("Error, file is not a valid .PIC file ", -1); }

void CHECK_ZV_SIZE(const ZV_PIC_HEADER* zvpic) {
    if (zvpic->SIZE.X < 0 || zvpic->SIZE.Y < 0) NOT_A_PICTURE();
}

uint16_t ZV_DATA_SIZE(uint32_t total) {
    if (total > ZV_MOST_DATA) ERROR("Picture too large to convert to .pic file", -1);
    return static_cast<uint16_t>(total);
}

// ---- the stored data

uint8_t* TAKE_BLOCK(uint32_t size) {
    auto* block = static_cast<uint8_t*>(SK_ALLOC(size));
    if (block == nullptr) ERROR("Out of alloc space", -10);
    return block;
}

uint8_t* READ_STORED_DATA(uint16_t byte_size) {
    constexpr uint16_t BLOCK = 512;  // IREAD's buffer
    uint8_t* buf = TAKE_BLOCK(byte_size);
    uint8_t* pb = buf;
    for (uint16_t len_to_go = byte_size; len_to_go != 0;) {
        uint16_t len = len_to_go < BLOCK ? len_to_go : BLOCK;
        IREAD(pb, len);
        len_to_go = static_cast<uint16_t>(len_to_go - len);
        pb += len;
    }
    return buf;
}

// ---- compressed rows

void ZV_PIX_READ_ROW(ZV_PIX_SOURCE* source, uint8_t* row, uint16_t bytewid) {
    if (!ZV_PIX_DECODE_ROW(*source, {row, bytewid})) ERROR("Error, invalid compressed picture data", -1);
}

void ZV_PIX_READ_END(const ZV_PIX_SOURCE* source) {
    if (source->LEFT != 0) ERROR("Error, invalid compressed picture data", -1);
}

// ---- the storage form a name tells

bool ZV_PIX_NAMED(const char* spec) {
    // The extension runs from the last "." of the last component to the end.
    const char* dot = nullptr;
    for (const char* p = spec; *p != '\0'; ++p) {
        if (*p == '\\' || *p == ':') dot = nullptr;
        else if (*p == '.') dot = p;
    }
    if (dot == nullptr) return false;
    constexpr char PIX[] = ".PIX";
    for (int k = 0; k < 4; ++k)
        if (dot[k] == '\0' || SK_TOFOLD(static_cast<uint8_t>(dot[k])) != static_cast<uint8_t>(PIX[k])) return false;
    return dot[4] == '\0';
}

bool ZV_PIX_INPUT() { return RUN.PIC_MODE == PIC_MODE_PIX || ZV_PIX_NAMED(RUN.INFILE); }

bool ZV_PIX_OUTPUT() { return RUN.PIC_MODE == PIC_MODE_PIX || ZV_PIX_NAMED(RUN.OUTFILE); }
