// The directory listings the host layer keeps for a run: a directory is
// read once while it stands, whatever is looked up in it; a change that
// another program makes between two look-ups, or in the middle of one of the
// run's own changes, is seen by the next look-up; the run's own changes are
// answered as a fresh read would answer them; and a listing read while the
// directory's stamps could still be given to a later change is read again.
#include "tests/file_layer_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class SkListings : public FILE_LAYER_TEST {
  protected:
    static void MAKE(const std::string& path) {
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
    }

    std::string MAPPED(const std::string& name) const {
        std::string path;
        EXPECT_EQ(HOST_MAP(name.c_str(), path), 0) << name;
        return path;
    }

    uint32_t READS_OF(const std::string& dir) const {
        auto it = HOST_CALL_COUNT.DIR_READS_OF.find(dir);
        return it == HOST_CALL_COUNT.DIR_READS_OF.end() ? 0 : it->second;
    }
};

// ---- one read while the directory stands ------------------------------------

TEST_F(SkListings, ADirectoryIsReadOnceWhateverIsLookedUpInIt) {
    // Lower-case names are found only by reading the directory, and so is
    // every name that does not exist; exact names are answered from the
    // listing as well.
    for (int i = 0; i < 300; ++i) S.WRITE_TEXT("p" + std::to_string(i) + ".pic", "x");
    S.WRITE_TEXT("EXACT.PIC", "x");
    S.WRITE_TEXT("Mixed.Pic", "x");
    SETTLE_DIR(S.DIR);
    HOST_CALL_COUNT = {};
    uint32_t maps = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 300; i += 7, ++maps)
            EXPECT_EQ(MAPPED("C:P" + std::to_string(i) + ".PIC"), "p" + std::to_string(i) + ".pic");
        EXPECT_EQ(MAPPED("C:EXACT.PIC"), "EXACT.PIC");
        EXPECT_EQ(MAPPED("C:MIXED.PIC"), "Mixed.Pic");
        EXPECT_EQ(MAPPED("C:ABSENT.PIC"), "absent.pic");
        maps += 3;
    }
    EXPECT_EQ(HOST_CALL_COUNT.DIR_READS, 1u);
    EXPECT_EQ(READS_OF("."), 1u);
    // One stat of the directory per look-up, and one when it was read (to
    // tell whether its entries can be reached).
    EXPECT_EQ(HOST_CALL_COUNT.STATS, maps + 1);
}

TEST_F(SkListings, EachDirectoryOfAPathIsReadOnce) {
    S.MKDIR("Pics");
    S.MKDIR("Pics/Sub");
    for (const char* name : {"Pics/Sub/a.pic", "Pics/Sub/b.pic", "Pics/c.pic"}) S.WRITE_TEXT(name, "x");
    SETTLE_DIR(S.PATH("Pics/Sub"));
    SETTLE_DIR(S.PATH("Pics"));
    SETTLE_DIR(S.DIR);
    HOST_CALL_COUNT = {};
    for (int round = 0; round < 4; ++round) {
        EXPECT_EQ(MAPPED("C:PICS\\SUB\\A.PIC"), "Pics/Sub/a.pic");
        EXPECT_EQ(MAPPED("C:PICS\\SUB\\B.PIC"), "Pics/Sub/b.pic");
        EXPECT_EQ(MAPPED("C:PICS\\C.PIC"), "Pics/c.pic");
        EXPECT_EQ(MAPPED("C:PICS\\NEW.PIC"), "Pics/new.pic");
    }
    EXPECT_EQ(HOST_CALL_COUNT.DIR_READS, 3u);
    for (const char* dir : {".", "Pics", "Pics/Sub"}) EXPECT_EQ(READS_OF(dir), 1u) << dir;
}

// ---- changes by another program -----------------------------------------------

