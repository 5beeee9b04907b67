// What whole runs cost in host calls, counted rather than timed: how often a
// run reads its folder, and how many stat calls each picture of a list
// costs.  The names are lower case and the outputs absent, so that every
// name is found only by reading the folder.  And what a run finds when
// another program changes the folder in the middle of it.
#include "driver/long_options.h"
#include "support/host/host.h"
#include "tests/formats.h"
#include "tests/inprocess.h"
#include "tests/testkit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A successful in-process run with its host calls as they stood at the end
// of MAIN (the run's end puts the counts back to 0).
struct COUNTED_RUN {
    RUN_RESULT RESULT;
    HOST_CALLS CALLS;
};

COUNTED_RUN RUN_COUNTED(const std::string& dir, const std::vector<std::string>& args) {
    COUNTED_RUN run{};
    run.RESULT = RUN_ROUTINE(
        dir,
        [&run] {
            HOST_CALL_COUNT = {};
            int status = MAIN();
            run.CALLS = HOST_CALL_COUNT;
            return status;
        },
        args);
    return run;
}

uint32_t READS_OF(const HOST_CALLS& calls, const std::string& dir) {
    auto it = calls.DIR_READS_OF.find(dir);
    return it == calls.DIR_READS_OF.end() ? 0 : it->second;
}

const BITMAP ICON = BITMAP_OF(32, 4, PATTERN(16, 7));

// -S -L list in S, with another program's ACT just before the run's
// OPEN-th open of a file.
RUN_RESULT LINK_WITH_CHANGE_AT_OPEN(const SCRATCH& s, uint32_t open, const std::function<void()>& act) {
    SETTLE_DIR(s.DIR);
    HOST_FAULT_DISARM();
    HOST_FAULT_HOOK(HOST_FAULT_OPEN, open, act);
    RUN_RESULT r = RUN_INPROCESS(s.DIR, {"-S", "-L", "list"});
    HOST_FAULT_HOOK(HOST_FAULT_OPEN, 0, nullptr);
    return r;
}

// A folder of N small lower-case pictures p0.pic ... and list.plk naming
// them, as the list's lines ("p0", ...).
void FILL(const SCRATCH& s, int n) {
    std::string list;
    for (int i = 0; i < n; ++i) {
        s.WRITE("p" + std::to_string(i) + ".pic", PIC_FILE(ICON));
        list += "p" + std::to_string(i) + "\r\n";
    }
    s.WRITE_TEXT("list.plk", list);
}

}  // namespace

// A run reads its folder once, whatever it looks up there, its own changes
// of the folder (outputs made, the input deleted, a result renamed) taken
// into what it read.  Where the file system stamps with the clock's tick
// alone, a listing read or changed in the tick of the folder's last change is
// read again at each use in that tick, so the count depends on the moment.
TEST(HostCosts, EachRunReadsItsFolderOnce) {
    const std::vector<std::vector<std::string>> runs = {{"-W", "win"}, {"-P", "pin"},  {"-A", "pin"},
                                                        {"-I", "win"}, {"-L", "list"}, {"-W", "-U", "-T", "win"}};
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        SCRATCH s;
        if (!HOST_FINE_STAMPS(s.DIR.c_str())) GTEST_SKIP() << "the file system stamps with the clock's tick";
        FILL(s, 300);
        s.WRITE("win.pic", PIC_FILE(ICON));
        s.WRITE("win.tmp", PIC_FILE(ICON));
        s.WRITE("pin.pcx", PCX_FILE(32, 4, 4, SPLIT(ICON.DATA, 4, 4)));
        SETTLE_DIR(s.DIR);
        COUNTED_RUN run = RUN_COUNTED(s.DIR, args);
        ASSERT_EQ(run.RESULT.STATUS, 0) << run.RESULT.STDOUT;
        EXPECT_EQ(READS_OF(run.CALLS, "."), 1u);
        EXPECT_EQ(run.CALLS.DIR_READS, 1u);
    }
}

