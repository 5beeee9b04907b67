// PICVERT: the command driver.  Reads the command line, selects the one
// operation of the run, derives and opens its input and output, dispatches,
// closes, handles temporary files; owns the buffered input, the output, the
// console messages and the one fatal-error exit.
#include "picvert.h"

#include <cstring>
#include <string>
#include <vector>

// ---- run-wide settings ----------------------------------------------------

uint16_t OPERATION = 0;
uint16_t INVERT = 0;
SK_POINT CLIP = {0, 0};
uint16_t PIC_MODE = 0;
const char* const PIC_TAILS[3] = {".pic", ".pic", ".pix"};
const char* PICTAIL = nullptr;
uint16_t SILENT = 0;
uint16_t TMPIN = 0;
uint16_t TMPOUT = 0;
char* OUTNAME = nullptr;
const char* IN_EXT = nullptr;
const char* OUT_EXT = nullptr;
uint16_t IN_MODE = 0;
uint16_t OUT_MODE = 0;
char COMBUF[256] = {};
char IN_NAME[128] = {};

// ---- files of the run -----------------------------------------------------

SK_SPEC INFILE = {};
SK_SPEC OUTFILE = {};
char* XFILE = nullptr;
HANDLE IFCB = 0;
HANDLE OFCB = 0;
HANDLE XFCB = 0;

namespace {

constexpr uint16_t IREAD_SIZE = 512;
constexpr uint16_t OWRITE_PIECE = 16384;

uint8_t IREAD_BUF[IREAD_SIZE] = {};

}  // namespace

uint8_t* BUF_POS = IREAD_BUF;
uint16_t BUF_TO_GO = 0;

