// PICLINK: the pictures named in a list linked into one multi-bitmap file,
// with a C header of their index, width and height.
//
// The list is read whole first; then two passes over its pictures: the
// first writes the header lines and the descriptors, the second copies the
// data, so the data blocks follow all descriptors without gaps.  The first
// pass keeps the data of the small pictures it reads, so that the second
// opens only the others: opening a picture again costs more than keeping a
// few KiB of it, but less than keeping a large bitmap.
#include "piclink.h"

#include "../codecs/link.h"
#include "../run/run_io.h"
#include "zvpic.h"

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace {

// One picture named in the list.  Its full specification, which may be as
// long as a host path, is held right behind the record in the same block, in
// as many bytes as it takes.
struct FILE_LIST_REC {
    char* NAME;              // full specification
    struct SK_FPARSE PARSE;  // its component lengths
    FILE_LIST_REC* NEXT;
};

// A full header line: two names of a whole specification each, never cut
// (the line layer refuses a line it cannot hold, which is reported).
constexpr size_t PH_TEXT_SIZE = 2 * SK_SPEC_SIZE + 48;
constexpr uint16_t LIST_LINE = 80;
constexpr uint16_t COPY_CHUNK = 512;
// The most that one read asks for: a count the read's result can tell.
constexpr uint16_t READ_PIECE = 0x4000;
// The file's bitmap count is 16 bits wide.
constexpr uint16_t MOST_PICTURES = 0xFFFF;
// What the first pass keeps for the second: a picture's data of at most
// KEEP_EACH bytes, and at most KEEP_LIMIT bytes in all.
constexpr uint16_t KEEP_EACH = 4096;
constexpr size_t KEEP_LIMIT = 16u << 20;
constexpr int32_t NOT_KEPT = -1;

// The header file: the output's name with ".ph", derived once for the
// checks and the link; PARSED is the parse's result, below 0 when the name
// does not fit a specification.
struct HEADER_FILE {
    bool KNOWN = false;
    int16_t PARSED = 0;
    SK_SPEC SPEC = {};
    struct SK_FPARSE PARSE = {};
};

struct PICLINK_STATE {
    HEADER_FILE HEADER;
    uint16_t COUNT = 0;                  // the pictures the list names
    FILE_LIST_REC* FILE_LIST = nullptr;  // head, in list order
    HANDLE FCB = 0;                      // the picture being read
    FILE_LIST_REC* FL = nullptr;         // the entry being processed
    // Name components.  A typed name has at most 8 characters, but one given
    // as a complete specification ("LOC::...") is held to no limit.
    char PICNAME[SK_SPEC_SIZE] = {};
    char HEADNAME[SK_SPEC_SIZE] = {};
    // The data the first pass kept, picture after picture, and by the
    // pictures' index the bytes kept of each, or NOT_KEPT for one that the
    // second pass opens again (too large, past the limit, no memory, data
    // that ends early or fails to read: reported there, in the list's order).
    std::vector<uint8_t> KEPT;
    std::vector<int32_t> KEPT_BYTES;
};

PICLINK_STATE STATE;

// The name component of a parsed specification.
void NAME_OF(const char* spec, const struct SK_FPARSE& parse, char (&out)[SK_SPEC_SIZE]) {
    size_t start = static_cast<size_t>(parse.SYSTEM) + parse.DEVICE + parse.PATH;
    size_t length = parse.NAME;
    size_t have = std::strlen(spec);
    if (start > have) start = have;
    if (length > have - start) length = have - start;
    if (length > SK_SPEC_SIZE - 1) length = SK_SPEC_SIZE - 1;
    std::memcpy(out, spec + start, length);
    out[length] = 0;
}

// One line of the header file.
void WRITE_PH(std::string_view text) {
    int16_t err = write_further(text.data(), static_cast<uint16_t>(text.size()));
    if (err < 0) ERROR("Error %d writing header file", err);
}

// "#define HEAD_PIC<EXTRA> NUM", put together piece by piece by the link
// format: three lines for every picture, and the formatter's general work on
// them was a fifth of what a small picture costs.
void WRITE_TO_HEADER(std::string_view extra, int32_t num) {
    char text[PH_TEXT_SIZE];
    WRITE_PH({text, LINK_DEFINE(text, STATE.HEADNAME, STATE.PICNAME, extra, num)});
}

// Reads exactly LEN bytes of the picture: 0, or the failure of the read
// that stopped short (-36 at the picture's end).
int16_t READ_EXACTLY(void* buf, uint16_t len) {
    auto* at = static_cast<uint8_t*>(buf);
    while (len > 0) {
        int16_t got = SK_READ(STATE.FCB, at, len < READ_PIECE ? len : READ_PIECE);
        if (got == 0) got = SK_ERR_EOF;
        if (got < 0) return got;
        if (static_cast<uint16_t>(got) > len) got = static_cast<int16_t>(len);
        at += got;
        len = static_cast<uint16_t>(len - got);
    }
    return 0;
}

// A picture that ends before the bytes its header announces is refused as
// at its end: nothing that the read did not deliver is ever used.
void FREAD(void* buf, uint16_t len) {
    if (int16_t err = READ_EXACTLY(buf, len); err < 0) ERROR("Error %d reading %s", err, {SK_AS(STATE.FL->NAME)});
}

// One line of the list into INBUF; PB becomes its first word (empty for a
// blank line).  Returns the line reader's result.
int16_t READ_LIST_LINE(char (&inbuf)[LIST_LINE + 1], char** pb) {
    int16_t err = read_input_line(inbuf, LIST_LINE);
    if (err < 0) return err;
    inbuf[err > LIST_LINE ? LIST_LINE : err] = 0;
    *pb = SK_SKIPWH(inbuf);
    *SK_SKIPCH(*pb) = 0;
    return err;
}

const HEADER_FILE& FIND_HEADER() {
    HEADER_FILE& header = STATE.HEADER;
    if (!header.KNOWN) {
        header.PARSED = SK_FPARSE(LINK_HEADER_EXT, RUN.OUTFILE, header.SPEC, &header.PARSE);
        header.KNOWN = true;
    }
    return header;
}

// The names of the list are completed from the output's device, path and
// name, with ".PIC".
int16_t LIST_RELATED(SK_SPEC& related) { return SK_FPARSE(".PIC", RUN.OUTFILE, related, nullptr); }

// Opens the header file and writes its first line; its constants are named
// after its name component.
void OPEN_HEADER() {
    HEADER_FILE& header = STATE.HEADER;
    FIND_HEADER();
    if (header.PARSED < 0) ERROR("Error %d, parsing header file name", header.PARSED);
    NAME_OF(header.SPEC, header.PARSE, STATE.HEADNAME);
    int16_t err = open_further_output(header.SPEC, SK_MODE_LINES_WRITE);
    if (err < 0) ERROR("Error %d opening file header file", err);
    WRITE_PH(LINK_HEADER_OPEN);
}

// Reads the whole list into FILE_LIST, counting the pictures in COUNT.
void READ_LIST() {
    STATE.COUNT = 0;
    // When the name the listed names are completed from does not fit a
    // specification, no listed name can be completed.
    SK_SPEC parse_buf = {};
    int16_t related = LIST_RELATED(parse_buf);
    SK_SPEC completed;
    FILE_LIST_REC** pfl = &STATE.FILE_LIST;
    char inbuf[LIST_LINE + 1];
    char* pb = nullptr;
    int16_t err;
    while ((err = READ_LIST_LINE(inbuf, &pb)) != SK_ERR_EOF) {
        if (err < 0) ERROR("Error %d reading link file", err);
        if (*pb == 0) continue;
        struct SK_FPARSE parse {};
        err = related < 0 ? related : SK_FPARSE(pb, parse_buf, completed, &parse);
        const size_t length = err < 0 ? 0 : std::strlen(completed);
        // A full heap is told before a name that does not parse.
        auto* rec = STATE.COUNT < MOST_PICTURES
                        ? static_cast<FILE_LIST_REC*>(SK_ALLOC(sizeof(FILE_LIST_REC) + length + 1))
                        : nullptr;
        if (rec == nullptr) ERROR("Out of alloc space", SK_ERR_NOMEMORY);
        if (err < 0) ERROR("Error %d parsing file \"%s\"", err, {SK_AS(pb)});
        rec->NAME = reinterpret_cast<char*>(rec + 1);
        std::memcpy(rec->NAME, completed, length + 1);
        rec->PARSE = parse;
        *pfl = rec;
        pfl = &rec->NEXT;
        ++STATE.COUNT;
    }
    *pfl = nullptr;
}

// Opens FL's picture and reads its 20-byte header, which must describe one
// bitmap.
void OPEN_PICTURE(ZV_PIC_HEADER* zvpic) {
    int16_t err = SK_OPEN(&STATE.FCB, STATE.FL->NAME, SK_OPEN_EXISTING);
    if (err < 0) ERROR("Error %d opening file %s", err, {SK_AS(STATE.FL->NAME)});
    uint8_t fsig[FSIG_BYTES];
    FREAD(fsig, FSIG_BYTES);
    if (!ZV_SIGNATURE_OK(fsig)) NOT_A_PICTURE();
    uint8_t count[2];
    FREAD(count, 2);
    if (GET16(count) != 1) ERROR_STATUS(-2, "Error in %s, linked .pic files not allowed", {SK_AS(STATE.FL->NAME)});
    uint8_t desc[ZV_PIC_HEADER_BYTES];
    FREAD(desc, ZV_PIC_HEADER_BYTES);
    UNPACK_ZV_PIC_HEADER(desc, *zvpic);
}

void CLOSE_PICTURE() {
    SK_CLOSE(STATE.FCB);
    STATE.FCB = 0;
}

// The header lines and the descriptor of FL's picture; OFFSET moves on to
// the next descriptor (a step below 0 for a bitmap of fewer than 12 bytes).
void DESCRIBE(const ZV_PIC_HEADER& read, uint16_t index, uint32_t* offset) {
    NAME_OF(STATE.FL->NAME, STATE.FL->PARSE, STATE.PICNAME);
    WRITE_TO_HEADER(LINK_INDEX_EXTRA, index);
    WRITE_TO_HEADER(LINK_WIDTH_EXTRA, read.SIZE.X);
    WRITE_TO_HEADER(LINK_HEIGHT_EXTRA, read.SIZE.Y);
    ZV_PIC_HEADER zvpic = read;
    zvpic.OFFSET = *offset;
    uint8_t desc[ZV_PIC_HEADER_BYTES];
    PACK_ZV_PIC_HEADER(zvpic, desc);
    OWRITE(desc, ZV_PIC_HEADER_BYTES);
    *offset = LINK_NEXT_OFFSET(*offset, read.BYTE_SIZE);
}

// Room to tell, for COUNT pictures, what is kept of each; none is kept
// when there is no memory for it.
void START_KEEPING(uint16_t count) {
    try {
        STATE.KEPT_BYTES.assign(count, NOT_KEPT);
    } catch (const std::bad_alloc&) {
        STATE.KEPT_BYTES.clear();
    }
}

// Keeps the data of the picture at INDEX, read from right behind its
// header, when the limits allow.
void KEEP_DATA(uint16_t index, uint16_t byte_size) {
    if (index >= STATE.KEPT_BYTES.size() || byte_size > KEEP_EACH || STATE.KEPT.size() + byte_size > KEEP_LIMIT) return;
    size_t at = STATE.KEPT.size();
    try {
        STATE.KEPT.resize(at + byte_size);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (READ_EXACTLY(STATE.KEPT.data() + at, byte_size) < 0) {
        STATE.KEPT.resize(at);
        return;
    }
    STATE.KEPT_BYTES[index] = byte_size;
}

// FL's data, from right behind its header, in chunks of the copy buffer.
void COPY_DATA(uint16_t byte_size) {
    uint8_t buf[COPY_CHUNK];
    while (byte_size != 0) {
        uint16_t len = byte_size < COPY_CHUNK ? byte_size : COPY_CHUNK;
        FREAD(buf, len);
        OWRITE(buf, len);
        byte_size = static_cast<uint16_t>(byte_size - len);
    }
}

}  // namespace

void LINK_PICS() {
    OPEN_HEADER();
    READ_LIST();
    PIC_HEAD linked = PIC_HEADER;
    linked.COUNT = STATE.COUNT;
    uint8_t head[PIC_HEAD_BYTES];
    PACK_PIC_HEAD(linked, head);
    OWRITE(head, ZV_COUNT_END);
    uint32_t offset = LINK_FIRST_OFFSET(STATE.COUNT);
    START_KEEPING(STATE.COUNT);
    uint16_t index = 0;
    for (STATE.FL = STATE.FILE_LIST; STATE.FL != nullptr; STATE.FL = STATE.FL->NEXT, ++index) {
        ZV_PIC_HEADER zvpic{};
        OPEN_PICTURE(&zvpic);
        DESCRIBE(zvpic, index, &offset);
        KEEP_DATA(index, zvpic.BYTE_SIZE);
        CLOSE_PICTURE();
    }
    size_t kept_at = 0;
    index = 0;
    for (STATE.FL = STATE.FILE_LIST; STATE.FL != nullptr; STATE.FL = STATE.FL->NEXT, ++index) {
        if (index < STATE.KEPT_BYTES.size() && STATE.KEPT_BYTES[index] != NOT_KEPT) {
            auto kept = static_cast<uint16_t>(STATE.KEPT_BYTES[index]);
            if (kept != 0) OWRITE(STATE.KEPT.data() + kept_at, kept);
            kept_at += kept;
            continue;
        }
        ZV_PIC_HEADER zvpic{};
        OPEN_PICTURE(&zvpic);
        COPY_DATA(zvpic.BYTE_SIZE);
        CLOSE_PICTURE();
    }
    WRITE_PH(LINK_HEADER_CLOSE);
}

void LINK_CHECK_HEADER() {
    const HEADER_FILE& header = FIND_HEADER();
    if (header.PARSED >= 0 && (SK_SAMEFILE(RUN.INFILE, header.SPEC) == 1 || SK_SAMEFILE(RUN.OUTFILE, header.SPEC) == 1))
        REFUSE_SAME_FILE();
}

// A list that names the output or the header file is refused: the run
// would replace a picture it reads with its own result.  A list that fails
// to be read cannot be checked: the run ends there, with the linker's
// message, before the output is opened.
void LINK_CHECK_LIST() {
    // The output and the header file are found once; each listed name is
    // compared with what was found, and a listed file is looked up only when
    // one of them exists.
    SK_FILE_ID output;
    bool output_named = SK_IDENTIFY(RUN.OUTFILE, &output) >= 0;
    const HEADER_FILE& header = FIND_HEADER();
    SK_FILE_ID header_id;
    bool header_named = header.PARSED >= 0 && SK_IDENTIFY(header.SPEC, &header_id) >= 0;
    SK_SPEC parse_buf = {};
    if (LIST_RELATED(parse_buf) >= 0) {
        char inbuf[LIST_LINE + 1];
        char* pb = nullptr;
        SK_SPEC name;
        int16_t err;
        while ((err = READ_LIST_LINE(inbuf, &pb)) != SK_ERR_EOF) {
            // A line the linker will refuse is passed over here: a later line
            // may still name the output, which the run would replace with a
            // picture made of it.  The linker reports the bad line itself when
            // the list is otherwise sound.
            if (err == SK_ERR_TOOLONG) continue;
            if (err < 0) ERROR("Error %d reading link file", err);
            if (*pb == 0) continue;
            struct SK_FPARSE rec {};
            if (SK_FPARSE(pb, parse_buf, name, &rec) < 0) continue;
            SK_FILE_ID listed;
            if (SK_IDENTIFY_PARSED(name, rec, &listed) < 0) continue;
            if ((output_named && SK_SAME_ID(listed, output) == 1) ||
                (header_named && SK_SAME_ID(listed, header_id) == 1))
                REFUSE_SAME_FILE();
        }
    }
    // The linker reads the list from its first line.
    REOPEN_INPUT();
}

// The list's entries are heap blocks, given back with the heap between runs.
void RESET_PICLINK() { STATE = {}; }
