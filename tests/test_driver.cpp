// The command driver end to end: the usage text and what triggers it, the
// names a run derives, the files it makes, deletes and renames, its messages
// and exit statuses; and the shared input and output routines in-process.
#include "tests/formats.h"
#include "tests/inprocess.h"
#include "tests/testkit.h"

#include "driver/picvert.h"
#include "codecs/pcx.h"
#include "run/run_io.h"
#include "support/host/host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A 16 x 2 picture, rows 01 00 and FF FF, and the PCX image -W makes of it.
const BYTES SMALL = PIC_FILE(16, 2, {0x01, 0x00, 0xFF, 0xFF});
const BYTES SMALL_PCX = CAT(PCX_HEAD(16, 2, 2), {0x80, 0x00, 0xC2, 0xFF});

std::vector<std::string> NAMES(std::initializer_list<const char*> names) {
    std::vector<std::string> v(names.begin(), names.end());
    std::sort(v.begin(), v.end());
    return v;
}

std::string CONVERTING(const SCRATCH& s, const std::string& name) {
    return CRLF_LINES({"Converting " + DOS_NAME(s, name) + " from zarv to pcx"});
}

// ---- the usage text ---------------------------------------------------------

TEST(Usage, EveryTriggerPrintsTheWholeTextAndTouchesNoFile) {
    // Status 0 only where the usage text was asked for: no arguments at all,
    // or "?" alone.  Every other command line that ends in it is wrong: 2.
    struct CASE {
        std::vector<std::string> ARGS;
        int STATUS;
    };
    const CASE cases[] = {
        {{}, 0},                              // no arguments
        {{"?"}, 0},                           // "?" alone
        {{"-W"}, 2},                          // flags only
        {{"-W", "?"}, 2},                     // "?" beside a flag
        {{"?", "LOGO"}, 2},                   // "?" and a second word
        {{"?X"}, 2},                          // a name that begins with "?"
        {{""}, 2},                            // one empty argument is an argument
        {{"-W", "-P", "LOGO"}, 2},            // two operations
        {{"-W", "-F", "LOGO"}, 2},
        {{"-X5", "-W", "LOGO"}, 2},           // a clip size without -P
        {{"-W", "-Y7", "LOGO"}, 2},
        {{"-P", "-X-1", "LOGO"}, 2},          // a clip size below 0
        {{"-P", "-Y-1", "LOGO"}, 2},
        {{"-P", "-Xabc", "LOGO"}, 2},         // a flag without its number
        {{"-W", "-M3", "LOGO"}, 2},           // no storage mode 3
        {{"-W", "-T", "-OOUT", "LOGO"}, 2},   // a temporary output has no other name
        {{"-I", "-U", "-OOUT", "LOGO"}, 2},   // invert-only -U implies -T
        {{"-W", "-O", "LOGO"}, 2},            // an empty -O value
        {{"-W", "-O", "OUT", "LOGO"}, 2},     // -O then a blank: two plain words
        {{"-W", "LOGO", "MORE"}, 2},          // two names, as a pattern matching two files gives
        {{"-P", "MY PICS"}, 2},               // a blank inside a name
        {{"LOGO"}, 2},                        // no operation and no -I
        {{"-Q", "LOGO"}, 2},                  // no such flag
        {{"-W5", "LOGO"}, 2},                 // a switch with a value
        {{"-W", "-OA", "-OB", "LOGO"}, 2},    // -O twice
        {{"-P", "-X70000", "LOGO"}, 2},       // a number out of range
        {{"-", "LOGO"}, 2},
    };
    for (const CASE& c : cases) {
        SCRATCH s;
        s.WRITE("LOGO.PIC", SMALL);
        std::string shown;
        for (const auto& a : c.ARGS) shown += " " + a;
        RUN_RESULT r = RUN_PICVERT(s.DIR, c.ARGS);
        EXPECT_EQ(r.STATUS, c.STATUS) << shown;
        EXPECT_EQ(r.STDOUT, CRLF_LINES(USAGE_LINES)) << shown;
        EXPECT_EQ(s.LIST(), NAMES({"LOGO.PIC"})) << shown;
    }
}

TEST(Usage, SilentPrintsNothingAndKeepsTheStatus) {
    struct CASE {
        std::vector<std::string> ARGS;
        int STATUS;
    };
    const CASE cases[] = {
        {{"-S"}, 2},
        {{"-s", "-w", "-p", "logo"}, 2},
        {{"-S", "-X5", "-W", "LOGO"}, 2},
        {{"-S", "?"}, 2},  // "?" is alone only without any flag
    };
    for (const CASE& c : cases) {
        SCRATCH s;
        RUN_RESULT r = RUN_PICVERT(s.DIR, c.ARGS);
        EXPECT_EQ(r.STATUS, c.STATUS) << c.ARGS[0];
        EXPECT_EQ(r.STDOUT, "");
        EXPECT_TRUE(s.LIST().empty());
    }
}

