// The split planner (--split) over any linked file and any header beside
// it.  The first two input bytes are the header's length (little-endian,
// 0xFFFF for no header); the header follows, then the file, named in.pic.
// Besides the sanitizers: a plan that is not refused names one picture per
// bitmap and the list, distinct without regard to case, each of at most 8
// characters and an extension; each piece is a picture file of one bitmap
// whose descriptor and data are the bitmap's; the list names the pieces in
// order; and a plan without caveats is a file that -L's layout of the pieces
// gives back byte for byte.
#include "codecs/link.h"
#include "fuzz_run.h"
#include "look/split.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t header_size = data[0] | data[1] << 8;
    const bool has_header = header_size != 0xFFFF;
    const size_t take = has_header ? std::min(header_size, size - 2) : 0;
    const std::span<const uint8_t> header(data + 2, take);
    const std::span<const uint8_t> bytes(data + 2 + take, size - 2 - take);
    const look::SOURCE file = look::source_of(bytes);
    const look::SOURCE header_file = look::source_of(header);
    const look::SPLIT_PLAN plan = look::plan_split("in.pic", file, has_header ? &header_file : nullptr);
    if (plan.FAILED) FUZZ_FAIL("bytes in memory could not be read");
    if (!plan.REFUSAL.empty()) {
        if (!plan.NAMES.empty()) FUZZ_FAIL("a refused plan names files", plan.REFUSAL);
        return 0;
    }
    const size_t count = GET16(bytes.data() + FSIG_BYTES);
    if (plan.NAMES.size() != count + 1 || plan.DESCRIPTORS.size() != count) FUZZ_FAIL("a plan of the wrong size");
    std::vector<std::string> folded;
    std::string list;
    BYTES relinked(bytes.begin(), bytes.begin() + FSIG_BYTES);
    ADD16(relinked, static_cast<uint16_t>(count));
    BYTES joined;
    uint32_t offset = LINK_FIRST_OFFSET(static_cast<uint32_t>(count));
    for (size_t k = 0; k <= count; ++k) {
        const std::string& name = plan.NAMES[k];
        size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || dot > 8 || name.size() - dot != 4)
            FUZZ_FAIL("a piece name the linker cannot take", name);
        std::string f = name;
        for (char& c : f) c = static_cast<char>(SK_TOFOLD(static_cast<uint8_t>(c)));
        if (std::find(folded.begin(), folded.end(), f) != folded.end()) FUZZ_FAIL("two pieces of one name", name);
        folded.push_back(f);
        BYTES piece;
        if (!look::make_piece(plan, file, k, piece)) FUZZ_FAIL("a piece could not be made", name);
        if (k == count) {
            if (piece != BYTES(list.begin(), list.end())) FUZZ_FAIL("the list does not name the pieces in order");
            break;
        }
        list += name + "\r\n";
        const ZV_PIC_HEADER& h = plan.DESCRIPTORS[k];
        if (piece.size() != PIC_HEAD_BYTES + size_t{h.BYTE_SIZE} || AT16(piece, 6) != 1 || AT16(piece, 16) != 0 ||
            AT16(piece, 18) != 0 || !std::equal(piece.begin(), piece.begin() + 6, bytes.begin()) ||
            !std::equal(piece.begin() + 8, piece.begin() + 16, bytes.begin() + 8 + 12 * static_cast<ptrdiff_t>(k)))
            FUZZ_FAIL("a piece that is not its bitmap's picture", name);
        const uint64_t start = 8 + 12 * (k + 1) + h.OFFSET;
        if (!std::equal(piece.begin() + PIC_HEAD_BYTES, piece.end(), bytes.begin() + static_cast<ptrdiff_t>(start)))
            FUZZ_FAIL("a piece's data is not its bitmap's", name);
        relinked.insert(relinked.end(), piece.begin() + 8, piece.begin() + 16);
        for (int i = 0; i < 4; ++i) relinked.push_back(static_cast<uint8_t>(offset >> (8 * i)));
        offset = LINK_NEXT_OFFSET(offset, h.BYTE_SIZE);
        joined.insert(joined.end(), piece.begin() + PIC_HEAD_BYTES, piece.end());
    }
    relinked.insert(relinked.end(), joined.begin(), joined.end());
    const bool same = relinked == BYTES(bytes.begin(), bytes.end());
    const bool layout_caveat =
        std::find(plan.CAVEATS.begin(), plan.CAVEATS.end(), "its bitmaps are not laid out as -L lays them out") !=
        plan.CAVEATS.end();
    if (same == layout_caveat) FUZZ_FAIL("the layout caveat does not tell what -L's layout gives");
    return 0;
}
