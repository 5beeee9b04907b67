// The list reader behind -L: the input is the text of LIST.PLK, linked by
// "picvert -L LIST" into list.pic and list.ph.  The scratch directory holds
// pictures the list can name, good and bad:
//   A.PIC       16 x 1, 2 bytes          B.PIC      20 x 2, 8 bytes
//   ZERO.PIC    0 x 0, no data           BIG.PIC    128 x 40, 640 bytes (two copy chunks)
//   C.PIX       compressed, 32 x 2       SUB\D.PIC  a picture in a subdirectory
//   LINKED.PIC  COUNT 2                  SHORT.PIC  ends before its BYTE_SIZE bytes
//   STUB.PIC    ends inside its header   BAD.PIC    not a picture file
//   EMPTY.PIC   no bytes at all
// A list that could name a file outside the scratch directory (a device, a
// drive, an absolute path, "..") is passed over: it would read whatever the
// host holds there, terminals included.
//
// Each run finds earlier files of its outputs' names.  Besides the
// sanitizers: no listed file is ever changed, a failed run leaves both
// earlier outputs byte for byte as they were and no other file, and a
// successful run replaced them, keeping their bits, with a picture file whose
// descriptors lie as the layout requires and a header file of 3 lines per
// picture between its first and last line, and the same run again gives the
// same two files.
#include "fuzz_run.h"

namespace {

struct FIXTURE {
    const char* NAME;
    BYTES FILE;
};

const std::vector<FIXTURE>& FIXTURES() {
    static const std::vector<FIXTURE> all = [] {
        std::vector<FIXTURE> f;
        f.push_back({"A.PIC", PIC_FILE(16, 1, {0x0F, 0x00})});
        f.push_back({"B.PIC", PIC_FILE(20, 2, PATTERN(8, 11))});
        f.push_back({"ZERO.PIC", PIC_FILE(0, 0, {})});
        f.push_back({"BIG.PIC", PIC_FILE(128, 40, PATTERN(640, 11))});
        f.push_back({"C.PIX", PIC_FILE(32, 2, {0, 0, 2, 0, 0x34, 0x12, 0, 0, 1, 0})});
        f.push_back({"SUB/D.PIC", PIC_FILE(8, 3, {1, 0, 2, 0, 3, 0})});
        const BITMAP twice = BITMAP_OF(16, 1, {0xAA, 0x55});
        f.push_back({"LINKED.PIC", LINKED_FILE({twice, twice})});
        BYTES shortened = PIC_FILE(16, 4, PATTERN(8, 11));
        shortened.resize(20 + 4);
        f.push_back({"SHORT.PIC", shortened});
        BYTES stub = PIC_FILE(16, 1, {1, 2});
        stub.resize(10);
        f.push_back({"STUB.PIC", stub});
        BYTES bad = PIC_FILE(16, 1, {1, 2});
        bad[3] = 0xDD;
        f.push_back({"BAD.PIC", bad});
        f.push_back({"EMPTY.PIC", {}});
        return f;
    }();
    return all;
}

const char* const LIST = "LIST.PLK";
const char* const OUT_PIC = "list.pic";
const char* const OUT_PH = "list.ph";

void MAKE_FIXTURES() {
    std::filesystem::create_directory("SUB");
    for (const FIXTURE& f : FIXTURES()) FUZZ_WRITE(f.NAME, f.FILE);
}

bool WHITE(uint8_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xFF; }

// True when no name in the text can leave the scratch directory.
bool STAYS_HERE(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = data[i];
        if (c == ':' || c == '/') return false;
        if (c == '\\' && (i == 0 || WHITE(data[i - 1]) || data[i - 1] == 0)) return false;
        if (c == '.' && i + 1 < size && data[i + 1] == '.') return false;
    }
    return true;
}

// The entries of the scratch directory besides the fixtures and the list.
std::vector<std::string> OTHERS() {
    std::vector<std::string> others;
    for (const std::string& n : FUZZ_LIST())
        if (n != "SUB" && n != LIST &&
            std::none_of(FIXTURES().begin(), FIXTURES().end(), [&](const FIXTURE& f) { return n == f.NAME; }))
            others.push_back(n);
    std::sort(others.begin(), others.end());
    return others;
}

void CHECK_FIXTURES(const std::string& run) {
    for (const FIXTURE& f : FIXTURES()) {
        bool missing = false;
        if (FUZZ_READ(f.NAME, &missing) != f.FILE || missing)
            FUZZ_FAIL("a listed picture was changed by", run + ": " + f.NAME);
    }
    std::vector<std::string> sub;
    for (const auto& e : std::filesystem::directory_iterator("SUB")) sub.push_back(e.path().filename().string());
    if (sub.size() != 1) FUZZ_FAIL("files appeared in SUB after", run);
}