// Each listed picture is looked up twice (by the list check and by the
// linker), each look-up checking the folder with one stat, and opened once,
// with one fstat; the check looks the picture itself up only when the output
// or the header exists, to compare the two.
TEST(HostCosts, AListedPictureCostsAFewStatCallsAndOneOpen) {
    struct CASE {
        const char* NAME;
        bool OUTPUTS_PRESENT;
        uint32_t STATS_PER_PICTURE;
    };
    const CASE cases[] = {{"outputs absent", false, 3}, {"outputs present", true, 4}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.NAME);
        uint32_t stats[2] = {};
        uint32_t opens[2] = {};
        uint32_t reads[2] = {};
        const int counts[2] = {20, 60};
        for (int k = 0; k < 2; ++k) {
            SCRATCH s;
            FILL(s, counts[k]);
            if (c.OUTPUTS_PRESENT) {
                s.WRITE_TEXT("list.pic", "old");
                s.WRITE_TEXT("list.ph", "old");
            }
            SETTLE_DIR(s.DIR);
            COUNTED_RUN run = RUN_COUNTED(s.DIR, {"-L", "list"});
            ASSERT_EQ(run.RESULT.STATUS, 0) << run.RESULT.STDOUT;
            // Less the one stat that each read of the folder makes.
            stats[k] = run.CALLS.STATS - run.CALLS.DIR_READS;
            opens[k] = run.CALLS.OPENS;
            reads[k] = run.CALLS.DIR_READS;
        }
        const uint32_t more = static_cast<uint32_t>(counts[1] - counts[0]);
        EXPECT_LE(stats[1] - stats[0], c.STATS_PER_PICTURE * more);
        EXPECT_EQ(opens[1] - opens[0], more);
        // No read of the folder for a picture (where the stamps tell every
        // change at once).
        if (HOST_FINE_STAMPS(".")) {
            EXPECT_LE(reads[0], 3u);
            EXPECT_LE(reads[1], 3u);
        }
    }
}

// A listed picture that another program makes under its exact name after
// the list check, before the linker opens it: the linker takes it, as a
// look-up at that moment finds it (an exact match wins).
TEST(HostCosts, APictureMadeBetweenTheCheckAndTheLinkerIsTaken) {
    SCRATCH s;
    s.WRITE_TEXT("list.plk", "");
    // The opens before the first picture's: the list twice, the output, the
    // header; counted on a list that names nothing.
    COUNTED_RUN empty = RUN_COUNTED(s.DIR, {"-L", "list"});
    ASSERT_EQ(empty.RESULT.STATUS, 0);
    s.WRITE_TEXT("list.plk", "a\r\n");
    SETTLE_DIR(s.DIR);
    const BITMAP first = BITMAP_OF(16, 1, {0x01, 0x02});
    const BITMAP made = BITMAP_OF(16, 2, {0x0A, 0x0B, 0x0C, 0x0D});
    for (const char* name : {"list.pic", "list.ph"}) ::unlink(s.PATH(name).c_str());
    s.WRITE("a.pic", PIC_FILE(first));
    RUN_RESULT r = LINK_WITH_CHANGE_AT_OPEN(s, empty.CALLS.OPENS, [&] { s.WRITE("A.PIC", PIC_FILE(made)); });
    ASSERT_EQ(r.STATUS, 0);
    ASSERT_TRUE(s.EXISTS("A.PIC"));
    EXPECT_EQ(s.READ("list.pic"), LINKED_FILE({made}));
}

// A picture that another program makes under its exact name while the
// linker reads the list's pictures, after the first of them: the linker
// takes it, as a look-up at that moment finds it, in the descriptors and the
// data alike.
TEST(HostCosts, APictureMadeWhileTheLinkerReadsIsTaken) {
    SCRATCH s;
    const BITMAP first = BITMAP_OF(16, 1, {0x01, 0x02});
    const BITMAP second = BITMAP_OF(16, 1, {0x03, 0x04});
    const BITMAP made = BITMAP_OF(32, 2, PATTERN(8, 5));
    s.WRITE("a.pic", PIC_FILE(first));
    s.WRITE("b.pic", PIC_FILE(second));
    s.WRITE_TEXT("list.plk", "a\r\nb\r\n");
    // The linker's open of a: the last open of a run on a list that names
    // only a.  Just before it, a is looked up and b not yet.
    s.WRITE_TEXT("one.plk", "a\r\n");
    COUNTED_RUN one = RUN_COUNTED(s.DIR, {"-L", "one"});
    ASSERT_EQ(one.RESULT.STATUS, 0);
    RUN_RESULT r = LINK_WITH_CHANGE_AT_OPEN(s, one.CALLS.OPENS, [&] { s.WRITE("B.PIC", PIC_FILE(made)); });
    ASSERT_EQ(r.STATUS, 0);
    ASSERT_TRUE(s.EXISTS("B.PIC"));
    EXPECT_EQ(s.READ("list.pic"), LINKED_FILE({first, made}));
}