TEST_F(SkListings, AnotherProgramsChangeIsSeenByTheNextLookUp) {
    struct CASE {
        const char* NAME;
        std::vector<const char*> BEFORE;              // files in the directory
        std::function<void(const std::string&)> ACT;  // what another program does there
        const char* LOOKED_UP;                        // the DOS name then looked up
        const char* EXPECTED;                         // its host name
    };
    const CASE cases[] = {
        {"an exact name made", {"a.pic"}, [](const std::string& d) { MAKE(d + "/NEW.PIC"); }, "NEW.PIC", "NEW.PIC"},
        {"a lower-case name made", {"a.pic"}, [](const std::string& d) { MAKE(d + "/new.pic"); }, "NEW.PIC", "new.pic"},
        {"an exact name beside a case-blind match",
         {"b.pic"},
         [](const std::string& d) { MAKE(d + "/B.PIC"); },
         "B.PIC",
         "B.PIC"},
        {"an earlier match in byte order",
         {"b.pic"},
         [](const std::string& d) { MAKE(d + "/B.pic"); },
         "B.PIC",
         "B.pic"},
        {"the match removed",
         {"a.pic"},
         [](const std::string& d) { ::unlink((d + "/a.pic").c_str()); },
         "A.PIC",
         "a.pic"},
        {"the first of two matches removed",
         {"B.pic", "b.pic"},
         [](const std::string& d) { ::unlink((d + "/B.pic").c_str()); },
         "B.PIC",
         "b.pic"},
        {"a match renamed",
         {"a.pic"},
         [](const std::string& d) { ::rename((d + "/a.pic").c_str(), (d + "/Moved.pic").c_str()); },
         "MOVED.PIC",
         "Moved.pic"},
        {"the directory replaced",
         {"a.pic"},
         [](const std::string& d) {
             fs::rename(d, d + "-old");
             fs::create_directory(d);
             MAKE(d + "/A.Pic");
         },
         "A.PIC",
         "A.Pic"},
    };
    int n = 0;
    for (bool coarse : {false, true})
        for (const CASE& c : cases) {
            SCOPED_TRACE(std::string(c.NAME) + (coarse ? ", stamps of the clock's tick" : ""));
            HOST_SET_TEST_COARSE_STAMPS(coarse);
            HOST_FILES_RESET();
            std::string sub = "case" + std::to_string(n++);
            S.MKDIR(sub);
            for (const char* f : c.BEFORE) S.WRITE_TEXT(sub + "/" + f, "x");
            std::string dir = S.PATH(sub);
            // Once with the listing relied on, once with it read just after a
            // change of the directory.
            for (bool settled : {true, false}) {
                if (settled) SETTLE_DIR(dir);
                std::string dos = "C:" + std::string(sub) + "\\";
                MAPPED(dos + "OTHER.PIC");  // the listing is read
                c.ACT(dir);
                EXPECT_EQ(MAPPED(dos + c.LOOKED_UP), sub + "/" + c.EXPECTED) << (settled ? "settled" : "just changed");
                fs::remove_all(dir);
                fs::remove_all(dir + "-old");
                S.MKDIR(sub);
                for (const char* f : c.BEFORE) S.WRITE_TEXT(sub + "/" + f, "x");
            }
        }
}

// The run's own change of a directory and a change by another program in
// the middle of it (before the system call that makes the run's change, at
// any look-up the call makes): the next look-up finds the other program's
// name too.
TEST_F(SkListings, AChangeInTheMiddleOfTheRunsOwnChangeIsSeen) {
    struct CASE {
        const char* NAME;
        HOST_FAULT_KIND KIND;             // the calls the other program acts before
        std::function<int16_t()> CHANGE;  // the run's change
    };
    const CASE cases[] = {
        {"a file made", HOST_FAULT_OPEN,
         [this] {
             HANDLE h = OPEN("MADE.PIC", SK_MODE_BINARY_WRITE);
             int16_t r = SK_CLOSE(h);
             return r < 0 ? r : SK_COMMIT();
         }},
        {"a file deleted", HOST_FAULT_DELETE, [] { return SK_DELETE("OLD.PIC"); }},
        {"a file renamed", HOST_FAULT_RENAME, [] { return SK_RENAME("OLD.PIC", "RENAMED.PIC"); }},
    };
    for (bool coarse : {false, true})
        for (const CASE& c : cases) {
            SCOPED_TRACE(std::string(c.NAME) + (coarse ? ", stamps of the clock's tick" : ""));
            HOST_SET_TEST_COARSE_STAMPS(coarse);
            HOST_FILES_RESET();
            for (HOST_FAULT_KIND kind : {c.KIND, HOST_FAULT_LOOKUP}) {
                for (uint32_t call = 1;; ++call) {
                    for (const std::string& name : S.LIST()) fs::remove_all(S.PATH(name));
                    S.WRITE_TEXT("old.pic", "x");
                    SETTLE_DIR(S.DIR);
                    EXPECT_EQ(MAPPED("C:OTHER.PIC"), "other.pic");  // the listing is read
                    HOST_FAULT_DISARM();
                    bool acted = false;
                    HOST_FAULT_HOOK(kind, call, [&] {
                        MAKE(S.PATH("Other.pic"));
                        acted = true;
                    });
                    EXPECT_EQ(c.CHANGE(), 0);
                    uint32_t calls = HOST_FAULT_CALLS(kind);
                    HOST_FAULT_HOOK(kind, 0, nullptr);
                    if (!acted) {
                        // Every call of the change was tried.
                        EXPECT_GT(call, 1u);
                        break;
                    }
                    EXPECT_LE(call, calls);
                    EXPECT_EQ(MAPPED("C:OTHER.PIC"), "Other.pic") << "before call " << call;
                }
            }
        }
}