TEST(Usage, AcceptedCombinationsRunTheirOperation) {
    // -X0 means "not given"; -C does not count against -W; -U with -O is fine
    // for a conversion.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-X0", "-W", "LOGO"}, {"-C", "-W", "LOGO"}, {"-W", "-M0", "LOGO"}}) {
        SCRATCH s;
        s.WRITE("LOGO.PIC", SMALL);
        RUN_RESULT r = RUN_PICVERT(s.DIR, args);
        EXPECT_EQ(r.STATUS, 0);
        EXPECT_EQ(r.STDOUT, CONVERTING(s, "LOGO.PIC"));
        EXPECT_EQ(s.READ("logo.pcx"), SMALL_PCX);
    }
    SCRATCH s;
    s.WRITE("LOGO.TMP", SMALL);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "-U", "-OOUT", "LOGO"});
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDOUT, CONVERTING(s, "LOGO.TMP"));
    EXPECT_EQ(s.LIST(), NAMES({"out.pcx"}));
}

TEST(Usage, TheFirstOperationOfTheTableOrderWins) {
    // -W, -P, -C, -F, -A, -L, then -I alone: where two are given the earlier
    // one runs, whatever their order on the command line.  -C and -I are
    // counted with no other flag, so they may stand beside any of them.
    struct CASE {
        std::vector<std::string> FLAGS;
        const char* SHOWN;  // the name the progress message shows
        const char* LINE;   // the message with %s for it
    };
    const CASE cases[] = {
        {{"-C", "-F"}, "LOGO.PCX", "Converting %s from pcx to 01"},
        {{"-F", "-C"}, "LOGO.PCX", "Converting %s from pcx to 01"},
        {{"-A", "-C"}, "LOGO.PCX", "Converting %s from pcx to 01"},
        {{"-C", "-P"}, "LOGO.PCX", "Converting %s from pcx to zarv"},
        {{"-L", "-C"}, "LOGO.PCX", "Converting %s from pcx to 01"},
        {{"-I", "-F"}, "LOGO.PCX", "Converting %s from pcx to fsc"},
        {{"-A", "-I"}, "LOGO.PCX", "Converting %s from pcx to asm"},
        {{"-I", "-L"}, "LOGO.PIC", "Linking %s"},
        {{"-I", "-W"}, "LOGO.PIC", "Converting %s from zarv to pcx"},
        {{"-I"}, "LOGO.PIC", "Inverting %s"},
    };
    for (const CASE& c : cases) {
        SCRATCH s;
        s.WRITE("LOGO.PIC", SMALL);
        s.WRITE("LOGO.PCX", SMALL_PCX);
        s.WRITE("LOGO.PLK", {});
        std::vector<std::string> args = c.FLAGS;
        args.push_back("LOGO");
        RUN_RESULT r = RUN_PICVERT(s.DIR, args);
        std::string line = c.LINE;
        line.replace(line.find("%s"), 2, DOS_NAME(s.DIR, c.SHOWN));
        EXPECT_EQ(r.STDOUT.substr(0, r.STDOUT.find("\r\n")), line) << c.FLAGS[0] << " " << c.FLAGS.back();
    }
}

// ---- names and files --------------------------------------------------------

struct FILES_ROW {
    std::vector<std::string> ARGS;
    const char* INPUT;               // the file the run reads
    std::vector<std::string> AFTER;  // every file left
    const char* RESULT;              // the file that holds the PCX image
};

TEST(RunSequence, FilesMadeDeletedAndRenamed) {
    const std::vector<FILES_ROW> rows = {
        {{"-W", "LOGO"}, "LOGO.PIC", {"LOGO.PIC", "logo.pcx"}, "logo.pcx"},
        {{"-W", "-T", "LOGO"}, "LOGO.PIC", {"LOGO.PIC", "logo.tmp"}, "logo.tmp"},
        {{"-W", "-U", "LOGO"}, "LOGO.TMP", {"logo.pcx"}, "logo.pcx"},
        {{"-W", "-U", "-T", "LOGO"}, "LOGO.TMP", {"LOGO.TMP"}, "LOGO.TMP"},  // in place of the input
        {{"-W", "-OOUT", "LOGO"}, "LOGO.PIC", {"LOGO.PIC", "out.pcx"}, "out.pcx"},
        {{"-W", "-U", "LOGO.PIC"}, "LOGO.PIC", {"logo.pcx"}, "logo.pcx"},        // a typed extension is deleted
        {{"-W", "LOGO.BMP"}, "LOGO.BMP", {"LOGO.BMP", "logo.pcx"}, "logo.pcx"},  // a typed extension wins
    };
    for (const auto& row : rows) {
        SCRATCH s;
        s.WRITE(row.INPUT, SMALL);
        RUN_RESULT r = RUN_PICVERT(s.DIR, row.ARGS);
        std::string shown;
        for (const auto& a : row.ARGS) shown += " " + a;
        EXPECT_EQ(r.STATUS, 0) << shown;
        EXPECT_EQ(r.STDOUT, CONVERTING(s, row.INPUT)) << shown;
        std::vector<std::string> after = row.AFTER;
        std::sort(after.begin(), after.end());
        EXPECT_EQ(s.LIST(), after) << shown;
        EXPECT_EQ(s.READ(row.RESULT), SMALL_PCX) << shown;
    }
}