namespace {

// The output is removed on error only once this run's open of it succeeded:
// a name that failed to open may belong to someone else's file.
uint16_t OUT_OPENED = 0;
// Set once the input is gone: the results are then the only copy.
uint16_t RESULTS_KEPT = 0;

constexpr uint16_t MODE_BINARY_READ = 512;
constexpr uint16_t MODE_BINARY_WRITE = 258;
constexpr uint16_t MODE_LINES_READ = 32;
constexpr uint16_t MODE_LINES_WRITE = 290;

// ---- console lines --------------------------------------------------------

// Formats into a buffer that grows until the whole text fits: a message
// with a long file specification is printed whole, never cut.
void PUT_FORMATTED(const char* format, const SK_ARG* items, uint16_t count) {
    char line[80];
    SK_ARGS args{items, count, 0};
    uint16_t n = SK_ATOS(std::span<char>(line, sizeof line), format, args);
    if (n + 1u < sizeof line) {
        SK_PUTS(line);
        return;
    }
    std::vector<char> big(256);
    for (;;) {
        args.NEXT = 0;
        n = SK_ATOS(std::span<char>(big.data(), big.size()), format, args);
        if (n + 1u < big.size() || big.size() >= 65535) break;
        big.resize(big.size() * 2 > 65535 ? 65535 : big.size() * 2);
    }
    SK_PUTS(big.data());
}

// Removes a file this run made, but never a device, a pipe or a directory
// that the name may have led to.
void REMOVE_RESULT(const char* name) {
    if (name == nullptr || name[0] == '\0') return;
    if (SK_NOTREGULAR(name) != 0) return;
    SK_DELETE(name);
}

[[noreturn]] void FAIL(int16_t status, const char* format, const SK_ARG* items, uint16_t count) {
    if (!SILENT) PUT_FORMATTED(format, items, count);
    CLOSE_FILES();
    if (!RESULTS_KEPT) {
        if (OUT_OPENED) REMOVE_RESULT(OUTFILE);
        REMOVE_RESULT(XFILE);
    }
    SK_EXIT(status);
}

// ---- command line ---------------------------------------------------------

constexpr const char* FLAG_SPEC = "I!,W!,P!,F!,C!,A!,L!,U!,T!,S!,M#,O*,X#,Y#";

struct OPERATION_ROW {
    uint16_t OPERATION;
    const char* IN_EXT;    // null: PICTAIL
    const char* OUT_EXT;   // null: PICTAIL
    uint16_t IN_MODE;
    uint16_t OUT_MODE;
};

// Progress message of each operation, by OPERATION.  Linking shows its
// output, every other operation its input.
constexpr const char* PROGRESS[7] = {
    "Inverting %s",
    "Converting %s from zarv to pcx",
    "Converting %s from pcx to zarv",
    "Converting %s from pcx to 01",
    "Converting %s from pcx to asm",
    "Linking %s",
    "Converting %s from pcx to fsc",
};

using OPERATION_FN = void (*)();
constexpr OPERATION_FN ROUTINES[7] = {
    INVERT_ZV,          CONVERT_ZV_TO_PCX,  CONVERT_PCX_TO_ZV, CONVERT_PCX_TO_01,
    CONVERT_PCX_TO_ASM, LINK_PICS,          CONVERT_PCX_TO_FSC,
};

constexpr const char* USAGE[17] = {
    "",
    "Zarv bitmap and PCX file conversion utility version 2.11D",
    "",
    "picvert [-W | -P | -F | -A | -L] [-I] [-T | -U] [-X<num> -Y<num>] [-S] <filename>",
    "    -W  -   Convert ZV spec .pic file to PCX",
    "    -P  -   Convert PCX spec file to ZV .pic",
    "    -F  -   Convert PCX to .FSC font source file",
    "    -C  -   Concert PCX to 1 character in a .FSC file",
    "    -A  -   Convert PCX to .ASM",
    "    -L  -   Link a list of .PIC files from a .plk file",
    "    -I  -   Invert picture .pic file (can be used with -W -P or neither)",
    "    -O  -   Override default output file name",
    "    -T  -   Output to a .tmp file",
    "    -U  -   Input from a .tmp file, destroying it upon completion",
    "    -S  -   Silent mode",
    "    -X  -   Clip size on x-axis (PCX to zarv only)",
    "    -Y  -   Clip size on y-axis (PCX to zarv only)",
};

void SELECT(const OPERATION_ROW& row) {
    OPERATION = row.OPERATION;
    IN_EXT = row.IN_EXT ? row.IN_EXT : PICTAIL;
    OUT_EXT = row.OUT_EXT ? row.OUT_EXT : PICTAIL;
    IN_MODE = row.IN_MODE;
    OUT_MODE = row.OUT_MODE;
}

// ---- run sequence helpers ---------------------------------------------------

// True when the run ends by putting its output in place of its input.
bool RENAMES_INTO_INPUT() {
    if (OPERATION == OP_INVERT) return !(TMPOUT && !TMPIN);
    return TMPIN && TMPOUT;
}

// Refuses, before the output is opened, a run that would destroy its input
// by opening its output, or that would later rename something that is not a
// file of its own over the input's name.
void CHECK_OUTPUT_NAME() {
    if (SK_SAMEFILE(INFILE, OUTFILE) == 1) ERROR("Error, output file is the same as input file", -1);
    if (OPERATION == OP_PICLINK) {
        SK_SPEC header = {};
        if (SK_FPARSE(".ph", OUTFILE, header, nullptr) >= 0 &&
            (SK_SAMEFILE(INFILE, header) == 1 || SK_SAMEFILE(OUTFILE, header) == 1))
            ERROR("Error, output file is the same as input file", -1);
    }
    if (RENAMES_INTO_INPUT() && SK_NOTREGULAR(OUTFILE) == 1)
        ERROR("Error, output file is not a regular file", -1);
    if (OPERATION == OP_PICLINK) LINK_CHECK_LIST();
}

// A handle written by the run: every byte reaches the file and the close
// succeeds, or the run fails as a failed write does.
void CLOSE_CHECKED(HANDLE* handle) {
    if (*handle == 0) return;
    int16_t r = SK_FLUSH(*handle);
    int16_t c = SK_CLOSE(*handle);
    *handle = 0;
    if (r >= 0) r = c;
    if (r < 0) ERROR("Error %d,writing to output file", r);
}

// Once the input is gone, the output holds the only copy of the result:
// from here on no failure removes it.
void KEEP_RESULTS() { RESULTS_KEPT = 1; }

void FINISH_TEMPORARY_FILES() {
    int16_t r;
    if (OPERATION != OP_INVERT) {
        if (!TMPIN) return;
        r = SK_DELETE(INFILE);
        if (r < 0) ERROR("Error %d, deleteing temporary input file", r);
        if (!TMPOUT) return;
        KEEP_RESULTS();
        r = SK_RENAME(OUTFILE, INFILE);
        if (r < 0) ERROR("Error %d, renaming output file", r);
        return;
    }
    if (TMPOUT && !TMPIN) return;
    r = SK_DELETE(INFILE);
    if (r < 0) ERROR("Error %d, deleteing old copy of input file", r);
    KEEP_RESULTS();
    r = SK_RENAME(OUTFILE, INFILE);
    if (r < 0) ERROR("Error %d, renaming temporary file", r);
}

}  // namespace

