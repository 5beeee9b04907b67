// The PCX reader behind -P, -P -M2, -A, -F and -C.  The first input byte
// chooses the command line; for the -X/-Y lines the next four bytes give the
// two sizes (0 to 2,047 each); the rest is the PCX file IN.PCX:
//   0  -P               -> in.pic
//   1  -P -M2           -> in.pix
//   2  -P -Xx -Yy       -> in.pic
//   3  -P -M2 -Xx -Yy   -> in.pix
//   4  -P -I            -> in.pic
//   5  -A               -> in.asm
//   6  -F               -> in.fsc
//   7  -C               -> in.fsc
//   8  -F -I            -> in.fsc
//   9  -P -U -T         IN.TMP replaced by the picture
// (the files the program makes get lower-case names).
// Two kinds of header are passed over (kept out of the corpus), since the
// work they ask for grows with the size in the header alone, not with the
// input: -A on a picture of more than 65,536 output bytes (a BPLIN of 0
// writes every row as zeros without reading a code), and -P -M2 on a
// picture of more than 4 MB (every row is encoded in the first pass before
// the total is known).  Both are what the rules ask for; they only cost
// seconds that the fuzzer is better spending elsewhere.
//
// Each run finds an earlier file of its output's name (for -P -U -T, of the
// name in.t$$ that it once wrote its result under).  Besides the sanitizers:
// the input is never changed but by -P -U -T, a failed run leaves every file
// byte for byte as it was and no other file, a successful one replaces the
// earlier output keeping its bits (leaves in.t$$ as it was), and what it
// wrote is checked against the program itself: the same run again gives the same file (no state is left from the
// input before), a picture from -P is a valid picture that -W and -P turn
// back into itself, the compressed picture gives the same PCX as the plain
// one, and text begins with its first line and ends every line with CR LF.
#include "fuzz_run.h"

