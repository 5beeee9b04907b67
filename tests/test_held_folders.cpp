// Outputs in the folders a run opened.  Every temporary is made, put in
// place and removed relative to its folder held open from the temporary's
// creation on, so that a link on the path switched to another folder while
// the run goes on changes nothing of where the run writes or what it
// removes.  A run of two outputs (the linker's picture and header) puts both
// in place or neither.
#include "driver/long_options.h"
#include "support/host/host.h"
#include "tests/formats.h"
#include "tests/inprocess.h"
#include "tests/testkit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The link LINK made to lead to TARGET in one step, as
// `ln -sfn TARGET LINK.new && mv -T LINK.new LINK` does.
void SWITCH(const SCRATCH& s, const std::string& link, const std::string& target) {
    const std::string fresh = s.PATH(link + ".new");
    ASSERT_EQ(::symlink(target.c_str(), fresh.c_str()), 0);
    ASSERT_EQ(std::rename(fresh.c_str(), s.PATH(link).c_str()), 0);
}

std::vector<std::string> NAMES_IN(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A list of COUNT pictures and the pictures, in DIR.
void PUT_PICTURES(const SCRATCH& s, const std::string& dir, int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        const std::string name = "p" + std::to_string(i);
        list += name + "\r\n";
        s.WRITE(dir + "/" + name + ".pic", PIC_FILE(16, 1, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}));
    }
    s.WRITE_TEXT(dir + "/list.plk", list);
}

}  // namespace

// -L of 2,000 pictures through a folder link that another program switches
// to another folder holding the same pictures, at moments from the first
// picture read to the outputs' put in place: the outputs go to the folder
// the run opened them in, whole, and the other folder keeps its files alone.
TEST(HeldFolders, ALinkerWritesWhereItOpenedItsOutputs) {
    const int pictures = 2000;
    struct MOMENT {
        HOST_FAULT_KIND KIND;
        uint32_t CALL;
        const char* WHAT;
    };
    const MOMENT moments[] = {
        {HOST_FAULT_OPEN, 100, "at the first pictures"},
        {HOST_FAULT_OPEN, 1000, "half way"},
        {HOST_FAULT_RENAME, 1, "at the outputs' put in place"},
        {HOST_FAULT_RENAME, 2, "between the outputs' put in place"},
    };
    for (const MOMENT& m : moments) {
        SCOPED_TRACE(m.WHAT);
        SCRATCH s;
        s.MKDIR("a");
        s.MKDIR("b");
        PUT_PICTURES(s, "a", pictures);
        PUT_PICTURES(s, "b", pictures);
        ASSERT_EQ(::symlink("a", s.PATH("sub").c_str()), 0);
        const std::vector<std::string> b_before = NAMES_IN(s.PATH("b"));
        bool switched = false;
        HOST_FAULT_HOOK(m.KIND, m.CALL, [&] {
            SWITCH(s, "sub", "b");
            switched = true;
        });
        RUN_RESULT r = RUN_INPROCESS(s.DIR, {"-S", "-L", "sub/list"});
        HOST_FAULT_HOOK(m.KIND, 0, nullptr);
        EXPECT_TRUE(switched);
        EXPECT_EQ(r.STATUS, 0) << r.STDOUT;
        EXPECT_EQ(NAMES_IN(s.PATH("b")), b_before);
        std::vector<std::string> a_after = NAMES_IN(s.PATH("a"));
        EXPECT_EQ(a_after.size(), static_cast<size_t>(pictures) + 3) << "list.pic and list.ph, and nothing else";
        EXPECT_TRUE(s.EXISTS("a/list.pic"));
        EXPECT_TRUE(s.EXISTS("a/list.ph"));
        EXPECT_EQ(s.READ("a/list.pic").size(), 6u + 2u + 12u * pictures + 2u * pictures);
    }
}

