// The PCX header's exact bytes, the header this system writes, the header
// test, and the table of carried bytes.
#include "pcx.h"

#include "le.h"

void PACK_PCX_HEADER(const PCX_HEADER& h, std::span<uint8_t, PCX_HEADER_BYTES> out) {
    uint8_t* o = out.data();
    std::memset(o, 0, PCX_HEADER_BYTES);
    o[0] = h.MANUF;
    o[1] = h.HARD;
    o[2] = h.ENCOD;
    o[3] = h.BITPX;
    PUT16(o + 4, static_cast<uint16_t>(h.RECT.TL.X));
    PUT16(o + 6, static_cast<uint16_t>(h.RECT.TL.Y));
    PUT16(o + 8, static_cast<uint16_t>(h.RECT.BR.X));
    PUT16(o + 10, static_cast<uint16_t>(h.RECT.BR.Y));
    PUT16(o + 12, static_cast<uint16_t>(h.HRES));
    PUT16(o + 14, static_cast<uint16_t>(h.VRES));
    std::memcpy(o + 16, h.CLRMA, 48);
    o[64] = h.VMODE;
    o[65] = h.NPLANES;
    PUT16(o + 66, static_cast<uint16_t>(h.BPLIN));
    std::memcpy(o + 68, h.PADDING, 60);
}

void UNPACK_PCX_HEADER(std::span<const uint8_t, PCX_HEADER_BYTES> in, PCX_HEADER& h) {
    const uint8_t* i = in.data();
    h.MANUF = i[0];
    h.HARD = i[1];
    h.ENCOD = i[2];
    h.BITPX = i[3];
    h.RECT.TL.X = static_cast<int16_t>(GET16(i + 4));
    h.RECT.TL.Y = static_cast<int16_t>(GET16(i + 6));
    h.RECT.BR.X = static_cast<int16_t>(GET16(i + 8));
    h.RECT.BR.Y = static_cast<int16_t>(GET16(i + 10));
    h.HRES = static_cast<int16_t>(GET16(i + 12));
    h.VRES = static_cast<int16_t>(GET16(i + 14));
    std::memcpy(h.CLRMA, i + 16, 48);
    h.VMODE = i[64];
    h.NPLANES = i[65];
    h.BPLIN = static_cast<int16_t>(GET16(i + 66));
    std::memcpy(h.PADDING, i + 68, 60);
}

PCX_HEADER PCX_HEADER_FOR(const SK_RECT& rect, uint16_t bytewid) {
    PCX_HEADER h{};
    h.MANUF = PCX_MANUF;
    h.HARD = PCX_HARD;
    h.ENCOD = PCX_ENCOD;
    h.BITPX = PCX_BITPX;
    h.RECT = rect;
    h.RECT.BR.X = static_cast<int16_t>(h.RECT.BR.X - 1);
    h.RECT.BR.Y = static_cast<int16_t>(h.RECT.BR.Y - 1);
    h.HRES = PCX_HRES;
    h.VRES = PCX_VRES;
    h.NPLANES = PCX_NPLANES;
    h.BPLIN = static_cast<int16_t>(bytewid);
    return h;
}

SK_POINT PCX_SIZE(const PCX_HEADER& h) {
    return {static_cast<int16_t>(h.RECT.BR.X - h.RECT.TL.X + 1), static_cast<int16_t>(h.RECT.BR.Y - h.RECT.TL.Y + 1)};
}

bool PCX_HEADER_OK(const PCX_HEADER& h) {
    if (h.NPLANES != PCX_NPLANES || h.MANUF != PCX_MANUF || h.ENCOD != PCX_ENCOD || h.BITPX != PCX_BITPX) return false;
    // A corner right of or below the other gives no picture that can be read.
    const SK_POINT size = PCX_SIZE(h);
    return size.X >= 0 && size.Y >= 0;
}

CARRIED_BYTES CARRIED_BYTES_FOR(uint16_t invert) {
    CARRIED_BYTES table;
    for (unsigned b = 0; b < 256; ++b)
        table.OF[b] = static_cast<uint8_t>(REV(static_cast<uint8_t>(b)) ^ (invert & 0xFF));
    return table;
}
