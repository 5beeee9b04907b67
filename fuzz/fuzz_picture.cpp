// The picture reader behind -W and invert-only, plain and compressed
// storage.  The first input byte chooses the command line, the rest is the
// picture file:
//   0  -W          IN.PIC  -> in.pcx
//   1  -W -I       IN.PIC  -> in.pcx
//   2  -W -M2      IN.PIX  -> in.pcx
//   3  -I          IN.PIC     inverted in place
//   4  -I -M2      IN.PIX     inverted in place
//   5  -I -T       IN.PIC  -> in.tmp
//   6  -W -U       IN.TMP  -> in.pcx, the input deleted
//   7  -I -U       IN.TMP     inverted in place
// (the files the program makes get lower-case names; a result in place of
// its input keeps the input's).  Each run finds an earlier file of its
// output's name (for the runs in place, one of the name in.t$$ that such
// runs once wrote their result under).  Besides the sanitizers, every run
// must leave the files as the operation promises: a failed run leaves every
// file byte for byte as it was, and no other file; a conversion never
// changes its input, nor deletes it unless told by -U, and replaces the
// earlier output keeping its bits; a run in place leaves in.t$$ as it was
// and its input its bits.  Successful runs are checked against the program
// itself: the same run again gives the same file (no state is left from the
// input before), a picture converted by -W and back by -P gives its rows
// back, and inverting twice gives the picture back.
#include "fuzz_run.h"

