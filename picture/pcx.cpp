// The PCX header: its exact bytes, the header this system writes and the
// test a header must pass to be read; and the table of carried bytes.
#include "pcx.h"

#include "zvpic.h"

// Each field goes to its own fixed offset, so the bytes do not depend on how the compiler lays out
// PCX_HEADER. UNPACK_PCX_HEADER uses the same offsets, and the two must change together.
void PACK_PCX_HEADER(const PCX_HEADER& h, uint8_t (&out)[PCX_HEADER_BYTES]) {
    std::memset(out, 0, PCX_HEADER_BYTES);
    out[0] = h.MANUF;
    out[1] = h.HARD;
    out[2] = h.ENCOD;
    out[3] = h.BITPX;
    PUT16(out + 4, static_cast<uint16_t>(h.RECT.TL.X));
    PUT16(out + 6, static_cast<uint16_t>(h.RECT.TL.Y));
    PUT16(out + 8, static_cast<uint16_t>(h.RECT.BR.X));
    PUT16(out + 10, static_cast<uint16_t>(h.RECT.BR.Y));
    PUT16(out + 12, static_cast<uint16_t>(h.HRES));
    PUT16(out + 14, static_cast<uint16_t>(h.VRES));
    std::memcpy(out + 16, h.CLRMA, 48);
    out[64] = h.VMODE;
    out[65] = h.NPLANES;
    PUT16(out + 66, static_cast<uint16_t>(h.BPLIN));
    // 68 + 60 = 128, so the padding ends exactly at the end of OUT.
    std::memcpy(out + 68, h.PADDING, 60);
}

void UNPACK_PCX_HEADER(const uint8_t (&in)[PCX_HEADER_BYTES], PCX_HEADER& h) {
    h.MANUF = in[0];
    h.HARD = in[1];
    h.ENCOD = in[2];
    h.BITPX = in[3];
    h.RECT.TL.X = static_cast<int16_t>(GET16(in + 4));
    h.RECT.TL.Y = static_cast<int16_t>(GET16(in + 6));
    h.RECT.BR.X = static_cast<int16_t>(GET16(in + 8));
    h.RECT.BR.Y = static_cast<int16_t>(GET16(in + 10));
    h.HRES = static_cast<int16_t>(GET16(in + 12));
    h.VRES = static_cast<int16_t>(GET16(in + 14));
    std::memcpy(h.CLRMA, in + 16, 48);
    h.VMODE = in[64];
    h.NPLANES = in[65];
    h.BPLIN = static_cast<int16_t>(GET16(in + 66));
    std::memcpy(h.PADDING, in + 68, 60);
}

void WRITE_PCX_HEADER(const SK_RECT* rect, uint16_t bytewid) {
    // The zeroed start matters: CLRMA, VMODE and PADDING are not set below and go out as zeros.
    PCX_HEADER h{};
    h.MANUF = PCX_MANUF;
    h.HARD = PCX_HARD;
    h.ENCOD = PCX_ENCOD;
    h.BITPX = PCX_BITPX;
    h.RECT = *rect;
    // RECT's far corner lies one past the picture, the header's is inclusive: a width of 720 is
    // written as 719, and CHECK_PCX_HEADER adds the 1 back.
    h.RECT.BR.X = static_cast<int16_t>(h.RECT.BR.X - 1);
    h.RECT.BR.Y = static_cast<int16_t>(h.RECT.BR.Y - 1);
    h.HRES = PCX_HRES;
    h.VRES = PCX_VRES;
    h.NPLANES = PCX_NPLANES;
    h.BPLIN = static_cast<int16_t>(bytewid);
    uint8_t bytes[PCX_HEADER_BYTES];
    PACK_PCX_HEADER(h, bytes);
    OWRITE(bytes, PCX_HEADER_BYTES);
}

// Takes exactly the header's bytes, which leaves the input at the first run-length code. BPLIN is
// not compared with the width here; FORM_ROW drops or zero-fills the difference.
uint16_t CHECK_PCX_HEADER(SK_POINT* size) {
    uint8_t bytes[PCX_HEADER_BYTES];
    IREAD(bytes, PCX_HEADER_BYTES);
    PCX_HEADER h;
    UNPACK_PCX_HEADER(bytes, h);
    if (h.NPLANES != PCX_NPLANES || h.MANUF != PCX_MANUF || h.ENCOD != PCX_ENCOD || h.BITPX != PCX_BITPX)
        ERROR("Incompatible header information", -1);
    // Sizes in 16-bit arithmetic, as the corners give them.
    size->X = static_cast<int16_t>(h.RECT.BR.X - h.RECT.TL.X + 1);
    // Corners 0 and 347 give 348; 0 and 32767 give 32768, which wraps to -32768 and is refused
    // below.
    size->Y = static_cast<int16_t>(h.RECT.BR.Y - h.RECT.TL.Y + 1);
    // A corner right of or below the other gives no picture that can be read.
    if (size->X < 0 || size->Y < 0) ERROR("Incompatible header information", -1);
    return static_cast<uint16_t>(h.BPLIN);
}

CARRIED_BYTES CARRIED_BYTES_FOR(uint16_t invert) {
    CARRIED_BYTES table;
    // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and never end
    // the loop.
    for (unsigned b = 0; b < 256; ++b)
        table.OF[b] = static_cast<uint8_t>(REV(static_cast<uint8_t>(b)) ^ (invert & 0xFF));
    return table;
}
