// PICVERT: the command driver.  GET_COM and MAIN take every fact of an
// operation from the operation table; the operations themselves see only the
// run's settings and files and the shared I/O (run/run_io.h).
#include "picvert.h"

#include "../generators/pcx2.h"
#include "../picture/zvpic.h"
#include "operation_table.h"
#include "../run/run_io.h"

#include <cstring>
#include <iterator>

namespace {

// The picture file extension of each storage mode (-M).
constexpr const char* PIC_TAILS[3] = {".pic", ".pic", ".pix"};
static_assert(std::size(PIC_TAILS) == PIC_MODE_PIX + 1);

// The targets follow the entries in this order.
constexpr const char* FLAG_SPEC = "I!,W!,P!,F!,C!,A!,L!,U!,T!,S!,M#,O*,X#,Y#";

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
    RUN.OPERATION = row.OPERATION;
    RUN.IN_EXT = row.IN_EXT != PICTAIL_EXT ? row.IN_EXT : RUN.PICTAIL;
    RUN.OUT_EXT = row.OUT_EXT != PICTAIL_EXT ? row.OUT_EXT : RUN.PICTAIL;
    RUN.IN_MODE = row.IN_MODE;
    RUN.OUT_MODE = row.OUT_MODE;
}

// ---- run sequence helpers ---------------------------------------------------

// True when the run ends by putting its output in place of its input.
bool RENAMES_INTO_INPUT(const OPERATION_ROW& op) {
    if (op.IN_PLACE) return !(RUN.TMPOUT && !RUN.TMPIN);
    return RUN.TMPIN && RUN.TMPOUT;
}

// Refuses, before the output is opened, a run that would destroy its input
// by opening its output, or that would later rename something that is not a
// file of its own over the input's name.
void CHECK_OUTPUT_NAME(const OPERATION_ROW& op) {
    if (SK_SAMEFILE(RUN.INFILE, RUN.OUTFILE) == 1) REFUSE_SAME_FILE();
    if (op.CHECK_OUTPUTS != nullptr) op.CHECK_OUTPUTS();
    if (RENAMES_INTO_INPUT(op) && SK_NOTREGULAR(RUN.OUTFILE) == 1)
        ERROR("Error, output file is not a regular file", -1);
    if (op.CHECK_INPUT != nullptr) op.CHECK_INPUT();
}

// The outputs are put in place, each in one step; a run that puts its
// result in place of its input renames it over the input, which is never
// missing.  An input the run deletes or replaces must be one that may be
// deleted (not read-only), checked first, so that a refused run leaves
// every file as it was.  -U without -T deletes its input once its output is
// in place.  A failed rename of an output that does not replace the input
// is told as a failed write of that output: no output is there.
void FINISH_TEMPORARY_FILES(const OPERATION_ROW& op) {
    const bool in_place = RENAMES_INTO_INPUT(op);
    const char* deleting =
        op.IN_PLACE ? "Error %d, deleteing old copy of input file" : "Error %d, deleteing temporary input file";
    if (in_place || RUN.TMPIN) {
        SK_FINFO_REC info{};
        int16_t r = SK_FINFO(RUN.INFILE, &info);
        if (r < 0) ERROR(deleting, r);
        // A link is deleted, never the file it leads to; a result in place
        // replaces that file.
        if ((info.READ_ONLY || info.KEPT_BY_DIR) && (in_place || !info.IS_LINK)) ERROR(deleting, SK_ERR_ACCESS);
    }
    uint16_t failed = 0;
    int16_t r = SK_COMMIT(&failed);
    if (r < 0) {
        // The outputs are all as they were; the one that could not take its
        // name is told by its own message.
        if (!in_place && failed > 0 && op.FURTHER_WRITE_FAILED != nullptr) ERROR(op.FURTHER_WRITE_FAILED, r);
        if (!in_place) ERROR("Error %d,writing to output file", r);
        ERROR(op.IN_PLACE ? "Error %d, renaming temporary file" : "Error %d, renaming output file", r);
    }
    if (RUN.TMPIN && !in_place) {
        r = SK_DELETE(RUN.INFILE);
        if (r < 0) ERROR(deleting, r);
    }
}

}  // namespace

// ---- command line ---------------------------------------------------------

namespace {

// The usage text asked for ends the run with 0; any other command line that
// ends in it is a wrong one, so that a script or a make rule sees it fail.
constexpr int USAGE_ASKED = 0;
constexpr int USAGE_WRONG = 2;

// No arguments at all, or "?" alone.
bool usage_asked(const char* tail) { return std::strcmp(tail, "") == 0 || std::strcmp(tail, " ?") == 0; }

}  // namespace