// ---- command line ---------------------------------------------------------

void GET_COM(char* name_buffer) {
    char tail[128];
    SK_GETCOM(tail);
    std::memcpy(COMBUF, tail, sizeof tail);
    SK_SCONF(COMBUF);

    uint16_t ZV2PCX = 0, PCX2ZV = 0, PCX2FSC = 0, PCX201 = 0, PCX2ASM = 0, PICLINK = 0;
    OUTNAME = nullptr;
    struct SK_GETFLG OBLOCK {0, 1, &OUTNAME};
    char* plain[1] = {nullptr};
    struct SK_GETFLG PARG {0, 1, plain};
    const SK_FLAG_TARGET targets[] = {
        &INVERT, &ZV2PCX, &PCX2ZV, &PCX2FSC, &PCX201, &PCX2ASM, &PICLINK,
        &TMPIN,  &TMPOUT, &SILENT, &PIC_MODE, &OBLOCK, &CLIP.X, &CLIP.Y,
    };
    int16_t r = SK_GETFLG(std::span<char>(COMBUF, sizeof COMBUF), FLAG_SPEC, targets, &PARG);
    if (OBLOCK.ARGC == 0) OUTNAME = nullptr;

    if (r < 0 || PARG.ARGC == 0 || plain[0][0] == '?') HELP();
    if ((CLIP.X != 0 || CLIP.Y != 0) && !PCX2ZV) HELP();
    if (CLIP.X < 0 || CLIP.Y < 0) HELP();
    if (PIC_MODE > 2) HELP();
    // An empty -O would name a file with no name.
    if (OUTNAME != nullptr && OUTNAME[0] == '\0') HELP();

    PICTAIL = PIC_TAILS[PIC_MODE];
    if (INVERT) INVERT = 255;
    OUT_MODE = MODE_BINARY_WRITE;
    IN_MODE = MODE_BINARY_READ;

    if (ZV2PCX + PCX2ZV + PCX2FSC + PCX2ASM + PICLINK > 1) HELP();
    if (ZV2PCX) SELECT({OP_ZV2PCX, nullptr, ".pcx", MODE_BINARY_READ, MODE_BINARY_WRITE});
    else if (PCX2ZV) SELECT({OP_PCX2ZV, ".pcx", nullptr, MODE_BINARY_READ, MODE_BINARY_WRITE});
    else if (PCX201) SELECT({OP_PCX201, ".pcx", ".fsc", MODE_BINARY_READ, MODE_LINES_WRITE});
    else if (PCX2FSC) SELECT({OP_PCX2FSC, ".pcx", ".fsc", MODE_BINARY_READ, MODE_LINES_WRITE});
    else if (PCX2ASM) SELECT({OP_PCX2ASM, ".pcx", ".asm", MODE_BINARY_READ, MODE_LINES_WRITE});
    else if (PICLINK) SELECT({OP_PICLINK, ".plk", ".pic", MODE_LINES_READ, MODE_BINARY_WRITE});
    else if (INVERT) {
        SELECT({OP_INVERT, nullptr, ".t$$", MODE_BINARY_READ, MODE_BINARY_WRITE});
        if (TMPIN) TMPOUT = 1;
    } else HELP();

    if (TMPOUT && OUTNAME != nullptr) HELP();

    if (TMPIN) {
        IN_EXT = ".tmp";
        if (TMPOUT) OUT_EXT = ".t$$";
    } else if (TMPOUT) {
        OUT_EXT = ".tmp";
    }

    // The name came from a 128-byte tail, so it fits the caller's buffer.
    size_t n = std::strlen(plain[0]);
    if (n > 127) n = 127;
    std::memcpy(name_buffer, plain[0], n);
    name_buffer[n] = '\0';
}