TEST(RunSequence, LowerCaseFlagsAndNames) {
    SCRATCH s;
    s.WRITE("logo.pic", SMALL);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-w", "logo"});
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDOUT, CONVERTING(s, "LOGO.PIC"));
    EXPECT_EQ(s.LIST(), NAMES({"logo.pcx", "logo.pic"}));
    EXPECT_EQ(s.READ("logo.pcx"), SMALL_PCX);
}

TEST(RunSequence, FinalDotTakesNoInputExtension) {
    SCRATCH s;
    s.WRITE("LOGO", SMALL);
    s.WRITE("LOGO.PIC", {0});  // not read
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "LOGO."});
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Converting " + DOS_NAME(s, "LOGO.") + " from zarv to pcx"}));
    EXPECT_EQ(s.READ("logo.pcx"), SMALL_PCX);
}

TEST(RunSequence, DirectoryInTheName) {
    // The output goes beside the input; with -O it goes to the current
    // directory.  A relative directory is shown as typed.
    SCRATCH s;
    s.MKDIR("pics");
    s.WRITE("pics/logo.pic", SMALL);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "pics/logo"});
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Converting LOC::C:PICS\\LOGO.PIC from zarv to pcx"}));
    EXPECT_EQ(s.READ("pics/logo.pcx"), SMALL_PCX);

    r = RUN_PICVERT(s.DIR, {"-W", "-OOUT", "PICS/LOGO"});
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(s.LIST(), NAMES({"out.pcx", "pics"}));
    EXPECT_EQ(s.READ("out.pcx"), SMALL_PCX);

    // An absolute directory is shown whole.
    r = RUN_PICVERT(s.DIR, {"-W", "-S", "-T", s.PATH("pics/logo")});
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(s.READ("pics/logo.tmp"), SMALL_PCX);
}

TEST(RunSequence, InputNameKeepsOnlyTheNameInLowerCase) {
    SCRATCH s;
    s.MKDIR("PICS");
    s.WRITE("PICS/LOGO.PIC", SMALL);
    RUN_RESULT r = RUN_INPROCESS(s.DIR, {"-W", "-S", "PICS/LOGO"});
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_STREQ(RUN.IN_NAME, "logo");
}

TEST(RunSequence, SilentSuccessPrintsNothing) {
    SCRATCH s;
    s.WRITE("LOGO.PIC", SMALL);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-S", "-W", "LOGO"});
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDOUT, "");
    EXPECT_EQ(s.READ("logo.pcx"), SMALL_PCX);
}

TEST(RunSequence, MissingInput) {
    SCRATCH s;
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "LOGO"});
    EXPECT_EQ(r.STATUS, 223);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Error -33,opening input file"}));
    EXPECT_TRUE(s.LIST().empty());

    // With -S the status is the same and nothing is printed.
    r = RUN_PICVERT(s.DIR, {"-W", "-S", "LOGO"});
    EXPECT_EQ(r.STATUS, 223);
    EXPECT_EQ(r.STDOUT, "");
}

TEST(RunSequence, NamesThatDoNotParse) {
    SCRATCH s;
    s.WRITE("LOGO.PIC", SMALL);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "NINECHARS"});
    EXPECT_EQ(r.STATUS, 254);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Error parsing input file name"}));
    r = RUN_PICVERT(s.DIR, {"-W", "-ONINECHARS", "LOGO"});
    EXPECT_EQ(r.STATUS, 255);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Error parsing output file name"}));
    EXPECT_EQ(s.LIST(), NAMES({"LOGO.PIC"}));
}

TEST(RunSequence, CommandLineTooLong) {
    SCRATCH s;
    s.WRITE("LOGO.PIC", SMALL);
    std::string name(130, 'A');
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-W", name}, {"-S", "-W", name}}) {
        RUN_RESULT r = RUN_PICVERT(s.DIR, args);
        EXPECT_EQ(r.STATUS, 255);
        EXPECT_EQ(r.STDOUT, CRLF_LINES({"Command line too long"}));
        EXPECT_EQ(s.LIST(), NAMES({"LOGO.PIC"}));
    }
    // 127 characters of tail are still a command line.
    std::string fits(127 - std::strlen(" -S -W "), 'B');
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-S", "-W", fits});
    EXPECT_EQ(r.STATUS, 254);  // a name of 120 characters does not parse
    EXPECT_EQ(r.STDOUT, "");
}

// ---- the host names of the files a run makes ----------------------------------------

