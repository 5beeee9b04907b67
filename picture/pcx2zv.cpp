// PCX2ZV: PCX to picture file, and the PCX header reader.
#include "../driver/picvert.h"
#include "zvpic.h"

uint16_t CHECK_PCX_HEADER(SK_POINT* size) {
    uint8_t bytes[PCX_HEADER_BYTES];
    IREAD(bytes, PCX_HEADER_BYTES);
    PCX_HEADER h;
    UNPACK_PCX_HEADER(bytes, h);
    if (h.NPLANES != 1 || h.MANUF != 10 || h.ENCOD != 1 || h.BITPX != 1)
        ERROR("Incompatible header information", -1);
    // Sizes in 16-bit arithmetic, as the corners give them.
    size->X = static_cast<int16_t>(h.RECT.BR.X - h.RECT.TL.X + 1);
    size->Y = static_cast<int16_t>(h.RECT.BR.Y - h.RECT.TL.Y + 1);
    // A corner right of or below the other gives no picture that can be read.
    if (size->X < 0 || size->Y < 0) ERROR("Incompatible header information", -1);
    return static_cast<uint16_t>(h.BPLIN);
}

uint16_t READ_PCX(uint8_t* pbyte) {
    uint8_t first = READ_BYTE();
    if ((first & 0xC0) == 0xC0) {
        *pbyte = READ_BYTE();
        return first & 0x3F;
    }
    *pbyte = first;
    return 1;
}

void CONVERT_PCX_TO_ZV() { ERROR_STATUS(-1, "Error, this operation is not built yet", {}); }

void RESET_PCX2ZV() {}