void CHECK_LINKED(const std::string& run) {
    BYTES pic = FUZZ_READ(OUT_PIC);
    if (pic.size() < 8 || !std::equal(PIC_SIGNATURE.begin(), PIC_SIGNATURE.end(), pic.begin()))
        FUZZ_FAIL("linked picture without its header after", run);
    uint32_t count = AT16(pic, 6);
    if (pic.size() < 8 + 12 * count) FUZZ_FAIL("linked picture shorter than its descriptors after", run);
    uint32_t data = 0;
    for (uint32_t k = 0; k < count; ++k) {
        size_t d = 8 + 12 * k;
        if (AT32(pic, d + 8) != 12 * (count - 1 - k) + data) FUZZ_FAIL("wrong OFFSET in the linked picture after", run);
        data += AT16(pic, d + 6);
    }
    if (pic.size() != 8 + 12 * count + data) FUZZ_FAIL("linked picture of the wrong length after", run);

    BYTES ph = FUZZ_READ(OUT_PH);
    std::string text(ph.begin(), ph.end());
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) FUZZ_FAIL("header file line without CR LF after", run);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    if (lines.size() != 3 * count + 2 || lines.front() != "/* $CONVERT$ */" || lines.back() != "/* $END_CONVERT$ */")
        FUZZ_FAIL("header file does not match the linked picture after", run);
    // Each picture's three lines: its index, width and height, whole.
    for (uint32_t k = 0; k < count; ++k) {
        size_t d = 8 + 12 * k;
        const long want[3] = {static_cast<long>(k), static_cast<int16_t>(AT16(pic, d + 2)),
                              static_cast<int16_t>(AT16(pic, d + 4))};
        const char* const tails[3] = {"", "_WIDTH", "_HEIGHT"};
        for (int j = 0; j < 3; ++j) {
            const std::string& line = lines[1 + 3 * k + j];
            size_t blank = line.find(' ', 8);
            if (line.rfind("#define LIST_", 0) != 0 || blank == std::string::npos ||
                line.compare(blank - std::strlen(tails[j]), std::strlen(tails[j]), tails[j]) != 0)
                FUZZ_FAIL("header file line does not name its picture after", run + ": " + line);
            char* end = nullptr;
            long number = std::strtol(line.c_str() + blank, &end, 10);
            if (*end != '\0' || number != want[j] || line.size() - blank < 4)
                FUZZ_FAIL("header file number does not match the linked picture after", run + ": " + line);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_SETUP();
    static bool made = false;
    if (!made) {
        MAKE_FIXTURES();
        made = true;
    }
    if (!STAYS_HERE(data, size)) return -1;  // kept out of the corpus

    for (const std::string& n : OTHERS()) std::filesystem::remove_all(n);
    FUZZ_WRITE(LIST, data, size);
    FUZZ_WRITE_EARLIER(OUT_PIC);
    FUZZ_WRITE_EARLIER(OUT_PH);
    const std::vector<std::string> args = {"-L", "LIST"};
    int status = FUZZ_PICVERT(args);
    std::string run = FUZZ_SHOW(args, status);

    CHECK_FIXTURES(run);
    bool missing = false;
    if (FUZZ_READ(LIST, &missing) != BYTES(data, data + size) || missing) FUZZ_FAIL("the list was changed by", run);
    std::vector<std::string> others = OTHERS();
    if (others != std::vector<std::string>{OUT_PH, OUT_PIC})
        FUZZ_FAIL("outputs missing, or other files left, after", run);
    if (status == 0) {
        FUZZ_EXPECT_REPLACED(OUT_PIC, run);
        FUZZ_EXPECT_REPLACED(OUT_PH, run);
        CHECK_LINKED(run);
        BYTES ph = FUZZ_READ(OUT_PH);
        FUZZ_SAME_AGAIN(args, OUT_PIC, FUZZ_READ(OUT_PIC), run);
        if (FUZZ_READ(OUT_PH) != ph) FUZZ_FAIL("the same run gave another header file the second time:", run);
    } else {
        // The error exit or the unrecoverable stop: both as they were.
        FUZZ_EXPECT_EARLIER(OUT_PIC, run);
        FUZZ_EXPECT_EARLIER(OUT_PH, run);
    }
    return 0;
}