// Every entry below the scratch directory, "dir/name" inside a directory, sorted.
std::vector<std::string> ALL_ENTRIES(const SCRATCH& s) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(s.DIR))
        names.push_back(fs::relative(entry.path(), s.DIR).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(HostNames, FilesMadeGetLowerCaseNamesFilesFoundKeepTheirs) {
    // A name that matches no entry is made in lower case by the program's own
    // table (0x8F becomes 0x86); an entry found whatever its case keeps its
    // name, also as an output or as the place of an in-place result.  The
    // messages show the DOS names.
    const BYTES inverted = PIC_FILE(16, 2, {0xFE, 0xFF, 0x00, 0x00});
    const BYTES linked = LINKED_FILE({BITMAP_OF(16, 2, {0x01, 0x00, 0xFF, 0xFF})});
    struct CASE {
        std::vector<std::string> ARGS;
        std::vector<std::string> BEFORE;  // a name ending in "/" is a directory
        std::vector<std::string> AFTER;   // every entry, sorted
        std::string MESSAGE;              // "%s": the DOS name of SHOWN
        const char* SHOWN;
        const char* RESULT;         // the file that holds the result
        const BYTES* WANT;          // its bytes, or null
        const char* OLD = nullptr;  // an earlier output of BEFORE, replaced
    };
    const CASE cases[] = {
        {{"-P", "LOGO"},
         {"LOGO.PCX"},
         {"LOGO.PCX", "logo.pic"},
         "Converting %s from pcx to zarv",
         "LOGO.PCX",
         "logo.pic",
         &SMALL},
        {{"-W", "-Oout/TEXT", "LOGO"},
         {"LOGO.PIC", "out/"},
         {"LOGO.PIC", "out", "out/text.pcx"},
         "Converting %s from zarv to pcx",
         "LOGO.PIC",
         "out/text.pcx",
         &SMALL_PCX},
        {{"-W", "-OOUT/Text", "LOGO"},
         {"LOGO.PIC", "out/"},
         {"LOGO.PIC", "out", "out/text.pcx"},
         "Converting %s from zarv to pcx",
         "LOGO.PIC",
         "out/text.pcx",
         &SMALL_PCX},
        {{"-L", "ICONS"},
         {"ICONS.PLK", "DOT.PIC"},
         {"DOT.PIC", "ICONS.PLK", "icons.ph", "icons.pic"},
         "Linking %s",
         "ICONS.PIC",
         "icons.pic",
         &linked},
        {{"-W", "-T", "LOGO"},
         {"LOGO.PIC"},
         {"LOGO.PIC", "logo.tmp"},
         "Converting %s from zarv to pcx",
         "LOGO.PIC",
         "logo.tmp",
         &SMALL_PCX},
        {{"-I", "-T", "LOGO"},
         {"LOGO.PIC"},
         {"LOGO.PIC", "logo.tmp"},
         "Inverting %s",
         "LOGO.PIC",
         "logo.tmp",
         &inverted},
        {{"-A", "LOGO"},
         {"LOGO.PCX"},
         {"LOGO.PCX", "logo.asm"},
         "Converting %s from pcx to asm",
         "LOGO.PCX",
         "",
         nullptr},
        {{"-W", "-U", "LOGO"},
         {"LOGO.TMP"},
         {"logo.pcx"},
         "Converting %s from zarv to pcx",
         "LOGO.TMP",
         "logo.pcx",
         &SMALL_PCX},
        {{"-P", "-O\x8FT", "LOGO"},
         {"LOGO.PCX"},
         {"LOGO.PCX", "\x86t.pic"},
         "Converting %s from pcx to zarv",
         "LOGO.PCX",
         "\x86t.pic",
         &SMALL},
        // Found whatever their case.
        {{"-I", "LOGO"}, {"Logo.Pic"}, {"Logo.Pic"}, "Inverting %s", "LOGO.PIC", "Logo.Pic", &inverted},
        {{"-I", "-U", "LOGO"}, {"Logo.Tmp"}, {"Logo.Tmp"}, "Inverting %s", "LOGO.TMP", "Logo.Tmp", &inverted},
        {{"-W", "-U", "-T", "LOGO"},
         {"Logo.Tmp"},
         {"Logo.Tmp"},
         "Converting %s from zarv to pcx",
         "LOGO.TMP",
         "Logo.Tmp",
         &SMALL_PCX},
        {{"-W", "LOGO"},
         {"LOGO.PIC", "Logo.Pcx"},
         {"LOGO.PIC", "Logo.Pcx"},
         "Converting %s from zarv to pcx",
         "LOGO.PIC",
         "Logo.Pcx",
         &SMALL_PCX,
         "Logo.Pcx"},
        {{"-P", "-O\x8FT", "LOGO"},
         {"LOGO.PCX", "\x86T.PIC"},
         {"LOGO.PCX", "\x86T.PIC"},
         "Converting %s from pcx to zarv",
         "LOGO.PCX",
         "\x86T.PIC",
         &SMALL,
         "\x86T.PIC"},
    };
    for (const CASE& c : cases) {
        std::string shown;
        for (const auto& a : c.ARGS) shown += " " + a;
        SCOPED_TRACE(shown);
        SCRATCH s;
        for (const std::string& name : c.BEFORE) {
            std::string ext = name.size() > 4 ? MADE_NAME(name.substr(name.size() - 4)) : "";
            if (name.back() == '/') s.MKDIR(name);
            else if (c.OLD && name == c.OLD) s.WRITE_TEXT(name, "old");
            else if (ext == ".pcx") s.WRITE(name, SMALL_PCX);
            else if (ext == ".plk") s.WRITE_TEXT(name, "dot\r\n");
            else s.WRITE(name, SMALL);
        }
        RUN_RESULT r = RUN_PICVERT(s.DIR, c.ARGS);
        std::string message = c.MESSAGE;
        message.replace(message.find("%s"), 2, DOS_NAME(s, c.SHOWN));
        EXPECT_EQ(r.STATUS, 0);
        EXPECT_EQ(r.STDOUT, CRLF_LINES({message}));
        EXPECT_EQ(ALL_ENTRIES(s), c.AFTER);
        if (c.WANT) {
            EXPECT_EQ(HEX(s.READ(c.RESULT)), HEX(*c.WANT));
        }
    }
}

TEST(HostNames, AMadeNameIsFoundAgainUnderTheNameThatMadeIt) {
    // 0xE1 folds to itself, but its lower-case form (b) folds to B: lowered,
    // the file made for \xE1T would answer to BT, never again to \xE1T.  Such
    // a byte stays as typed; the others of the name are lowered.
    SCRATCH s;
    s.WRITE("LOGO.PCX", SMALL_PCX);
    ASSERT_EQ(RUN_PICVERT(s.DIR, {"-P", "-O\xE1T", "LOGO"}).STATUS, 0);
    EXPECT_EQ(ALL_ENTRIES(s), (std::vector<std::string>{"LOGO.PCX", "\xE1t.pic"}));
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "\xE1T"});
    EXPECT_EQ(r.STATUS, 0) << r.STDOUT;
    EXPECT_EQ(ALL_ENTRIES(s), (std::vector<std::string>{"LOGO.PCX", "\xE1t.pcx", "\xE1t.pic"}));
}