namespace {

// What is checked after a successful run besides the files left.
enum FOLLOW_UP : uint8_t { NONE, ROUND_TRIP, ROUND_TRIP_INVERTED, INVERT_PLAIN, INVERT_COMPRESSED };

struct VARIANT {
    std::vector<std::string> ARGS;
    const char* INPUT;
    const char* OUTPUT;  // null: the result takes the input's place
    bool INPUT_GOES;     // -U: a successful conversion deletes its input
    FOLLOW_UP THEN;
};

// The name of the earlier file beside the input: the output's, or in.t$$.
const char* EARLIER_NAME(const VARIANT& v) { return v.OUTPUT ? v.OUTPUT : "in.t$$"; }

const VARIANT VARIANTS[] = {
    {{"-W", "IN"}, "IN.PIC", "in.pcx", false, ROUND_TRIP},
    {{"-W", "-I", "IN"}, "IN.PIC", "in.pcx", false, ROUND_TRIP_INVERTED},
    {{"-W", "-M2", "IN"}, "IN.PIX", "in.pcx", false, NONE},
    {{"-I", "IN"}, "IN.PIC", nullptr, false, INVERT_PLAIN},
    {{"-I", "-M2", "IN"}, "IN.PIX", nullptr, false, INVERT_COMPRESSED},
    {{"-I", "-T", "IN"}, "IN.PIC", "in.tmp", false, NONE},
    {{"-W", "-U", "IN"}, "IN.TMP", "in.pcx", true, NONE},
    {{"-I", "-U", "IN"}, "IN.TMP", nullptr, false, INVERT_PLAIN},
};
constexpr size_t VARIANT_COUNT = sizeof VARIANTS / sizeof VARIANTS[0];

int16_t FIELD16(const BYTES& b, size_t at) { return static_cast<int16_t>(AT16(b, at)); }

// -W then -P (both with -I or neither): the picture's rows come back,
// whatever their bits.
void CHECK_ROUND_TRIP(const BYTES& picture, bool invert, const std::string& run) {
    std::vector<std::string> back = {"-P", "-OBACK", "IN.PCX"};
    if (invert) back.insert(back.begin(), "-I");
    int status = FUZZ_PICVERT(back);
    if (status != 0) FUZZ_FAIL("-P refused the PCX that -W wrote after", run + "; " + FUZZ_SHOW(back, status));
    BYTES again = FUZZ_READ("back.pic");
    int16_t width = FIELD16(picture, 10);
    int16_t height = FIELD16(picture, 12);
    uint32_t data = ROW_BYTES(width) * static_cast<uint32_t>(height);
    if (again.size() != 20 + data || FIELD16(again, 10) != width || FIELD16(again, 12) != height ||
        !std::equal(again.begin() + 20, again.end(), picture.begin() + 20))
        FUZZ_FAIL("-W then -P did not give the picture back after", run);
    std::remove("back.pic");
}

// Inverting in place N more times; the picture file afterwards.
BYTES INVERT_AGAIN(const VARIANT& v, int times, const std::string& run) {
    for (int i = 0; i < times; ++i) {
        int status = FUZZ_PICVERT(v.ARGS);
        if (status != 0)
            FUZZ_FAIL("inverting an inverted picture failed after", run + "; " + FUZZ_SHOW(v.ARGS, status));
    }
    return FUZZ_READ(v.INPUT);
}

void CHECK_INVERSION(const VARIANT& v, const BYTES& before, bool compressed, const std::string& run) {
    BYTES once = FUZZ_READ(v.INPUT);
    if (compressed) {
        // The data is encoded anew by each inversion; from the first on it
        // must go back and forth exactly.
        if (INVERT_AGAIN(v, 2, run) != once) FUZZ_FAIL("inverting three times differs from once after", run);
        return;
    }
    // Plain storage: header and BYTE_SIZE data bytes come back; the checksum
    // is computed anew, and bytes beyond BYTE_SIZE are not copied.
    BYTES twice = INVERT_AGAIN(v, 1, run);
    uint16_t byte_size = static_cast<uint16_t>(FIELD16(before, 14));
    size_t length = 20u + byte_size;
    bool same = twice.size() == length && before.size() >= length;
    for (size_t i = 0; same && i < length; ++i)
        if (i != 8 && i != 9 && twice[i] != before[i]) same = false;
    if (!same) FUZZ_FAIL("inverting twice did not give the picture back after", run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_SETUP();
    if (size < 1) return 0;
    const VARIANT& v = VARIANTS[data[0] % VARIANT_COUNT];
    FUZZ_CLEAN();
    BYTES input(data + 1, data + size);
    FUZZ_WRITE(v.INPUT, input);
    const mode_t input_mode = FUZZ_MODE(v.INPUT);
    const char* earlier = EARLIER_NAME(v);
    FUZZ_WRITE_EARLIER(earlier);

    int status = FUZZ_PICVERT(v.ARGS);
    std::string run = FUZZ_SHOW(v.ARGS, status);

    if (status == 0) {
        if (v.INPUT_GOES) {
            FUZZ_EXPECT_ENTRIES({v.OUTPUT}, run);
            FUZZ_EXPECT_REPLACED(v.OUTPUT, run);
        } else if (v.OUTPUT) {
            FUZZ_EXPECT_ENTRIES({v.INPUT, v.OUTPUT}, run);
            if (FUZZ_READ(v.INPUT) != input) FUZZ_FAIL("the input was changed by", run);
            FUZZ_EXPECT_REPLACED(v.OUTPUT, run);
            FUZZ_SAME_AGAIN(v.ARGS, v.OUTPUT, FUZZ_READ(v.OUTPUT), run);
        } else {
            FUZZ_EXPECT_ENTRIES({v.INPUT, earlier}, run);
            FUZZ_EXPECT_EARLIER(earlier, run);
            if (FUZZ_MODE(v.INPUT) != input_mode) FUZZ_FAIL("the result in place lost its input's bits after", run);
        }
        switch (v.THEN) {
        case ROUND_TRIP: CHECK_ROUND_TRIP(input, false, run); break;
        case ROUND_TRIP_INVERTED: CHECK_ROUND_TRIP(input, true, run); break;
        case INVERT_PLAIN: CHECK_INVERSION(v, input, false, run); break;
        case INVERT_COMPRESSED: CHECK_INVERSION(v, input, true, run); break;
        case NONE: break;
        }
    } else {
        // A failure, through the error exit or the unrecoverable stop: every
        // file as it was and nothing else.
        FUZZ_EXPECT_ENTRIES({v.INPUT, earlier}, run);
        if (FUZZ_READ(v.INPUT) != input) FUZZ_FAIL("the input was changed by", run);
        FUZZ_EXPECT_EARLIER(earlier, run);
    }
    return 0;
}