// --split into a folder link switched meanwhile: every piece in the folder
// the split began in, or none where it failed; the other folder untouched;
// no temporary left in either.
TEST(HeldFolders, ASplitWritesWhereItBegan) {
    std::vector<BITMAP> bitmaps;
    for (int i = 0; i < 300; ++i) bitmaps.push_back(BITMAP_OF(16, 1, {static_cast<uint8_t>(i), 1}));
    const BYTES linked = LINKED_FILE(bitmaps);
    for (HOST_FAULT_KIND kind : {HOST_FAULT_OPEN, HOST_FAULT_RENAME}) {
        for (uint32_t call : {5u, 150u, 300u}) {
            SCOPED_TRACE(std::string(kind == HOST_FAULT_OPEN ? "open " : "rename ") + std::to_string(call));
            SCRATCH s;
            s.MKDIR("a");
            s.MKDIR("b");
            s.WRITE("b/mine.txt", {'m'});
            s.WRITE("icons.pic", linked);
            ASSERT_EQ(::symlink("a", s.PATH("out").c_str()), 0);
            RUN_RESULT r = RUN_IN_CHILD([&] {
                if (::chdir(s.DIR.c_str()) != 0) ::_exit(126);
                HOST_FAULT_HOOK(kind, call, [&] { SWITCH(s, "out", "b"); });
                char* argv[] = {const_cast<char*>("picvert"), const_cast<char*>("--split"),
                                const_cast<char*>("icons.pic"), const_cast<char*>("out"), nullptr};
                ::_exit(run_long_option(4, argv));
            });
            EXPECT_EQ(r.STATUS, 0);
            EXPECT_EQ(NAMES_IN(s.PATH("b")), std::vector<std::string>{"mine.txt"});
            const std::vector<std::string> a = NAMES_IN(s.PATH("a"));
            EXPECT_EQ(a.size(), bitmaps.size() + 1) << "every piece and the list";
            for (const std::string& name : a) EXPECT_NE(name.rfind(".picvert-", 0), 0u) << name;
        }
    }
}

// The header file that cannot take its name: the picture that took its
// name first gives it back, both as they were (new ones absent, earlier ones
// kept byte for byte), and the message names the header.
TEST(HeldFolders, ALinkerPutsBothOutputsInPlaceOrNeither) {
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over earlier outputs" : "new outputs");
        SCRATCH s;
        PUT_PICTURES(s, ".", 3);
        if (earlier) {
            s.WRITE_TEXT("list.pic", "old picture");
            s.WRITE_TEXT("list.ph", "old header");
        }
        HOST_FAULT_ARM(HOST_FAULT_RENAME, 2, EXDEV);  // the header's exchange or rename
        RUN_RESULT r = RUN_INPROCESS(s.DIR, {"-L", "LIST"});
        const std::string at = HOST_FAULT_PATH();
        HOST_FAULT_DISARM();
        EXPECT_EQ(at, "list.ph");
        EXPECT_EQ(r.STATUS, 215);
        EXPECT_EQ(r.STDOUT, CRLF_LINES({"Linking " + DOS_NAME(s, "LIST.PIC"), "Error -41 writing header file"}));
        EXPECT_EQ(s.EXISTS("list.pic"), earlier);
        EXPECT_EQ(s.EXISTS("list.ph"), earlier);
        if (earlier) {
            EXPECT_EQ(s.READ_TEXT("list.pic"), "old picture");
            EXPECT_EQ(s.READ_TEXT("list.ph"), "old header");
        }
        for (const std::string& name : s.LIST()) EXPECT_NE(name.rfind(".picvert-", 0), 0u) << name;
    }
}

// A directory another program puts where the header was, while the run goes
// on: the exchange takes it, so every name is given back, and the picture
// and the directory stay as they were.
TEST(HeldFolders, ADirectoryPutInTheHeadersPlaceGivesEveryNameBack) {
    SCRATCH s;
    PUT_PICTURES(s, ".", 3);
    s.WRITE_TEXT("list.pic", "old picture");
    s.WRITE_TEXT("list.ph", "old header");
    HOST_FAULT_HOOK(HOST_FAULT_RENAME, 1, [&] {
        fs::remove(s.PATH("list.ph"));
        fs::create_directory(s.PATH("list.ph"));
    });
    RUN_RESULT r = RUN_INPROCESS(s.DIR, {"-L", "LIST"});
    HOST_FAULT_HOOK(HOST_FAULT_RENAME, 0, nullptr);
    EXPECT_NE(r.STATUS, 0);
    EXPECT_NE(r.STDOUT.find("writing header file"), std::string::npos) << r.STDOUT;
    EXPECT_EQ(s.READ_TEXT("list.pic"), "old picture");
    EXPECT_TRUE(fs::is_directory(s.PATH("list.ph")));
    for (const std::string& name : s.LIST()) EXPECT_NE(name.rfind(".picvert-", 0), 0u) << name;
}
