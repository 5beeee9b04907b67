// The PCX header written and read for a run.
#include "pcx.h"

// Packs the header into a local byte buffer first, so the output gets its bytes in one write.
void WRITE_PCX_HEADER(const SK_RECT* rect, uint16_t bytewid) {
    uint8_t bytes[PCX_HEADER_BYTES];
    PACK_PCX_HEADER(PCX_HEADER_FOR(*rect, bytewid), bytes);
    OWRITE(bytes, PCX_HEADER_BYTES);
}

uint16_t CHECK_PCX_HEADER(SK_POINT* size) {
    uint8_t bytes[PCX_HEADER_BYTES];
    IREAD(bytes, PCX_HEADER_BYTES);
    PCX_HEADER h;
    UNPACK_PCX_HEADER(bytes, h);
    if (!PCX_HEADER_OK(h)) ERROR("Incompatible header information", -1);
    *size = PCX_SIZE(h);
    // The caller decodes each PCX row until its codes reach this count, whatever width SIZE gives.
    return static_cast<uint16_t>(h.BPLIN);
}