// The linker keeps the data of a picture of at most 4,096 bytes between its
// two passes, up to 16 MiB in all: a larger picture is opened again (4,098
// bytes here), and so is every picture past the 16 MiB (4,096 of 4,100
// pictures of 4,096 bytes are kept).  Every one lands in its place.
TEST(HostCosts, PicturesTheLinkerDoesNotKeepAreOpenedAgain) {
    SCRATCH s;
    const BITMAP kept = BITMAP_OF(256, 128, PATTERN(4096, 11));
    const BITMAP large = BITMAP_OF(16, 2049, PATTERN(4098, 12));
    s.WRITE("kept.pic", PIC_FILE(kept));
    s.WRITE("large.pic", PIC_FILE(large));
    s.WRITE_TEXT("one.plk", "kept\r\n");
    std::string list;
    std::vector<BITMAP> linked;
    for (int i = 0; i < 4100; ++i) {
        if (i % 1000 == 1) {
            list += "large\r\n";
            linked.push_back(large);
        }
        list += "kept\r\n";
        linked.push_back(kept);
    }
    s.WRITE_TEXT("many.plk", list);
    COUNTED_RUN one = RUN_COUNTED(s.DIR, {"-L", "one"});
    ASSERT_EQ(one.RESULT.STATUS, 0) << one.RESULT.STDOUT;
    COUNTED_RUN run = RUN_COUNTED(s.DIR, {"-L", "many"});
    ASSERT_EQ(run.RESULT.STATUS, 0) << run.RESULT.STDOUT;
    const uint32_t pictures = static_cast<uint32_t>(linked.size());  // 4,105
    EXPECT_EQ(run.CALLS.OPENS, one.CALLS.OPENS - 1 + pictures + 5 + 4);
    EXPECT_TRUE(s.READ("many.pic") == LINKED_FILE(linked));
}

// --to looks at every input before it writes anything, yet opens and reads
// each input once: a batch of small files keeps what the first look read
// for its turn.  (PCX to PNG runs no DOS operation, whose end would put the
// counts back to 0.)
TEST(HostCosts, ABatchOpensAndReadsEachInputOnce) {
    uint32_t opens[2] = {};
    uint32_t reads[2] = {};
    uint32_t stats[2] = {};
    const int counts[2] = {20, 60};
    for (int k = 0; k < 2; ++k) {
        SCRATCH s;
        s.MKDIR("out");
        std::vector<std::string> words = {"picvert", "--to", "png", "--dir", "out"};
        for (int i = 0; i < counts[k]; ++i) {
            s.WRITE("q" + std::to_string(i) + ".pcx", PCX_FILE(32, 4, 4, SPLIT(ICON.DATA, 4, 4)));
            words.push_back("q" + std::to_string(i) + ".pcx");
        }
        // Run as the program runs it: the long options are no DOS run.
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path(s.DIR);
        HOST_CALL_COUNT = {};
        const int status = run_long_option(static_cast<int>(words.size()), argv.data());
        const HOST_CALLS calls = HOST_CALL_COUNT;
        std::filesystem::current_path(here);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(std::distance(std::filesystem::directory_iterator(s.PATH("out")), {}), counts[k]);
        opens[k] = calls.OPENS;
        reads[k] = calls.READS;
        stats[k] = calls.STATS;
    }
    // Each more input: itself, its output's folder and its output.
    const uint32_t more = static_cast<uint32_t>(counts[1] - counts[0]);
    EXPECT_EQ(opens[1] - opens[0], 3 * more);
    EXPECT_EQ(reads[1] - reads[0], 2 * more) << "an input read once: its bytes, then its end";
    // The input's fstat and the look at the output's name: no stat of the
    // folder for listings that no run of --to keeps.
    EXPECT_EQ(stats[1] - stats[0], 2 * more);
}