// ---- only what the run opened is removed ----------------------------------------

TEST(Removal, AnOutputThatFailsToOpenDeletesNothing) {
    // An empty directory in the output's place cannot be opened, but could be
    // removed; it is not the run's.
    SCRATCH s;
    s.WRITE("LOGO.PIC", SMALL);
    s.MKDIR("LOGO.PCX");
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "LOGO"});
    EXPECT_EQ(r.STATUS, 217);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Error -39,opening output file"}));
    EXPECT_TRUE(fs::is_directory(s.PATH("LOGO.PCX")));
    EXPECT_EQ(s.READ("LOGO.PIC"), SMALL);
}

TEST(Removal, AFailedRunLeavesNoFileOfItsOwnAndNeverRemovesADevice) {
    // A failure after the output was opened leaves no file of its own ...
    SCRATCH s;
    s.WRITE("BAD.PIC", {'P', 'I', 'X', 0xDC, '0', '0', 1, 0});
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "BAD"});
    EXPECT_EQ(r.STATUS, 255);
    EXPECT_EQ(s.LIST(), NAMES({"BAD.PIC"}));

    // ... but an output name that leads to a device is left alone.
    fs::create_symlink("/dev/null", s.PATH("OUT.PCX"));
    r = RUN_PICVERT(s.DIR, {"-W", "-OOUT", "BAD"});
    EXPECT_EQ(r.STATUS, 255);
    EXPECT_EQ(r.STDOUT, CONVERTING(s, "BAD.PIC") + CRLF_LINES({"Error, file is not a valid .PIC file "}));
    EXPECT_TRUE(fs::is_symlink(s.PATH("OUT.PCX")));
    EXPECT_EQ(s.LIST(), NAMES({"BAD.PIC", "OUT.PCX"}));
}

TEST(Removal, OutputToDevNull) {
    // The final dot keeps ".PCX" off the name.
    SCRATCH s;
    s.WRITE("LOGO.PIC", SMALL);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "-O/dev/null.", "LOGO"});
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDOUT, CONVERTING(s, "LOGO.PIC"));
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(s.LIST(), NAMES({"LOGO.PIC"}));
}

TEST(Removal, AnOutputThatCannotBeWrittenFailsTheRun) {
    // Every byte must reach the output before the run reports success.
    SCRATCH s;
    s.WRITE("LOGO.PIC", SMALL);
    fs::create_symlink("/dev/full", s.PATH("FULL"));
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "-OFULL.", "LOGO"});
    EXPECT_EQ(r.STATUS, 219);
    EXPECT_EQ(r.STDOUT, CONVERTING(s, "LOGO.PIC") + CRLF_LINES({"Error -37,writing to output file"}));
    EXPECT_EQ(s.LIST(), NAMES({"FULL", "LOGO.PIC"}));
}

// ---- input and output must differ ------------------------------------------------

TEST(SameFile, AnOutputThatIsTheInputIsRefusedBeforeItIsOpened) {
    struct CASE {
        std::vector<std::string> ARGS;
        const char* INPUT;
    };
    const std::vector<CASE> cases = {
        {{"-I", "LOGO.T$$"}, "LOGO.T$$"},
        {{"-W", "-OLOGO.PIC", "LOGO"}, "LOGO.PIC"},
        {{"-W", "-Ologo.pic", "LOGO"}, "logo.pic"},
        {{"-W", "LOGO.PCX"}, "LOGO.PCX"},
        {{"-W", "-T", "LOGO.TMP"}, "LOGO.TMP"},
        {{"-L", "LIST.PH", "-OLIST"}, "LIST.PH"},   // the header file is the input
        {{"-L", "LIST", "-OLIST.PH"}, "LIST.PLK"},  // the header file is the output
    };
    for (const auto& c : cases) {
        SCRATCH s;
        const BYTES original = CAT(SMALL, {'k', 'e', 'e', 'p'});
        s.WRITE(c.INPUT, original);
        RUN_RESULT r = RUN_PICVERT(s.DIR, c.ARGS);
        std::string shown;
        for (const auto& a : c.ARGS) shown += " " + a;
        EXPECT_EQ(r.STATUS, 255) << shown;
        EXPECT_EQ(r.STDOUT, CRLF_LINES({"Error, output file is the same as input file"})) << shown;
        EXPECT_EQ(s.LIST(), std::vector<std::string>{c.INPUT}) << shown;
        EXPECT_EQ(s.READ(c.INPUT), original) << shown;
    }
}

