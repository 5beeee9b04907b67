// ZV2PCX: picture file to PCX, the signature test and the PCX header writer.
#include "../driver/picvert.h"
#include "zvpic.h"

#include <cstring>

void CHECK_ZV_HEADER(SK_FSIG* fsig) {
    // Only "PIC" and its sum byte are compared; the version bytes may be anything.
    uint8_t bytes[FSIG_BYTES];
    IREAD(bytes, FSIG_BYTES);
    UNPACK_FSIG(bytes, *fsig);
    uint8_t expected[FSIG_BYTES];
    PACK_FSIG(PIC_HEADER.SIG, expected);
    if (std::memcmp(bytes, expected, 4) != 0) ERROR("Error, file is not a valid .PIC file ", -1);
}

void WRITE_PCX_HEADER(const SK_RECT* rect, uint16_t bytewid) {
    PCX_HEADER h{};
    h.MANUF = 10;
    h.HARD = 3;   // the version that carries no palette
    h.ENCOD = 1;
    h.BITPX = 1;
    h.RECT = *rect;
    h.RECT.BR.X = static_cast<int16_t>(h.RECT.BR.X - 1);
    h.RECT.BR.Y = static_cast<int16_t>(h.RECT.BR.Y - 1);
    h.HRES = 720;
    h.VRES = 348;
    h.NPLANES = 1;
    h.BPLIN = static_cast<int16_t>(bytewid);
    uint8_t bytes[PCX_HEADER_BYTES];
    PACK_PCX_HEADER(h, bytes);
    OWRITE(bytes, PCX_HEADER_BYTES);
}

void CONVERT_ZV_TO_PCX() { ERROR_STATUS(-1, "Error, this operation is not built yet", {}); }

void RESET_ZV2PCX() {}
