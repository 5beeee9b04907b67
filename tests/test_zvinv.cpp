// -I alone: a picture file inverted in place, in plain and compressed
// storage, and what the run does to its files.
#include "tests/formats.h"
#include "tests/inprocess.h"
#include "tests/testkit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Matched as part of the whole standard output, so a change of wording in the program fails the
// tests that use it.
const std::string INVALID_PIX = "Error, invalid compressed picture data";

// Takes its argument by value, so a caller's bytes stay as they were and can still be compared
// later. The operator ~ widens to int, and the cast keeps the low 8 bits: 0F becomes F0.
BYTES COMPLEMENT(BYTES b) {
    for (auto& x : b) x = static_cast<uint8_t>(~x);
    return b;
}

std::string INVERTING(const SCRATCH& s, const std::string& name) { return "Inverting " + DOS_NAME(s, name); }

// One draw gives one byte, its low 8 bits. The generator is passed by reference so that successive
// calls go on in its sequence; with the fixed seeds the tests use, a failure comes back with the
// same bytes in each run.
BYTES RANDOM_BYTES(std::mt19937& rng, size_t n) {
    BYTES b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

}  // namespace

// ---- plain storage

TEST(InvertPicture, SixteenByOneAndBackAgain) {
    SCRATCH s;
    BYTES first = PIC_FILE(16, 1, {0x0F, 0x00});
    s.WRITE("LOGO.PIC", first);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-I", "LOGO"});
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({INVERTING(s, "LOGO.PIC")}));
    BYTES inverted = s.READ("LOGO.PIC");
    EXPECT_EQ(HEX(inverted), HEX(PIC_FILE(16, 1, {0xF0, 0xFF})));
    // Bytes 8 and 9 of the header hold the checksum, which must be that of the inverted data and
    // not of the data read.
    EXPECT_EQ(AT16(inverted, 8), CRC({0xF0, 0xFF}));
    // One name in the directory shows that the temporary file the result was written to is gone.
    EXPECT_EQ(s.LIST(), std::vector<std::string>{"LOGO.PIC"});

    // The complement of a complement is the original, so a second run must restore the whole file,
    // its checksum included.
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-I", "LOGO"}).STATUS, 0);
    EXPECT_EQ(HEX(s.READ("LOGO.PIC")), HEX(first));
}

TEST(InvertPicture, EveryDataByteInBlocksOf512) {
    // 1,024 bytes are two blocks, 700 are 512 and 188, 40,000 are many; 0
    // bytes read nothing and make the checksum 0.
    std::mt19937 rng(5);
    struct CASE {
        int WIDTH, HEIGHT;
    };
    // Rows are whole 16-bit words: 100 pixels take 7 words, or 14 bytes, and 50 such rows make the
    // 700. The others are 16 x 64 = 1,024, 40 x 1,000 = 40,000 and 0.
    for (CASE c : {CASE{128, 64}, CASE{100, 50}, CASE{320, 1000}, CASE{0, 7}}) {
        SCRATCH s;
        BYTES data = RANDOM_BYTES(rng, ROW_BYTES(c.WIDTH) * c.HEIGHT);
        BYTES file = PIC_FILE(c.WIDTH, c.HEIGHT, data);
        // Without a wrong value here, a run that merely copied the header of an empty picture
        // would pass as well.
        if (data.empty()) file[8] = 0x34, file[9] = 0x12;  // a stale checksum
        // Bytes beyond BYTE_SIZE are neither read nor copied; version bytes are kept.
        file[4] = '7';
        // Appended after the header was built, so BYTE_SIZE does not count them; the expected file
        // below is made without them.
        file.insert(file.end(), {0xAB, 0xCD, 0xEF});
        s.WRITE("P.PIC", file);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-I", "P"}).STATUS, 0) << data.size();
        BYTES want = PIC_FILE(c.WIDTH, c.HEIGHT, COMPLEMENT(data));
        want[4] = '7';
        EXPECT_EQ(HEX(s.READ("P.PIC")), HEX(want)) << data.size();
    }
}