TEST(SameFile, ARenameIntoTheInputNeedsARegularOutput) {
    // Both runs would end by renaming their output over the input's name.
    SCRATCH s;
    s.WRITE("LOGO.TMP", SMALL);
    fs::create_symlink("/dev/null", s.PATH("LOGO.T$$"));
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "-U", "-T", "LOGO"});
    EXPECT_EQ(r.STATUS, 255);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Error, output file is not a regular file"}));
    EXPECT_EQ(s.READ("LOGO.TMP"), SMALL);
    EXPECT_TRUE(fs::is_symlink(s.PATH("LOGO.T$$")));

    s.WRITE("LOGO.PIC", SMALL);
    fs::create_symlink("/dev/null", s.PATH("DEVNULL"));
    r = RUN_PICVERT(s.DIR, {"-I", "-ODEVNULL.", "LOGO"});
    EXPECT_EQ(r.STATUS, 255);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Error, output file is not a regular file"}));
    EXPECT_EQ(s.READ("LOGO.PIC"), SMALL);
    EXPECT_TRUE(fs::is_symlink(s.PATH("DEVNULL")));
}

// ---- the final renames -------------------------------------------------------

// A rename of the result over the input that fails: its message and number,
// the input as it was, and no temporary left.
TEST(FinalRename, AFailedRenameOverTheInputLeavesTheInputAsItWas) {
    struct CASE {
        std::vector<std::string> ARGS;
        const char* INPUT;
        const char* LINE;
    };
    const std::vector<CASE> cases = {
        {{"-W", "-U", "-T", "LOGO"}, "LOGO.TMP", "Error -41, renaming output file"},
        {{"-I", "LOGO"}, "LOGO.PIC", "Error -41, renaming temporary file"},
        {{"-W", "LOGO"}, "LOGO.PIC", "Error -41,writing to output file"},
    };
    for (const CASE& c : cases) {
        SCRATCH s;
        s.WRITE(c.INPUT, SMALL);
        HOST_FAULT_ARM(HOST_FAULT_RENAME, 1, EXDEV);
        RUN_RESULT r = RUN_INPROCESS(s.DIR, c.ARGS);
        EXPECT_TRUE(HOST_FAULT_FIRED()) << c.LINE;
        HOST_FAULT_DISARM();
        EXPECT_EQ(r.STATUS, 215) << c.LINE;
        EXPECT_EQ(r.STDOUT.substr(r.STDOUT.find("\r\n") + 2), CRLF_LINES({c.LINE}));
        EXPECT_EQ(s.LIST(), std::vector<std::string>{c.INPUT}) << c.LINE;
        EXPECT_EQ(s.READ(c.INPUT), SMALL) << c.LINE;
    }
}

TEST(FinalRename, AnInputThatMayNotBeDeletedIsRefusedBeforeTheOutputIsInPlace) {
    // Checked before the output takes its name: the input survives, and no
    // output appears.
    SCRATCH s;
    s.MKDIR("ro");
    s.WRITE("ro/LOGO.TMP", SMALL);
    fs::permissions(s.PATH("ro/LOGO.TMP"), fs::perms::owner_write, fs::perm_options::remove);
    RUN_RESULT r = RUN_PICVERT(s.DIR, {"-W", "-U", "RO/LOGO"});
    EXPECT_EQ(r.STATUS, 217);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Converting LOC::C:RO\\LOGO.TMP from zarv to pcx",
                                    "Error -39, deleteing temporary input file"}));
    EXPECT_EQ(s.LIST(), NAMES({"ro"}));
    EXPECT_EQ(fs::directory_iterator(s.PATH("ro"))->path().filename(), "LOGO.TMP");
    EXPECT_EQ(s.READ("ro/LOGO.TMP"), SMALL);
}

// ---- long messages ---------------------------------------------------------------

TEST(Messages, ALongMessageIsPrintedWhole) {
    SCRATCH s;
    const std::string deep = "DIRONE01/DIRTWO02/DIRTHR03/DIRFOU04";
    s.MKDIR(deep);
    s.WRITE(deep + "/LOGO.PIC", SMALL);
    RUN_RESULT r = RUN_PICVERT(s.PATH(deep), {"-W", "LOGO"});
    EXPECT_EQ(r.STATUS, 0);
    std::string line = "Converting " + DOS_NAME(s.PATH(deep), "LOGO.PIC") + " from zarv to pcx";
    ASSERT_GT(line.size(), 79u);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({line}));
    EXPECT_EQ(s.READ(deep + "/logo.pcx"), SMALL_PCX);
}