namespace {

struct VARIANT {
    std::vector<std::string> ARGS;
    const char* INPUT;
    const char* OUTPUT;  // the input's own name: the result replaces it
    bool SIZES;          // takes -X and -Y from the input
    bool PICTURE;        // writes a picture file
    bool COMPRESSED;
};

const VARIANT VARIANTS[] = {
    {{"-P"}, "IN.PCX", "in.pic", false, true, false},
    {{"-P", "-M2"}, "IN.PCX", "in.pix", false, true, true},
    {{"-P"}, "IN.PCX", "in.pic", true, true, false},
    {{"-P", "-M2"}, "IN.PCX", "in.pix", true, true, true},
    {{"-P", "-I"}, "IN.PCX", "in.pic", false, true, false},
    {{"-A"}, "IN.PCX", "in.asm", false, false, false},
    {{"-F"}, "IN.PCX", "in.fsc", false, false, false},
    {{"-C"}, "IN.PCX", "in.fsc", false, false, false},
    {{"-F", "-I"}, "IN.PCX", "in.fsc", false, false, false},
    {{"-P", "-U", "-T"}, "IN.TMP", "IN.TMP", false, true, false},
};
constexpr size_t VARIANT_COUNT = sizeof VARIANTS / sizeof VARIANTS[0];

// A single-bitmap picture file as the writers make it: header, COUNT 1,
// OFFSET 0, BYTE_SIZE bytes of data behind it and their CRC.
void CHECK_PICTURE_FILE(const BYTES& pic, bool compressed, const std::string& run) {
    if (pic.size() < 20) FUZZ_FAIL("picture shorter than its header after", run);
    uint16_t byte_size = AT16(pic, 14);
    bool ok = std::equal(PIC_SIGNATURE.begin(), PIC_SIGNATURE.end(), pic.begin()) && AT16(pic, 6) == 1 &&
              AT16(pic, 16) == 0 && AT16(pic, 18) == 0 && pic.size() == 20u + byte_size;
    int16_t width = static_cast<int16_t>(AT16(pic, 10));
    int16_t height = static_cast<int16_t>(AT16(pic, 12));
    if (ok && !compressed) ok = width >= 0 && height >= 0 && byte_size == ROW_BYTES(width) * height;
    if (!ok) FUZZ_FAIL("malformed picture file written by", run);
    if (CRC(pic.data() + 20, byte_size) != AT16(pic, 8)) FUZZ_FAIL("wrong CHECKSUM written by", run);
}

// The size the PCX header gives, or 0 x 0 when the input is no header.
SK_POINT HEADER_SIZE(const uint8_t* data, size_t size) {
    if (size < 128) return {0, 0};
    auto field = [&](size_t at) { return static_cast<int16_t>(data[at] | data[at + 1] << 8); };
    return {static_cast<int16_t>(field(8) - field(4) + 1), static_cast<int16_t>(field(10) - field(6) + 1)};
}

uint32_t PICTURE_BYTES(int16_t width, int16_t height) {
    return height <= 0 ? 0 : static_cast<uint32_t>(ROW_BYTES(width)) * static_cast<uint32_t>(height);
}

int MUST_RUN(const std::vector<std::string>& args, const std::string& after) {
    int status = FUZZ_PICVERT(args);
    if (status != 0) FUZZ_FAIL("a follow-up run failed:", FUZZ_SHOW(args, status) + " after " + after);
    return status;
}

// -W, then -P again, gives the picture that -P wrote.
void CHECK_PLAIN(const std::string& run) {
    MUST_RUN({"-W", "-OC", "IN.PIC"}, run);
    MUST_RUN({"-P", "-OD", "C.PCX"}, run);
    if (FUZZ_READ("d.pic") != FUZZ_READ("in.pic")) FUZZ_FAIL("-W then -P changed the picture written by", run);
}

// The compressed picture decodes to the plain one: both give the same PCX.
void CHECK_COMPRESSED(const std::vector<std::string>& plain_args, const std::string& run) {
    MUST_RUN({"-W", "-M2", "-OB", "IN.PIX"}, run);
    if (FUZZ_PICVERT(plain_args) != 0) return;  // too large for plain storage
    MUST_RUN({"-W", "-OA", "PLAIN.PIC"}, run);
    if (FUZZ_READ("a.pcx") != FUZZ_READ("b.pcx")) FUZZ_FAIL("compressed and plain storage differ after", run);
}

void CHECK_TEXT(const BYTES& text, const char* first_line, const std::string& run) {
    size_t n = std::strlen(first_line);
    if (text.size() < n || !std::equal(first_line, first_line + n, text.begin()))
        FUZZ_FAIL("text output does not begin with its first line after", run);
    if (text.size() < 2 || text[text.size() - 2] != '\r' || text.back() != '\n')
        FUZZ_FAIL("text output does not end with CR LF after", run);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) FUZZ_FAIL("a line without CR LF after", run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_SETUP();
    if (size < 1) return 0;
    const VARIANT& v = VARIANTS[data[0] % VARIANT_COUNT];
    ++data, --size;
    std::vector<std::string> args = v.ARGS;
    std::vector<std::string> plain_args = {"-P", "-OPLAIN"};
    int16_t clip_x = 0, clip_y = 0;
    if (v.SIZES) {
        if (size < 4) return 0;
        clip_x = static_cast<int16_t>((data[0] | data[1] << 8) & 0x7FF);
        clip_y = static_cast<int16_t>((data[2] | data[3] << 8) & 0x7FF);
        for (std::vector<std::string>* a : {&args, &plain_args}) {
            a->push_back("-X" + std::to_string(clip_x));
            a->push_back("-Y" + std::to_string(clip_y));
        }
        data += 4, size -= 4;
    }
    args.push_back("IN");
    plain_args.push_back("IN");

    SK_POINT pcx = HEADER_SIZE(data, size);
    if (v.ARGS[0] == "-A" && PICTURE_BYTES(pcx.X, pcx.Y) > 65536) return -1;
    if (v.COMPRESSED && PICTURE_BYTES(clip_x ? clip_x : pcx.X, clip_y ? clip_y : pcx.Y) > (4u << 20)) return -1;

    FUZZ_CLEAN();
    BYTES input(data, data + size);
    FUZZ_WRITE(v.INPUT, input);
    bool in_place = std::strcmp(v.INPUT, v.OUTPUT) == 0;
    const char* earlier = in_place ? "in.t$$" : v.OUTPUT;
    FUZZ_WRITE_EARLIER(earlier);
    int status = FUZZ_PICVERT(args);
    std::string run = FUZZ_SHOW(args, status);

    if (status != 0 || !in_place) {
        if (FUZZ_READ(v.INPUT) != input) FUZZ_FAIL("the input was changed by", run);
    }
    if (status != 0) {
        // The error exit or the unrecoverable stop: every file as it was.
        FUZZ_EXPECT_ENTRIES({v.INPUT, earlier}, run);
        FUZZ_EXPECT_EARLIER(earlier, run);
        return 0;
    }
    if (in_place) {
        // The picture now under the input's name; make it the file the
        // checks below expect.
        FUZZ_EXPECT_ENTRIES({v.INPUT, earlier}, run);
        FUZZ_EXPECT_EARLIER(earlier, run);
        std::filesystem::remove(earlier);
        std::filesystem::rename(v.INPUT, "in.pic");
        CHECK_PICTURE_FILE(FUZZ_READ("in.pic"), false, run);
        CHECK_PLAIN(run);
        return 0;
    }
    FUZZ_EXPECT_ENTRIES({v.INPUT, v.OUTPUT}, run);
    FUZZ_EXPECT_REPLACED(v.OUTPUT, run);
    BYTES output = FUZZ_READ(v.OUTPUT);
    FUZZ_SAME_AGAIN(args, v.OUTPUT, output, run);
    if (!v.PICTURE) {
        CHECK_TEXT(output, v.ARGS[0] == "-A" ? "        title   in\r\n" : "*name in\r\n", run);
    } else {
        CHECK_PICTURE_FILE(output, v.COMPRESSED, run);
        if (v.COMPRESSED) CHECK_COMPRESSED(plain_args, run);
        else CHECK_PLAIN(run);
    }
    return 0;
}