void HELP() {
    for (const char* line : USAGE) MESSAGE(line, SK_A16(0));
    SK_EXIT(0);
}

std::span<const char* const> usage_lines() { return USAGE; }

// ---- run sequence ---------------------------------------------------------

int MAIN() {
    SK_INST({&SK_FILE});
    char COM[258];
    GET_COM(COM);

    struct SK_FPARSE PCRK {};
    if (SK_FPARSE(COM, IN_EXT, INFILE, &PCRK) < 0) ERROR("Error parsing input file name", -2);

    size_t start = static_cast<size_t>(PCRK.SYSTEM) + PCRK.DEVICE + PCRK.PATH;
    size_t i = 0;
    for (; i < PCRK.NAME && i + 1 < sizeof IN_NAME && start + i < sizeof INFILE; ++i)
        IN_NAME[i] = static_cast<char>(SK_TOLOWER(static_cast<uint8_t>(INFILE[start + i])));
    IN_NAME[i] = '\0';

    int16_t r = SK_OPEN(&IFCB, INFILE, IN_MODE);
    if (r < 0) ERROR("Error %d,opening input file", r);

    if (OUTNAME != nullptr) r = SK_FPARSE(OUTNAME, OUT_EXT, OUTFILE, nullptr);
    else r = SK_FPARSE(OUT_EXT, COM, OUTFILE, nullptr);
    if (r < 0) {
        OUTFILE[0] = '\0';
        ERROR("Error parsing output file name", -1);
    }

    CHECK_OUTPUT_NAME();

    r = SK_OPEN(&OFCB, OUTFILE, OUT_MODE);
    if (r < 0) ERROR("Error %d,opening output file", r);
    OUT_OPENED = 1;

    MESSAGE(PROGRESS[OPERATION], SK_AS(OPERATION == OP_PICLINK ? OUTFILE : INFILE));
    ROUTINES[OPERATION]();

    CLOSE_CHECKED(&OFCB);
    CLOSE_CHECKED(&XFCB);
    CLOSE_FILES();
    FINISH_TEMPORARY_FILES();
    return 0;
}

// ---- shared file I/O --------------------------------------------------------

void IREAD(void* buf, uint16_t len) {
    // Refills as often as the request needs: any length the input still
    // holds is delivered, only a request past its end fails.
    uint8_t* out = static_cast<uint8_t*>(buf);
    while (len > BUF_TO_GO) {
        if (BUF_TO_GO) std::memcpy(out, BUF_POS, BUF_TO_GO);
        out += BUF_TO_GO;
        len = static_cast<uint16_t>(len - BUF_TO_GO);
        BUF_POS = IREAD_BUF;
        BUF_TO_GO = 0;
        int16_t got = SK_READ(IFCB, IREAD_BUF, IREAD_SIZE);
        if (got == SK_ERR_EOF || got == 0) ERROR("Error read past end of file, or too big buffer", -2);
        if (got < 0) ERROR("Error %d reading input file", got);
        BUF_TO_GO = static_cast<uint16_t>(got);
    }
    if (len) std::memcpy(out, BUF_POS, len);
    BUF_POS += len;
    BUF_TO_GO = static_cast<uint16_t>(BUF_TO_GO - len);
}