// Inversion goes by 16-bit words. The five bytes hold two words, 12 34 and 56 78, which become ED
// CB and A9 87; the single 9A left over is no word and is copied unchanged.
TEST(InvertPicture, OddByteSizeLeavesTheLastByteAsItWas) {
    SCRATCH s;
    s.WRITE("ODD.PIC", PIC_FILE(16, 2, {0x12, 0x34, 0x56, 0x78, 0x9A}));
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-I", "ODD"}).STATUS, 0);
    EXPECT_EQ(HEX(s.READ("ODD.PIC")), HEX(PIC_FILE(16, 2, {0xED, 0xCB, 0xA9, 0x87, 0x9A})));
}

TEST(InvertPicture, FilesThatCannotBeInvertedStayAsTheyWere) {
    struct CASE {
        BYTES FILE;
        int STATUS;
        std::string MESSAGE;
    };
    // The last argument is COUNT. Anything but a single picture is refused, so 0 gets the same
    // message as 3.
    BYTES linked = PIC_FILE(16, 1, {0x0F, 0x00}, 3);
    BYTES none = PIC_FILE(16, 1, {0x0F, 0x00}, 0);
    BYTES not_pic = PIC_FILE(16, 1, {0x0F, 0x00});
    not_pic[3] = 0xDD;
    BYTES short_data = PIC_FILE(16, 4, BYTES(8, 0x11));
    // The header still promises 8 bytes of data while the file holds 7, so the read fails only at
    // the very end of the data.
    short_data.resize(short_data.size() - 1);
    const CASE cases[] = {
        {linked, 254, "Can't invert multiple picture files"},
        {none, 254, "Can't invert multiple picture files"},
        {not_pic, 255, "Error, file is not a valid .PIC file "},
        {short_data, 254, "Error read past end of file, or too big buffer"},
    };
    for (const CASE& c : cases) {
        SCRATCH s;
        s.WRITE("LOGO.PIC", c.FILE);
        RUN_RESULT r = RUN_PICVERT(s.DIR, {"-I", "LOGO"});
        EXPECT_EQ(r.STATUS, c.STATUS) << c.MESSAGE;
        // The "Inverting" line comes out before the input is checked, so a refused file has it
        // ahead of its error message.
        EXPECT_EQ(r.STDOUT, CRLF_LINES({INVERTING(s, "LOGO.PIC"), c.MESSAGE}));
        EXPECT_EQ(s.LIST(), std::vector<std::string>{"LOGO.PIC"}) << c.MESSAGE;
        EXPECT_EQ(HEX(s.READ("LOGO.PIC")), HEX(c.FILE)) << c.MESSAGE;
    }
}

// ---- what the runs do to their files