void GET_COM(char* name_buffer) {
    char tail[128];
    SK_GETCOM(tail);
    std::memcpy(RUN.COMBUF, tail, sizeof tail);
    SK_SCONF(RUN.COMBUF);

    OPERATION_FLAGS given;
    RUN.OUTNAME = nullptr;
    struct SK_GETFLG OBLOCK = {0, 1, &RUN.OUTNAME};
    char* plain[1] = {nullptr};
    struct SK_GETFLG PARG = {0, 1, plain};
    const SK_FLAG_TARGET targets[] = {
        &given.INVERT, &given.ZV2PCX, &given.PCX2ZV, &given.PCX2FSC, &given.PCX201, &given.PCX2ASM, &given.PICLINK,
        &RUN.TMPIN,    &RUN.TMPOUT,   &RUN.SILENT,   &RUN.PIC_MODE,  &OBLOCK,       &RUN.CLIP.X,    &RUN.CLIP.Y,
    };
    int16_t r = SK_GETFLG(std::span<char>(RUN.COMBUF, sizeof RUN.COMBUF), FLAG_SPEC, targets, &PARG);
    if (OBLOCK.ARGC == 0) RUN.OUTNAME = nullptr;

    if (r < 0 || PARG.ARGC == 0 || plain[0][0] == '?') HELP(usage_asked(tail) ? USAGE_ASKED : USAGE_WRONG);
    if ((RUN.CLIP.X != 0 || RUN.CLIP.Y != 0) && !given.PCX2ZV) HELP(USAGE_WRONG);
    if (RUN.CLIP.X < 0 || RUN.CLIP.Y < 0) HELP(USAGE_WRONG);
    if (RUN.PIC_MODE >= std::size(PIC_TAILS)) HELP(USAGE_WRONG);
    // An empty -O would name a file with no name.
    if (RUN.OUTNAME != nullptr && RUN.OUTNAME[0] == '\0') HELP(USAGE_WRONG);

    RUN.PICTAIL = PIC_TAILS[RUN.PIC_MODE];
    RUN.INVERT = given.INVERT ? 255 : 0;

    unsigned exclusive = 0;
    for (const OPERATION_ROW& row : OPERATIONS)
        if (row.EXCLUSIVE) exclusive += given.*row.TEST;
    if (exclusive > 1) HELP(USAGE_WRONG);
    const OPERATION_ROW* selected = nullptr;
    for (const OPERATION_ROW& row : OPERATIONS)
        if (given.*row.TEST) {
            selected = &row;
            break;
        }
    if (selected == nullptr) HELP(USAGE_WRONG);
    SELECT(*selected);
    if (selected->IN_PLACE && RUN.TMPIN) RUN.TMPOUT = 1;

    if (RUN.TMPOUT && RUN.OUTNAME != nullptr) HELP(USAGE_WRONG);

    if (RUN.TMPIN) {
        RUN.IN_EXT = ".tmp";
        if (RUN.TMPOUT) RUN.OUT_EXT = ".t$$";
    } else if (RUN.TMPOUT) {
        RUN.OUT_EXT = ".tmp";
    }

    // The name came from a 128-byte tail, so it fits the caller's buffer.
    size_t n = std::strlen(plain[0]);
    if (n > 127) n = 127;
    std::memcpy(name_buffer, plain[0], n);
    name_buffer[n] = '\0';
}

void HELP(int status) {
    for (const char* line : USAGE) MESSAGE(line, SK_A16(0));
    SK_EXIT(status);
}

std::span<const char* const> usage_lines() { return USAGE; }

// ---- run sequence ---------------------------------------------------------

int MAIN() {
    SK_INST({&SK_FILE});
    char COM[258];
    GET_COM(COM);
    const OPERATION_ROW& op = OPERATION_OF(RUN.OPERATION);

    struct SK_FPARSE PCRK {};
    if (SK_FPARSE(COM, RUN.IN_EXT, RUN.INFILE, &PCRK) < 0) ERROR("Error parsing input file name", -2);

    size_t start = static_cast<size_t>(PCRK.SYSTEM) + PCRK.DEVICE + PCRK.PATH;
    size_t i = 0;
    for (; i < PCRK.NAME && i + 1 < sizeof RUN.IN_NAME && start + i < sizeof RUN.INFILE; ++i)
        RUN.IN_NAME[i] = static_cast<char>(SK_TOLOWER(static_cast<uint8_t>(RUN.INFILE[start + i])));
    RUN.IN_NAME[i] = '\0';

    // A run whose result takes the place of its input holds the input from
    // its open to that rename, and writes its result beside it.
    const bool in_place = RENAMES_INTO_INPUT(op);
    OPEN_INPUT(in_place ? SK_OPEN_HELD : 0);

    int16_t r;
    struct SK_FPARSE out_parse {};
    if (RUN.OUTNAME != nullptr) r = SK_FPARSE(RUN.OUTNAME, RUN.OUT_EXT, RUN.OUTFILE, &out_parse);
    else r = SK_FPARSE(RUN.OUT_EXT, COM, RUN.OUTFILE, &out_parse);
    // A name without its name component (-O ending in a separator) names no file.
    if (r < 0 || out_parse.NAME == 0) ERROR("Error parsing output file name", -1);

    CHECK_OUTPUT_NAME(op);
    OPEN_OUTPUT(in_place ? SK_OPEN_IN_PLACE : 0);

    MESSAGE(op.PROGRESS, SK_AS(op.SHOWS_OUTFILE ? RUN.OUTFILE : RUN.INFILE));
    op.ROUTINE();

    CLOSE_OUTPUTS();
    CLOSE_FILES();
    FINISH_TEMPORARY_FILES(op);
    return 0;
}

// ---- reset ----------------------------------------------------------------

void PICVERT_RESET() {
    RUN = {};
    RESET_ZV2PCX();
    RESET_PCX2ZV();
    RESET_ZVINV();
    RESET_PICLINK();
    RESET_PCX2();
    RESET_PCX2ASM();
    RESET_PCX2FSC();
}