uint8_t READ_BYTE_REFILL() {
    uint8_t byte;
    IREAD(&byte, 1);
    return byte;
}

void ISEEKPOS(uint32_t* seekpos) {
    int32_t position = 0;
    int16_t r = SK_SEEK(IFCB, 3, &position);
    if (r < 0) ERROR("Error %d seeking input file", r);
    *seekpos = static_cast<uint32_t>(position) - BUF_TO_GO;
}

void ISETPOS(uint32_t* seekpos) {
    int32_t position = static_cast<int32_t>(*seekpos);
    int16_t r = SK_SEEK(IFCB, 1, &position);
    if (r < 0) ERROR("Error %d seeking input file", r);
    *seekpos = static_cast<uint32_t>(position);
    BUF_POS = IREAD_BUF;
    BUF_TO_GO = 0;
}

void OWRITE(const void* buf, uint16_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    while (len > OWRITE_PIECE) {
        int16_t r = SK_WRITE(OFCB, p, OWRITE_PIECE);
        if (r < 0) ERROR("Error %d,writing to output file", r);
        p += OWRITE_PIECE;
        len = static_cast<uint16_t>(len - OWRITE_PIECE);
    }
    int16_t r = SK_WRITE(OFCB, p, len);
    if (r < 0) ERROR("Error %d,writing to output file", r);
}

void CLOSE_FILES() {
    SK_CLOSE(OFCB);
    SK_CLOSE(IFCB);
    SK_CLOSE(XFCB);
    OFCB = IFCB = XFCB = 0;
}

void MESSAGE(const char* format, SK_ARG par) {
    if (SILENT) return;
    PUT_FORMATTED(format, &par, 1);
}

void ERROR(const char* format, int16_t code, std::initializer_list<SK_ARG> further) {
    std::vector<SK_ARG> items;
    items.reserve(further.size() + 1);
    items.push_back(SK_A16(code));
    items.insert(items.end(), further.begin(), further.end());
    FAIL(code, format, items.data(), static_cast<uint16_t>(items.size()));
}

void ERROR_STATUS(int16_t status, const char* format, std::initializer_list<SK_ARG> args) {
    FAIL(status, format, args.begin(), static_cast<uint16_t>(args.size()));
}

void RECORD_XFILE(char* name) { XFILE = name; }

// ---- reset ----------------------------------------------------------------

void PICVERT_RESET() {
    OPERATION = 0;
    INVERT = 0;
    CLIP = {0, 0};
    PIC_MODE = 0;
    PICTAIL = nullptr;
    SILENT = 0;
    TMPIN = 0;
    TMPOUT = 0;
    OUTNAME = nullptr;
    IN_EXT = nullptr;
    OUT_EXT = nullptr;
    IN_MODE = 0;
    OUT_MODE = 0;
    std::memset(COMBUF, 0, sizeof COMBUF);
    std::memset(IN_NAME, 0, sizeof IN_NAME);
    std::memset(INFILE, 0, sizeof INFILE);
    std::memset(OUTFILE, 0, sizeof OUTFILE);
    XFILE = nullptr;
    IFCB = OFCB = XFCB = 0;
    std::memset(IREAD_BUF, 0, sizeof IREAD_BUF);
    BUF_POS = IREAD_BUF;
    BUF_TO_GO = 0;
    OUT_OPENED = 0;
    RESULTS_KEPT = 0;

    RESET_ZV2PCX();
    RESET_PCX2ZV();
    RESET_ZVINV();
    RESET_PICLINK();
    RESET_PCX2();
    RESET_PCX2ASM();
    RESET_PCX2FSC();
    RESET_PCX201();
}