TEST(InvertPicture, RunsPutTheirResultWhereTheTableSays) {
    BYTES pic = PIC_FILE(16, 1, {0x0F, 0x00});
    BYTES inv = PIC_FILE(16, 1, {0xF0, 0xFF});
    {  // -I: LOGO.PIC inverted in place through LOGO.T$$.
        SCRATCH s;
        s.WRITE("LOGO.PIC", pic);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-I", "LOGO"}).STATUS, 0);
        EXPECT_EQ(s.LIST(), std::vector<std::string>{"LOGO.PIC"});
        EXPECT_EQ(HEX(s.READ("LOGO.PIC")), HEX(inv));
    }
    {  // -I -T: the inverse in a new logo.tmp, the input untouched.
        SCRATCH s;
        s.WRITE("LOGO.PIC", pic);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-I", "-T", "LOGO"}).STATUS, 0);
        // A file that is new gets a lower-case host name, whereas an existing one is found under
        // its own spelling and keeps it.
        EXPECT_EQ(s.LIST(), (std::vector<std::string>{"LOGO.PIC", "logo.tmp"}));
        EXPECT_EQ(HEX(s.READ("LOGO.PIC")), HEX(pic));
        EXPECT_EQ(HEX(s.READ("logo.tmp")), HEX(inv));
    }
    {  // -I -U: LOGO.TMP inverted in place through LOGO.T$$.
        SCRATCH s;
        s.WRITE("LOGO.TMP", pic);
        RUN_RESULT r = RUN_PICVERT(s.DIR, {"-I", "-U", "LOGO"});
        ASSERT_EQ(r.STATUS, 0);
        EXPECT_EQ(r.STDOUT, CRLF_LINES({INVERTING(s, "LOGO.TMP")}));
        EXPECT_EQ(s.LIST(), std::vector<std::string>{"LOGO.TMP"});
        EXPECT_EQ(HEX(s.READ("LOGO.TMP")), HEX(inv));
    }
    {  // -I -ONEW: written as NEW.T$$, then renamed to LOGO.PIC.
        SCRATCH s;
        s.WRITE("LOGO.PIC", pic);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-I", "-ONEW", "LOGO"}).STATUS, 0);
        EXPECT_EQ(s.LIST(), std::vector<std::string>{"LOGO.PIC"});
        EXPECT_EQ(HEX(s.READ("LOGO.PIC")), HEX(inv));
    }
    {  // The result keeps the input's host name and permission bits.
        SCRATCH s;
        s.WRITE("logo.pic", pic);
        // The result is written to another file that takes the input's place, so the mode has to
        // be carried over. 0640 is chosen because a newly made file would not usually have it.
        ASSERT_EQ(::chmod(s.PATH("logo.pic").c_str(), 0640), 0);
        RUN_RESULT r = RUN_PICVERT(s.DIR, {"-I", "logo"});
        ASSERT_EQ(r.STATUS, 0);
        EXPECT_EQ(r.STDOUT, CRLF_LINES({INVERTING(s, "LOGO.PIC")}));
        EXPECT_EQ(s.LIST(), std::vector<std::string>{"logo.pic"});
        EXPECT_EQ(HEX(s.READ("logo.pic")), HEX(inv));
        struct stat st;
        ASSERT_EQ(::stat(s.PATH("logo.pic").c_str(), &st), 0);
        // The mask drops the file type bits that st_mode also holds.
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
}

// ---- compressed storage

TEST(InvertCompressed, RowsAreDecodedInvertedAndEncodedAgain) {
    // 32 x 2 all zero, compressed: 00 00 02 00 twice.  Inverted, every word is
    // FFFF and stored as it stands; inverted again, the runs come back.
    BYTES zero = PIC_FILE(32, 2, {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00});
    BYTES ones = PIC_FILE(32, 2, BYTES(8, 0xFF));
    struct CASE {
        std::vector<std::string> ARGS;
        std::string FILE;
    };
    // Compressed storage is chosen by the .PIX extension or by -M2, which also supplies .PIX for a
    // bare name and overrides an explicit .PIC. Taken as plain data, the count 02 00 would turn
    // into FD FF and the comparison would fail.
    const CASE cases[] = {
        {{"-I", "LOGO.PIX"}, "LOGO.PIX"},
        {{"-I", "-M2", "LOGO"}, "LOGO.PIX"},
        {{"-I", "-M2", "LOGO.PIC"}, "LOGO.PIC"},
    };
    for (const CASE& c : cases) {
        SCRATCH s;
        s.WRITE(c.FILE, zero);
        RUN_RESULT r = RUN_PICVERT(s.DIR, c.ARGS);
        ASSERT_EQ(r.STATUS, 0) << c.ARGS[1];
        EXPECT_EQ(r.STDOUT, CRLF_LINES({INVERTING(s, c.FILE)}));
        EXPECT_EQ(HEX(s.READ(c.FILE)), HEX(ones)) << c.ARGS[1];
        ASSERT_EQ(RUN_PICVERT(s.DIR, c.ARGS).STATUS, 0);
        EXPECT_EQ(HEX(s.READ(c.FILE)), HEX(zero)) << c.ARGS[1];
        EXPECT_EQ(s.LIST(), std::vector<std::string>{c.FILE});
    }

    // Bits beyond the width are complemented too; signature bytes and COUNT
    // are kept as read.  Row 01 00 00 00 01 00 (width 20) becomes FE FF FF FF.
    SCRATCH s;
    // The row is two words: 0001 as it stands, then 00 00 01 00, a run of one zero word. The
    // inverse has no zero word, so 6 stored bytes shrink to 4 and the size in the header must
    // follow.
    BYTES mixed = PIC_FILE(20, 1, {0x01, 0x00, 0x00, 0x00, 0x01, 0x00});
    mixed[5] = '9';
    s.WRITE("MIX.PIX", mixed);
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-I", "MIX.PIX"}).STATUS, 0);
    BYTES want = PIC_FILE(20, 1, {0xFE, 0xFF, 0xFF, 0xFF});
    want[5] = '9';
    EXPECT_EQ(HEX(s.READ("MIX.PIX")), HEX(want));
}

TEST(InvertCompressed, MalformedDataAndSizesAreRefused) {
    struct CASE {
        int WIDTH, HEIGHT;
        BYTES DATA;
        std::string MESSAGE;
        const char* WHAT;
    };
    const std::string NOT_PIC = "Error, file is not a valid .PIC file ";
    // A row of 32 pixels is two words, so a run of 3 overshoots and a run of 2 fills it exactly.
    // In "bytes left over" the 00 00 behind a full row belongs to nothing; in "data ending early"
    // the first of two rows is complete and the second is absent.
    const CASE cases[] = {
        {32, 2, {0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00}, INVALID_PIX, "a run past the row's end"},
        {32, 1, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}, INVALID_PIX, "a count of 0"},
        {32, 1, {0x00, 0x00, 0x02, 0x00, 0x00, 0x00}, INVALID_PIX, "bytes left over"},
        {32, 2, {0x00, 0x00, 0x02, 0x00}, INVALID_PIX, "data ending early"},
        {-16, 1, {0x00, 0x00, 0x01, 0x00}, NOT_PIC, "a width below 0"},
        {16, -1, {}, NOT_PIC, "a height below 0"},
    };
    for (const CASE& c : cases) {
        SCRATCH s;
        BYTES file = PIC_FILE(c.WIDTH, c.HEIGHT, c.DATA);
        s.WRITE("BAD.PIX", file);
        RUN_RESULT r = RUN_PICVERT(s.DIR, {"-I", "BAD.PIX"});
        // Data that is all there but decodes wrongly ends with 255; a file shorter than its
        // BYTE_SIZE ends with 254 instead.
        EXPECT_EQ(r.STATUS, 255) << c.WHAT;
        EXPECT_EQ(r.STDOUT, CRLF_LINES({INVERTING(s, "BAD.PIX"), c.MESSAGE})) << c.WHAT;
        EXPECT_EQ(s.LIST(), std::vector<std::string>{"BAD.PIX"}) << c.WHAT;
        EXPECT_EQ(HEX(s.READ("BAD.PIX")), HEX(file)) << c.WHAT;
    }
}