// ---- deep working directories ------------------------------------------------------

// The bundled example NAME.
BYTES EXAMPLE(const std::string& name) {
    std::ifstream in(std::string(PICVERT_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    return BYTES(std::istreambuf_iterator<char>(in), {});
}

// What a job leaves in FOLDER: every file's name and bytes.
std::map<std::string, BYTES> CONTENTS(const std::string& folder) {
    std::map<std::string, BYTES> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[fs::relative(e.path(), folder).string()] = BYTES(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// A working directory of any depth takes every operation as a shallow one
// does: the same files, byte for byte, the same status, and messages that
// show the whole name.  What is typed keeps its own limits.
TEST(DeepFolders, EveryOperationWorksInAWorkingDirectoryOfMoreThan300Characters) {
    struct JOB {
        std::vector<std::string> ARGS;
        int STATUS;
    };
    const JOB jobs[] = {
        {{"-W", "logo"}, 0},
        {{"-W", "-I", "logo"}, 0},
        {{"-P", "smile"}, 0},
        {{"-P", "-M2", "wave"}, 0},
        {{"-P", "-X8", "-Y60", "smile"}, 0},
        {{"-I", "logo"}, 0},
        {{"-I", "-T", "logo"}, 0},
        {{"-A", "glyphs"}, 0},
        {{"-F", "glyphs"}, 0},
        {{"-C", "-Oglyph1", "glyphs"}, 0},
        {{"-L", "icons"}, 0},
        {{"-L", "sub/icons"}, 0},
        {{"-W", "-U", "-T", "logo"}, 0},
        {{"-W", "-U", "logo"}, 0},
        {{"-W", "-Osub/out", "sub/logo"}, 0},
        {{"-W", "logo", "-Ologotoolong"}, 255},  // a typed name keeps the 8.3 limits
        {{"-W", "logotoolong"}, 254},
        {{"-W", std::string(64, 'd') + "/logo"}, 254},  // and the 64-character directory
    };
    const std::string deep = std::string(80, 'a') + "/" + std::string(80, 'b') + "/" + std::string(80, 'c') + "/" +
                             std::string(80, 'd');
    for (const JOB& job : jobs) {
        std::string shown;
        for (const auto& a : job.ARGS) shown += " " + a;
        SCOPED_TRACE(shown);
        SCRATCH shallow;
        SCRATCH far;
        far.MKDIR(deep);
        const std::string far_dir = far.PATH(deep);
        ASSERT_GT(fs::canonical(far_dir).string().size(), 300u);
        for (const std::string& dir : {shallow.DIR, far_dir}) {
            fs::create_directories(dir + "/sub");
            for (const char* name : {"logo.pic", "smile.pcx", "wave.pcx", "glyphs.pcx", "icons.plk", "arrow.pic",
                                     "cross.pic", "bar.pic"}) {
                BYTES bytes = EXAMPLE(name);
                ASSERT_FALSE(bytes.empty()) << name;
                std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                         static_cast<std::streamsize>(bytes.size()));
            }
            fs::copy_file(dir + "/logo.pic", dir + "/logo.tmp");
            for (const char* name : {"logo.pic", "icons.plk", "arrow.pic", "cross.pic", "bar.pic"})
                fs::copy_file(dir + "/" + name, dir + "/sub/" + name);
        }
        RUN_RESULT near_run = RUN_PICVERT(shallow.DIR, job.ARGS);
        RUN_RESULT far_run = RUN_PICVERT(far_dir, job.ARGS);
        EXPECT_EQ(near_run.STATUS, job.STATUS) << near_run.STDOUT;
        EXPECT_EQ(far_run.STATUS, job.STATUS) << far_run.STDOUT;
        // The messages differ only by the working directory they show.
        std::string expected = near_run.STDOUT;
        const std::string near_dos = DOS_NAME(shallow.DIR, "");
        const std::string far_dos = DOS_NAME(far_dir, "");
        for (size_t at = expected.find(near_dos); at != std::string::npos;
             at = expected.find(near_dos, at + far_dos.size()))
            expected.replace(at, near_dos.size(), far_dos);
        EXPECT_EQ(far_run.STDOUT, expected);
        EXPECT_EQ(CONTENTS(far_dir), CONTENTS(shallow.DIR));
    }
}

// ---- shared input and output, in-process ---------------------------------------

// What the in-process jobs below read and report.
BYTES JOB_DATA;
BYTES JOB_GOT;
uint32_t JOB_POS = 0;
std::vector<uint16_t> JOB_WRITES;

// The driver's shared routines, on files opened here by name.
RUN_RESULT RUN_JOB(const SCRATCH& s, int (*job)()) {
    s.WRITE("DATA.BIN", JOB_DATA);
    JOB_GOT.clear();
    JOB_WRITES.clear();
    JOB_POS = 0;
    return RUN_ROUTINE(s.DIR, job);
}

void OPEN_JOB_INPUT() {
    SK_INST({&SK_FILE});
    std::strcpy(RUN.INFILE, "DATA.BIN");
    if (SK_OPEN(&RUN.IFCB, RUN.INFILE, SK_MODE_BINARY_READ) < 0) SK_EXIT(99);
}

void TAKE(uint16_t len) {
    std::vector<uint8_t> buf(len + 1u, 0xEE);
    IREAD(buf.data(), len);
    EXPECT_EQ(buf[len], 0xEE) << "IREAD wrote past its length";
    JOB_GOT.insert(JOB_GOT.end(), buf.begin(), buf.begin() + len);
}

BYTES COUNTING(size_t n) {
    BYTES b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return b;
}

TEST(SharedInput, AnyLengthTheInputHoldsIsDelivered) {
    SCRATCH s;
    JOB_DATA = COUNTING(70000);
    RUN_RESULT r = RUN_JOB(s, [] {
        OPEN_JOB_INPUT();
        TAKE(0);
        TAKE(600);  // more than the buffer on a fresh input
        TAKE(3);
        TAKE(65535);  // many refills in one request
        TAKE(3862);   // exactly the rest
        CLOSE_FILES();
        return 0;
    });
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDOUT, "");
    EXPECT_TRUE(JOB_GOT == JOB_DATA);
}

TEST(SharedInput, ARequestPastTheEndFails) {
    SCRATCH s;
    JOB_DATA = COUNTING(10);
    RUN_RESULT r = RUN_JOB(s, [] {
        OPEN_JOB_INPUT();
        TAKE(10);
        READ_BYTE();
        return 0;
    });
    EXPECT_EQ(r.STATUS, 254);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Error read past end of file, or too big buffer"}));
    EXPECT_EQ(JOB_GOT, JOB_DATA);

    // One byte more than the file holds, asked for at once.
    JOB_DATA = COUNTING(1000);
    r = RUN_JOB(s, [] {
        OPEN_JOB_INPUT();
        TAKE(1001);
        return 0;
    });
    EXPECT_EQ(r.STATUS, 254);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Error read past end of file, or too big buffer"}));

    // An empty input.
    JOB_DATA = {};
    r = RUN_JOB(s, [] {
        OPEN_JOB_INPUT();
        READ_BYTE();
        return 0;
    });
    EXPECT_EQ(r.STATUS, 254);
}

TEST(SharedInput, PositionsCountOnlyTheBytesDelivered) {
    SCRATCH s;
    JOB_DATA = COUNTING(1000);
    RUN_RESULT r = RUN_JOB(s, [] {
        OPEN_JOB_INPUT();
        TAKE(100);
        ISEEKPOS(&JOB_POS);
        uint32_t pos = JOB_POS;
        TAKE(700);
        ISETPOS(&pos);
        TAKE(1);  // the 101st byte again
        return 0;
    });
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(JOB_POS, 100u);
    ASSERT_EQ(JOB_GOT.size(), 801u);
    EXPECT_EQ(JOB_GOT[800], JOB_DATA[100]);
}

// A layer pushed onto the output that counts the writes passed to it.
void COUNT_WRITES(SK_IOOBJ* self, SK_IOREQ* request) {
    if (request->CODE == SK_IO_WRITE) JOB_WRITES.push_back(*static_cast<uint16_t*>(request->ARG2));
    self->LINK->HANDLER(self->LINK, request);
}

TEST(SharedOutput, WritesGoInPiecesOf16384) {
    SCRATCH s;
    JOB_DATA = {};
    RUN_RESULT r = RUN_JOB(s, [] {
        SK_INST({&SK_FILE});
        std::strcpy(RUN.OUTFILE, "OUT.BIN");
        if (SK_OPEN(&RUN.OFCB, RUN.OUTFILE, SK_MODE_BINARY_WRITE) < 0) SK_EXIT(99);
        SK_IOOBJ* layer = nullptr;
        if (SK_IOALLOC(&layer, sizeof(SK_IOOBJ), COUNT_WRITES) < 0) SK_EXIT(98);
        if (SK_IOW(RUN.OFCB, SK_IO_PUSH, layer, nullptr) < 0) SK_EXIT(97);
        BYTES data = COUNTING(2 * 16384 + 100);
        OWRITE(data.data(), static_cast<uint16_t>(data.size()));
        OWRITE(data.data(), 16384);
        OWRITE(data.data(), 0);
        SK_IOW(RUN.OFCB, SK_IO_POP, nullptr, nullptr);
        CLOSE_FILES();
        SK_COMMIT();
        return 0;
    });
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(JOB_WRITES, (std::vector<uint16_t>{16384, 16384, 100, 16384, 0}));
    BYTES data = COUNTING(2 * 16384 + 100);
    BYTES expected = CAT(data, BYTES(data.begin(), data.begin() + 16384));
    EXPECT_TRUE(s.READ("out.bin") == expected);
}

TEST(SharedOutput, ReverseBitOrder) {
    EXPECT_EQ(REV(0x01), 0x80);
    EXPECT_EQ(REV(0xC0), 0x03);
    EXPECT_EQ(REV(0x12), 0x48);
    for (unsigned v = 0; v < 256; ++v) {
        uint8_t r = REV(static_cast<uint8_t>(v));
        for (unsigned bit = 0; bit < 8; ++bit) EXPECT_EQ((r >> (7 - bit)) & 1, (v >> bit) & 1) << v;
    }
}

}  // namespace