// ---- the run's own changes ------------------------------------------------------

TEST_F(SkListings, TheRunsOwnChangesAreAnsweredAsAFreshReadWould) {
    S.WRITE_TEXT("in.pic", "x");
    S.WRITE_TEXT("b.pic", "x");
    SETTLE_DIR(S.DIR);
    EXPECT_EQ(MAPPED("C:IN.PIC"), "in.pic");
    HANDLE h = OPEN("OUT.PIC", SK_MODE_BINARY_WRITE);
    ASSERT_EQ(SK_CLOSE(h), 0);
    ASSERT_EQ(SK_COMMIT(), 0);
    EXPECT_EQ(MAPPED("C:OUT.PIC"), "out.pic");
    EXPECT_EQ(MAPPED("C:Out.Pic"), "out.pic");
    ASSERT_EQ(SK_RENAME("OUT.PIC", "B.PIC"), SK_ERR_EXISTS);  // b.pic is there
    ASSERT_EQ(SK_RENAME("OUT.PIC", "C.PIC"), 0);
    EXPECT_EQ(MAPPED("C:OUT.PIC"), "out.pic");
    EXPECT_EQ(MAPPED("C:C.PIC"), "c.pic");
    ASSERT_EQ(SK_DELETE("IN.PIC"), 0);
    EXPECT_EQ(SK_DELETE("IN.PIC"), SK_ERR_NOTFOUND);
    SK_FINFO_REC info{};
    EXPECT_EQ(SK_FINFO("C.PIC", &info), 0);
    EXPECT_EQ(S.LIST(), (std::vector<std::string>{"b.pic", "c.pic"}));
    // A directory made and removed by another program, a directory removed by
    // the run.
    S.MKDIR("sub");
    EXPECT_EQ(SK_DELETE("SUB"), 0);
    EXPECT_EQ(SK_FINFO("SUB", &info), SK_ERR_NOTFOUND);
}

// A listing read while its directory's stamps could still be given to a
// later change serves only the look-up that read it.  A stamp ahead of every
// clock stands for one that is not settled, whatever the file system's
// granularity.
TEST_F(SkListings, AListingReadBeforeItsStampsSettledIsReadAgain) {
    HOST_SET_TEST_COARSE_STAMPS(true);
    S.WRITE_TEXT("a.pic", "x");
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec ahead[2] = {{now.tv_sec + 3600, 0}, {now.tv_sec + 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, S.DIR.c_str(), ahead, 0), 0);
    HOST_CALL_COUNT = {};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MAPPED("C:A.PIC"), "a.pic");
    EXPECT_EQ(READS_OF("."), 3u);

    // Back in the past, and settled: read once more, then kept.
    timespec past[2] = {{now.tv_sec - 3600, 0}, {now.tv_sec - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, S.DIR.c_str(), past, 0), 0);
    SETTLE_DIR(S.DIR);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MAPPED("C:A.PIC"), "a.pic");
    EXPECT_EQ(READS_OF("."), 4u);
    HOST_SET_TEST_COARSE_STAMPS(false);
}

// Whichever look-up of a mapping fails, the existing file is still found
// under its own name: the listing's one look-up of an entry, which tells
// whether its entries can be reached, failing alone does not hide them.
TEST_F(SkListings, AnyOneFailedLookUpStillFindsTheFile) {
    S.WRITE_TEXT("a.pic", "x");
    for (uint32_t call = 1;; ++call) {
        SCOPED_TRACE(call);
        HOST_FILES_RESET();
        HOST_FAULT_ARM(HOST_FAULT_LOOKUP, call, EACCES);
        const std::string path = MAPPED("C:A.PIC");
        const bool fired = HOST_FAULT_FIRED();
        HOST_FAULT_DISARM();
        EXPECT_EQ(path, "a.pic");
        if (!fired) break;
        ASSERT_LT(call, 20u);
    }
}

TEST_F(SkListings, ADirectoryThatCannotBeSearchedFindsNothingInIt) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind this user";
    S.MKDIR("shut");
    S.WRITE_TEXT("shut/a.pic", "x");
    ASSERT_EQ(::chmod(S.PATH("shut").c_str(), 0644), 0);
    // Its entries can be listed but not reached: nothing is found, and the
    // name stays as typed, as a look-up of the entry itself tells.
    EXPECT_EQ(MAPPED("C:SHUT\\A.PIC"), "shut/A.PIC");
    SK_FINFO_REC info{};
    EXPECT_EQ(SK_FINFO("SHUT\\A.PIC", &info), SK_ERR_ACCESS);
    ASSERT_EQ(::chmod(S.PATH("shut").c_str(), 0755), 0);
    EXPECT_EQ(MAPPED("C:SHUT\\A.PIC"), "shut/a.pic");
}

}  // namespace