TEST(InvertCompressed, InverseOver65535BytesIsRefused) {
    // All-zero rows of 2,047 words take 4 bytes each; inverted they take
    // 4,094.  16 rows (65,504 bytes) fit, 17 (69,598) do not.
    for (int rows : {16, 17}) {
        SCRATCH s;
        BYTES data;
        // The count FF 07 is 07FF, or 2,047 words, which is the full width of 32,752 / 16. The
        // input has at most 68 bytes of data, so only the size of the inverse can cause the
        // refusal.
        for (int y = 0; y < rows; ++y) data.insert(data.end(), {0x00, 0x00, 0xFF, 0x07});
        BYTES file = PIC_FILE(32752, rows, data);
        s.WRITE("WIDE.PIX", file);
        RUN_RESULT r = RUN_PICVERT(s.DIR, {"-I", "WIDE.PIX"});
        if (rows == 16) {
            ASSERT_EQ(r.STATUS, 0);
            EXPECT_EQ(HEX(s.READ("WIDE.PIX")), HEX(PIC_FILE(32752, 16, BYTES(65504, 0xFF))));
            continue;
        }
        EXPECT_EQ(r.STATUS, 255);
        EXPECT_EQ(r.STDOUT, CRLF_LINES({INVERTING(s, "WIDE.PIX"), "Picture too large to convert to .pic file"}));
        EXPECT_EQ(s.LIST(), std::vector<std::string>{"WIDE.PIX"});
        EXPECT_EQ(HEX(s.READ("WIDE.PIX")), HEX(file));
    }
}

// ---- without memory for the data

TEST(InvertLowMemory, NoBlockForTheDataLeavesTheInput) {
    std::mt19937 rng(9);
    // 128 pixels are 16 bytes, and 4,095 rows of them make 65,520.
    BYTES file = PIC_FILE(128, 4095, RANDOM_BYTES(rng, 65520));
    for (const char* name : {"BIG.PIC", "BIG.PIX"}) {
        SCRATCH s;
        BYTES input = file;
        // Random data hardly shrinks when encoded; a lone zero word even grows from 2 bytes to 4.
        // The compressed input is therefore about as large as the plain one.
        if (std::string(name) == "BIG.PIX") input = PIC_FILE(128, 4095, PIX_ENCODE(SPLIT(PIC_DATA(file), 16, 4095)));
        s.WRITE(name, input);
        RUN_RESULT r;
        {
            // The limit holds for this process, so the program is run inside it. The inner block
            // ends the limit before the files are read back and compared.
            HEAP_LIMIT limit(8192);
            r = RUN_INPROCESS(s.DIR, {"-I", name});
        }
        EXPECT_EQ(r.STATUS, 246) << name;
        EXPECT_EQ(r.STDOUT, CRLF_LINES({INVERTING(s, name), "Out of alloc space"})) << name;
        EXPECT_EQ(s.LIST(), std::vector<std::string>{name});
        EXPECT_EQ(HEX(s.READ(name)), HEX(input)) << name;
    }
    // The limit must be lifted again, or it would carry over into later tests of the same process.
    EXPECT_EQ(SK_HEAP_LIMIT_GET(), SIZE_MAX);
}

// ---- round trips

TEST(InvertRoundTrip, TwiceIsTheIdentityInBothForms) {
    std::mt19937 rng(424242);
    SCRATCH s;
    for (int round = 0; round < 30; ++round) {
        // About a quarter of the widths are 0, 16 or 32, to make empty rows and rows without
        // unused bits frequent; the rest lie between 0 and 299. Heights start at 0 too, so
        // pictures without data occur in both forms.
        int width = rng() % 4 == 0 ? static_cast<int>(rng() % 3) * 16 : static_cast<int>(rng() % 300);
        int height = static_cast<int>(rng() % 20);
        uint16_t zw = ROW_BYTES(width);
        // Both files are built from the same rows, so the two storage forms are tested on one
        // picture.
        ROWS rows = RANDOM_ROWS(rng, height, zw);
        BYTES plain = PIC_FILE(width, height, JOIN(rows));
        BYTES packed = PIC_FILE(width, height, PIX_ENCODE(rows));
        s.WRITE("R.PIC", plain);
        s.WRITE("R.PIX", packed);

        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-I", "R.PIC"}).STATUS, 0) << round;
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-I", "R.PIX"}).STATUS, 0) << round;
        BYTES inv_plain = s.READ("R.PIC"), inv_packed = s.READ("R.PIX");
        EXPECT_EQ(HEX(inv_plain), HEX(PIC_FILE(width, height, COMPLEMENT(JOIN(rows))))) << round;
        ROWS inv_rows;
        // The rows are complemented before they are encoded, since complementing the encoded bytes
        // would change run counts as well as pixels.
        for (const auto& row : rows) inv_rows.push_back(COMPLEMENT(row));
        EXPECT_EQ(HEX(inv_packed), HEX(PIC_FILE(width, height, PIX_ENCODE(inv_rows)))) << round;

        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-I", "R.PIC"}).STATUS, 0) << round;
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-I", "R.PIX"}).STATUS, 0) << round;
        ASSERT_EQ(HEX(s.READ("R.PIC")), HEX(plain)) << round;
        // Byte equality also requires the program to encode just as PIX_ENCODE does, not merely to
        // store data that decodes to the same rows.
        ASSERT_EQ(HEX(s.READ("R.PIX")), HEX(packed)) << round;
    }
}
