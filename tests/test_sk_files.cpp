// The file layer on real files: open kinds and groups, binary reads, writes
// and seeks, delete and rename, the host's names and error numbers, handles
// that were closed, and how many host calls the work costs.
#include "tests/file_layer_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The file layer's fixture, with what these tests ask of the scratch directory.
class SkFiles : public FILE_LAYER_TEST {
  protected:
    // The scratch directory's DOS form as the parser folds it: \TMP\PICVERT-TEST-AB12CD\ .
    std::string DOS_DIR() const {
        std::string dos;
        for (char c : S.DIR) dos += c == '/' ? '\\' : static_cast<char>(SK_TOFOLD(static_cast<uint8_t>(c)));
        return dos + "\\";
    }

    // The one output temporary (".picvert-XXXXXX") in the scratch directory.
    std::string TEMPORARY() const {
        std::string found;
        for (const std::string& name : S.LIST()) {
            if (name.rfind(".picvert-", 0) != 0) continue;
            EXPECT_EQ(found, "") << "two temporaries";
            found = name;
        }
        EXPECT_NE(found, "") << "no temporary";
        return found;
    }

    mode_t MODE_OF(const std::string& name) const {
        struct stat st {};
        EXPECT_EQ(::stat(S.PATH(name).c_str(), &st), 0) << name;
        return st.st_mode & 07777;
    }
};

BYTES COUNTING(size_t n) {
    BYTES b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

// ---- binary reads ------------------------------------------------------------

TEST_F(SkFiles, BinaryReadSizesAndTheEnd) {
    S.WRITE("TEN.BIN", COUNTING(10));
    S.WRITE("EMPTY.BIN", {});
    S.WRITE("BIG.BIN", COUNTING(20000));
    uint8_t buf[16385];

    HANDLE h = OPEN("TEN.BIN", SK_MODE_BINARY_READ);
    EXPECT_EQ(SK_READ(h, buf, 0), 0);     // count 0 at position 0
    EXPECT_EQ(SK_READ(h, buf, 512), 10);  // short read near the end
    EXPECT_EQ(BYTES(buf, buf + 10), COUNTING(10));
    EXPECT_EQ(SK_READ(h, buf, 512), SK_ERR_EOF);
    EXPECT_EQ(SK_READ(h, buf, 0), SK_ERR_EOF);  // at the end, whatever the count
    EXPECT_EQ(SK_CLOSE(h), 0);

    h = OPEN("EMPTY.BIN", SK_OPEN_EXISTING);
    EXPECT_EQ(SK_READ(h, buf, 512), SK_ERR_EOF);
    EXPECT_EQ(SK_CLOSE(h), 0);

    h = OPEN("BIG.BIN", SK_MODE_BINARY_READ);
    EXPECT_EQ(SK_READ(h, buf, 16385), SK_ERR_ARGUMENT);
    EXPECT_EQ(SK_READ(h, buf, 16384), 16384);  // the refused read moved nothing
    BYTES big = COUNTING(20000);
    EXPECT_EQ(BYTES(buf, buf + 16384), BYTES(big.begin(), big.begin() + 16384));
    EXPECT_EQ(SK_READ(h, buf, 16384), 20000 - 16384);
    EXPECT_EQ(SK_CLOSE(h), 0);
}

TEST_F(SkFiles, SeekModesClampAndReport) {
    S.WRITE("TEN.BIN", COUNTING(10));
    HANDLE h = OPEN("TEN.BIN", SK_MODE_BINARY_READ);
    uint8_t buf[16];
    ASSERT_EQ(SK_READ(h, buf, 4), 4);
    struct ROW {
        uint16_t MODE;
        int32_t IN;
        int16_t RESULT;
        int32_t OUT;
    };
    const ROW rows[] = {
        {SK_SEEK_FROM_HERE, 0, 0, 4},    // reports the position, stays
        {SK_SEEK_ABSOLUTE, 100, 0, 10},  // past the end: the end, which is the length
        {SK_SEEK_FROM_END, 0, 0, 10},    // the length
        {SK_SEEK_ABSOLUTE, -5, 0, 0},    // below 0: 0
        {SK_SEEK_FROM_END, -3, 0, 7},   {SK_SEEK_FROM_HERE, 2, 0, 9},   {SK_SEEK_FROM_HERE, -100, 0, 0},
        {SK_SEEK_ABSOLUTE, 6, 0, 6},    {4, 1, SK_ERR_NOTSUPPORTED, 1}, {0, 1, SK_ERR_NOTSUPPORTED, 1},
    };
    for (const ROW& row : rows) {
        int32_t position = row.IN;
        EXPECT_EQ(SK_SEEK(h, row.MODE, &position), row.RESULT) << "mode " << row.MODE << " with " << row.IN;
        EXPECT_EQ(position, row.OUT) << "mode " << row.MODE << " with " << row.IN;
    }
    // The refused seeks left the position at 6.
    ASSERT_EQ(SK_READ(h, buf, 16), 4);
    EXPECT_EQ(buf[0], COUNTING(10)[6]);
    EXPECT_EQ(SK_CLOSE(h), 0);
}

// ---- writes ------------------------------------------------------------------------

TEST_F(SkFiles, WritesNeedWriteAccess) {
    S.WRITE("IN.BIN", COUNTING(10));
    HANDLE in = OPEN("IN.BIN", SK_MODE_BINARY_READ);
    EXPECT_EQ(SK_WRITE(in, "x", 1), SK_ERR_READONLY);
    EXPECT_EQ(SK_FLUSH(in), SK_ERR_READONLY);
    EXPECT_EQ(SK_CLOSE(in), 0);
    EXPECT_EQ(S.READ("IN.BIN"), COUNTING(10));

    HANDLE out = OPEN("OUT.BIN", SK_MODE_BINARY_WRITE);
    EXPECT_EQ(SK_WRITE(out, "abc", 3), 0);  // 0, not the count
    EXPECT_EQ(SK_WRITE(out, "zzz", 0), 0);  // nothing written
    EXPECT_EQ(SK_WRITE(out, "de", 2), 0);
    int32_t position = 0;
    EXPECT_EQ(SK_SEEK(out, SK_SEEK_FROM_END, &position), 0);
    EXPECT_EQ(position, 5);
    EXPECT_EQ(SK_FLUSH(out), 0);
    EXPECT_EQ(S.READ_TEXT(TEMPORARY()), "abcde");  // flushed, still open
    EXPECT_EQ(SK_CLOSE(out), 0);
    EXPECT_EQ(SK_COMMIT(), 0);
    EXPECT_EQ(S.READ_TEXT("out.bin"), "abcde");
}

TEST_F(SkFiles, OpenKinds) {
    S.WRITE("OLD.BIN", COUNTING(10));
    HANDLE h = 0;
    SK_SPEC name;

    std::strcpy(name, "MISSING.BIN");
    EXPECT_EQ(SK_OPEN(&h, name, SK_MODE_BINARY_READ), SK_ERR_NOTFOUND);
    EXPECT_EQ(h, 0u);  // a failed open leaves the handle as it was
    EXPECT_EQ(SK_OSERR, ENOENT);

    std::strcpy(name, "OLD.BIN");
    EXPECT_EQ(SK_OPEN(&h, name, SK_OPEN_WRITE | SK_OPEN_NEW), SK_ERR_EXISTS);  // kind 1 on an existing name
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(S.READ("OLD.BIN"), COUNTING(10));
    EXPECT_EQ(SK_OPEN(&h, name, 5), SK_ERR_NOTSUPPORTED);
    EXPECT_EQ(SK_OPEN(&h, name, 15), SK_ERR_NOTSUPPORTED);
    EXPECT_EQ(SK_OPEN(&h, name, 0x8000), SK_ERR_BADDEVICE);
    EXPECT_EQ(SK_OPEN(&h, name, 0x40), SK_ERR_NODRIVER);
    for (uint16_t listing : {0x30, 0x50, 0x60}) EXPECT_LT(SK_OPEN(&h, name, listing), 0) << listing;
    EXPECT_EQ(h, 0u);

    // Kind 3: at the end, so writes append.
    h = OPEN("OLD.BIN", SK_OPEN_WRITE | SK_OPEN_AT_END);
    int32_t position = 0;
    EXPECT_EQ(SK_SEEK(h, SK_SEEK_FROM_HERE, &position), 0);
    EXPECT_EQ(position, 10);
    EXPECT_EQ(SK_WRITE(h, "Z", 1), 0);
    EXPECT_EQ(SK_CLOSE(h), 0);
    EXPECT_EQ(S.READ("OLD.BIN").size(), 11u);

    // Kind 2 replaces the file once committed; kind 1 creates a new name, in
    // lower case.
    h = OPEN("OLD.BIN", SK_MODE_BINARY_WRITE);
    EXPECT_EQ(SK_CLOSE(h), 0);
    EXPECT_EQ(S.READ("OLD.BIN").size(), 11u);
    EXPECT_EQ(SK_COMMIT(), 0);
    EXPECT_TRUE(S.READ("OLD.BIN").empty());
    h = OPEN("NEW.BIN", SK_OPEN_WRITE | SK_OPEN_NEW);
    EXPECT_EQ(SK_WRITE(h, "n", 1), 0);
    EXPECT_EQ(SK_CLOSE(h), 0);
    EXPECT_EQ(S.READ_TEXT("new.bin"), "n");
}

TEST_F(SkFiles, UniqueNameSkipsTakenNames) {
    S.WRITE("ftmptmpa.tmp", {'a'});
    SK_SPEC name;
    std::strcpy(name, "ANY.PIC");
    HANDLE h = 0;
    ASSERT_EQ(SK_OPEN(&h, name, SK_OPEN_UNIQUE), 0);
    std::string written = name;
    EXPECT_EQ(written.substr(0, 5), "LOC::");
    EXPECT_EQ(written.substr(written.size() - 13), "\\ftmptmpb.tmp");
    EXPECT_EQ(SK_WRITE(h, "b", 1), 0);  // write access comes with the unique name
    EXPECT_EQ(SK_CLOSE(h), 0);
    EXPECT_EQ(S.LIST(), (std::vector<std::string>{"ftmptmpa.tmp", "ftmptmpb.tmp"}));
    EXPECT_EQ(S.READ_TEXT("ftmptmpa.tmp"), "a");
    EXPECT_EQ(S.READ_TEXT("ftmptmpb.tmp"), "b");

    // With every letter taken: -1, and the name as it was.
    for (char c = 'c'; c <= 'z'; ++c) S.WRITE(std::string("ftmptmp") + c + ".tmp", {});
    std::strcpy(name, "ANY.PIC");
    EXPECT_EQ(SK_OPEN(&h, name, SK_OPEN_UNIQUE), SK_ERR_GENERAL);
    EXPECT_STREQ(name, "ANY.PIC");
    EXPECT_EQ(S.LIST().size(), 26u);
}

// ---- delete and rename -------------------------------------------------------------

TEST_F(SkFiles, DeleteFilesAndEmptyDirectories) {
    S.WRITE("GONE.PIC", {1});
    S.MKDIR("EMPTY");
    S.MKDIR("FULL");
    S.WRITE("FULL/X", {1});
    EXPECT_EQ(SK_DELETE("MISSING.PIC"), SK_ERR_NOTFOUND);
    EXPECT_EQ(SK_DELETE("NODIR\\X.PIC"), SK_ERR_BADPATH);
    EXPECT_EQ(SK_DELETE("GONE.PIC"), 0);
    EXPECT_EQ(SK_DELETE("EMPTY"), 0);
    EXPECT_EQ(SK_DELETE("FULL"), SK_ERR_EXISTS);  // a directory that is not empty
    EXPECT_EQ(S.LIST(), (std::vector<std::string>{"FULL"}));

    // An empty name component names nothing: the directory stays.
    std::string dir_only = "LOC::C:" + DOS_DIR() + "FULL\\";
    EXPECT_EQ(SK_DELETE(dir_only.c_str()), SK_ERR_NOTFOUND);
    EXPECT_EQ(SK_DELETE(""), SK_ERR_NOTFOUND);
    EXPECT_TRUE(S.EXISTS("FULL/X"));
    EXPECT_EQ(S.LIST(), (std::vector<std::string>{"FULL"}));
}

TEST_F(SkFiles, RenameNeverReplaces) {
    S.WRITE("A.PIC", {'a'});
    S.WRITE("B.PIC", {'b'});
    EXPECT_EQ(SK_RENAME("A.PIC", "B.PIC"), SK_ERR_EXISTS);
    EXPECT_EQ(S.READ_TEXT("A.PIC"), "a");
    EXPECT_EQ(S.READ_TEXT("B.PIC"), "b");
    EXPECT_EQ(SK_RENAME("MISSING.PIC", "C.PIC"), SK_ERR_NOTFOUND);
    EXPECT_EQ(SK_RENAME("A.PIC", "C.PIC"), 0);
    EXPECT_EQ(S.LIST(), (std::vector<std::string>{"B.PIC", "c.pic"}));
    EXPECT_EQ(SK_RENAME("C.PIC", "D:C.PIC"), SK_ERR_BADDEVICE);    // no other drive names a place
    EXPECT_EQ(SK_RENAME("C.PIC", "NODIR\\C.PIC"), SK_ERR_EXISTS);  // only -33 lets a rename go on

    // The host's rename refuses too, for a name that appeared after the look-up.
    EXPECT_EQ(HOST_RENAME("C:C.PIC", "C:B.PIC"), SK_ERR_EXISTS);
    EXPECT_EQ(S.READ_TEXT("B.PIC"), "b");
    EXPECT_EQ(S.READ_TEXT("c.pic"), "a");
}

// ---- handles and the request machinery --------------------------------------------

TEST_F(SkFiles, NullHandleCloses) { EXPECT_EQ(SK_CLOSE(0), 0); }

TEST_F(SkFiles, RequestOnAClosedHandlePanics) {
    S.WRITE("X.BIN", COUNTING(10));
    RUN_RESULT r = RUN_IN_CHILD([] {
        SK_SPEC name = "X.BIN";
        HANDLE h = 0;
        if (SK_OPEN(&h, name, SK_OPEN_EXISTING) != 0) return;
        SK_CLOSE(h);
        // The slot is taken again by another file: the old handle still fails.
        HANDLE other = 0;
        if (SK_OPEN(&other, name, SK_OPEN_EXISTING) != 0) return;
        char buf[4];
        SK_READ(h, buf, 4);
    });
    EXPECT_EQ(r.STATUS, 1);
    EXPECT_EQ(r.STDOUT, "\r\nSKLIB UNRECOVERABLE ERROR 21 28");

    r = RUN_IN_CHILD([] {
        SK_SPEC name = "X.BIN";
        HANDLE h = 0;
        if (SK_OPEN(&h, name, SK_OPEN_EXISTING) != 0) return;
        SK_IOW(h, 0, nullptr, nullptr);
    });
    EXPECT_EQ(r.STATUS, 1);
    EXPECT_EQ(r.STDOUT, "\r\nSKLIB UNRECOVERABLE ERROR 21 29");
}

// A layer that notes the codes it sees and passes every request down.
uint16_t SEEN[16];
size_t SEEN_COUNT = 0;
void NOTING_HANDLER(SK_IOOBJ* self, SK_IOREQ* request) {
    if (SEEN_COUNT < 16) SEEN[SEEN_COUNT++] = request->CODE;
    SK_IOOBJ* below = self->LINK;
    below->HANDLER(below, request);
}

TEST_F(SkFiles, LayersPushAndPop) {
    S.WRITE("X.BIN", COUNTING(10));
    HANDLE h = OPEN("X.BIN", SK_OPEN_EXISTING);
    SK_IOOBJ* layer = nullptr;
    ASSERT_EQ(SK_IOALLOC(&layer, sizeof(SK_IOOBJ), NOTING_HANDLER), 0);
    EXPECT_EQ(layer->LINK, layer);
    SEEN_COUNT = 0;
    EXPECT_EQ(SK_IOW(h, SK_IO_PUSH, layer, nullptr), 0);
    uint8_t buf[4];
    EXPECT_EQ(SK_READ(h, buf, 4), 4);
    EXPECT_EQ(SK_IOW(h, SK_IO_NOP, nullptr, nullptr), 0);
    EXPECT_EQ(SK_IOW(h, 7, nullptr, nullptr), SK_ERR_NOTSUPPORTED);
    EXPECT_EQ(SK_IOW(h, SK_IO_POP, nullptr, nullptr), 0);
    EXPECT_EQ(SK_READ(h, buf, 4), 4);  // no longer through the layer
    // The push went to the file below, the pop through the layer on top.
    EXPECT_EQ(std::vector<uint16_t>(SEEN, SEEN + SEEN_COUNT), (std::vector<uint16_t>{1, 4, 7, 6}));
    SK_FREE(layer);
    EXPECT_EQ(SK_CLOSE(h), 0);
}

TEST_F(SkFiles, DriversByPrefixAndByName) {
    SK_DENT* before = &SK_FILE;
    EXPECT_EQ(SK_DEVFND("fil", &before), &SK_FILE);
    EXPECT_EQ(before, &SK_SFILE);  // the installed list runs from the last installed
    EXPECT_EQ(SK_DEVFND("NFL", &before), &SK_NODE);
    EXPECT_EQ(before, nullptr);
    EXPECT_EQ(SK_DEVFND("XYZ", nullptr), nullptr);
    EXPECT_EQ(SK_INST({&SK_FILE}), 0);  // installing again changes nothing
    EXPECT_EQ(SK_DEVFND("BFL", &before), &SK_SFILE);
    EXPECT_EQ(before, &SK_DFILE);

    // "BFL:" opens a binary file even with the text-line group.
    S.WRITE_TEXT("T.TXT", "ab\r\ncd\r\n");
    SK_SPEC name = "BFL:T.TXT";
    HANDLE h = 0;
    ASSERT_EQ(SK_OPEN(&h, name, SK_MODE_LINES_READ), 0);
    char buf[16];
    EXPECT_EQ(SK_READ(h, buf, 16), 8);
    EXPECT_EQ(SK_CLOSE(h), 0);
    h = OPEN("T.TXT", SK_MODE_LINES_READ);
    EXPECT_EQ(SK_READ(h, buf, 16), 2);
    EXPECT_EQ(SK_CLOSE(h), 0);
}

// The end of a run: a file still open gets its gathered writes; an output
// not committed is removed, and the file of its name keeps what it held.
TEST_F(SkFiles, ExitFlushesGatheredWritesAndRemovesWhatWasNotCommitted) {
    S.WRITE_TEXT("OUT.PIC", "earlier");
    HANDLE h = OPEN("NEW.BIN", SK_OPEN_WRITE | SK_OPEN_NEW);
    ASSERT_EQ(SK_WRITE(h, "partial", 7), 0);
    HANDLE out = OPEN("OUT.PIC", SK_MODE_BINARY_WRITE);
    ASSERT_EQ(SK_WRITE(out, "unfinished", 10), 0);
    ASSERT_EQ(S.LIST().size(), 3u);  // the output's temporary beside it
    HOST_TRAP_EXIT(true);
    int status = -1;
    try {
        SK_EXIT(3);
    } catch (const HOST_EXIT_TRAPPED& end) {
        status = end.STATUS;
    }
    HOST_TRAP_EXIT(false);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(S.READ_TEXT("new.bin"), "partial");  // left open, but in the file
    EXPECT_EQ(S.READ_TEXT("OUT.PIC"), "earlier");
    EXPECT_EQ(S.LIST(), (std::vector<std::string>{"OUT.PIC", "new.bin"}));
}

TEST_F(SkFiles, OpenFailsCleanlyWithoutMemory) {
    SK_HEAP_LIMIT(SK_HEAP_IN_USE());
    SK_SPEC name = "NEW.BIN";
    HANDLE h = 0;
    EXPECT_EQ(SK_OPEN(&h, name, SK_MODE_BINARY_WRITE), SK_ERR_NOMEMORY);
    EXPECT_EQ(h, 0u);
    EXPECT_FALSE(S.EXISTS("new.bin"));
}

// ---- host names and error numbers ----------------------------------------------------

TEST_F(SkFiles, NamesAreFoundWhateverTheirCase) {
    S.WRITE_TEXT("logo.pcx", "lower");
    HANDLE h = OPEN("LOGO.PCX", SK_MODE_BINARY_READ);
    char buf[16];
    EXPECT_EQ(SK_READ(h, buf, 16), 5);
    EXPECT_EQ(SK_CLOSE(h), 0);

    // New names are made in lower case, whatever the case typed.
    h = OPEN("New.Pic", SK_MODE_BINARY_WRITE);
    EXPECT_EQ(SK_CLOSE(h), 0);
    EXPECT_EQ(SK_COMMIT(), 0);
    EXPECT_EQ(S.LIST(), (std::vector<std::string>{"logo.pcx", "new.pic"}));

    // An exact match wins; else the first match in byte order.
    S.WRITE_TEXT("new.PIC", "");
    S.WRITE_TEXT("NEW.pic", "");
    std::string path;
    EXPECT_EQ(HOST_MAP("C:new.PIC", path), 0);
    EXPECT_EQ(path, "new.PIC");
    EXPECT_EQ(HOST_MAP("C:New.Pic", path), 0);
    EXPECT_EQ(path, "NEW.pic");
    ASSERT_EQ(::unlink(S.PATH("NEW.pic").c_str()), 0);
    EXPECT_EQ(HOST_MAP("C:NEW.PIC", path), 0);
    EXPECT_EQ(path, "new.PIC");

    // Directories are looked up the same way; a final lone dot is dropped.
    S.MKDIR("sub");
    S.WRITE_TEXT("sub/plain", "x");
    EXPECT_EQ(HOST_MAP("C:SUB\\PLAIN.", path), 0);
    EXPECT_EQ(path, "sub/plain");
    EXPECT_EQ(HOST_MAP("C:SUB\\NEW.PIC", path), 0);
    EXPECT_EQ(path, "sub/new.pic");
}

TEST_F(SkFiles, WorkingDirectoryAndAbsoluteNames) {
    S.MKDIR("sub");
    S.WRITE_TEXT("sub/logo.pcx", "x");
    std::string path;
    // The working directory's own DOS form stands for it, with no look-up.
    EXPECT_EQ(HOST_MAP(("C:" + DOS_DIR() + "SUB\\LOGO.PCX").c_str(), path), 0);
    EXPECT_EQ(path, "sub/logo.pcx");
    EXPECT_EQ(HOST_MAP(("C:" + DOS_DIR()).c_str(), path), 0);
    EXPECT_EQ(path, ".");

    // Elsewhere the same name is looked up from the root, component by component.
    HOST_SET_TEST_CWD("\\ELSEWHERE\\");
    EXPECT_EQ(HOST_MAP(("C:" + DOS_DIR() + "SUB\\LOGO.PCX").c_str(), path), 0);
    EXPECT_EQ(path, S.DIR + "/sub/logo.pcx");
    EXPECT_EQ(HOST_MAP("C:\\", path), 0);
    EXPECT_EQ(path, "/");
    HOST_SET_TEST_CWD(nullptr);

    EXPECT_EQ(HOST_MAP("D:\\X", path), SK_ERR_BADDEVICE);
    EXPECT_EQ(HOST_MAP("c:X", path), 0);
}

TEST_F(SkFiles, DeepAndNonAsciiWorkingDirectory) {
    // Its DOS form is longer than a typed path may be and holds bytes above
    // 0x7F; it is taken as it stands, never looked up.
    std::string deep = S.DIR + "/" + std::string(70, 'd') + "/caf\xC3\xA9 b";
    fs::create_directories(deep);
    ASSERT_EQ(::chdir(deep.c_str()), 0);
    { std::ofstream("logo.pcx") << "deep"; }
    HANDLE h = OPEN("LOGO.PCX", SK_MODE_BINARY_READ);
    char buf[8];
    EXPECT_EQ(SK_READ(h, buf, 8), 4);
    EXPECT_EQ(SK_CLOSE(h), 0);
    h = OPEN("OUT.PIC", SK_MODE_BINARY_WRITE);
    EXPECT_EQ(SK_CLOSE(h), 0);
    EXPECT_EQ(SK_COMMIT(), 0);
    EXPECT_TRUE(fs::exists(deep + "/out.pic"));
    EXPECT_EQ(SK_RENAME("OUT.PIC", "NEW.PIC"), 0);
    EXPECT_TRUE(fs::exists(deep + "/new.pic"));
    EXPECT_EQ(SK_DELETE("NEW.PIC"), 0);
    EXPECT_FALSE(fs::exists(deep + "/new.pic"));
}

TEST_F(SkFiles, HostFailuresAndTheirNumbers) {
    S.MKDIR("DIR");
    HANDLE h = 0;
    SK_SPEC name;
    std::strcpy(name, "NODIR\\X.PIC");
    EXPECT_EQ(SK_OPEN(&h, name, SK_MODE_BINARY_READ), SK_ERR_BADPATH);
    EXPECT_EQ(SK_OPEN(&h, name, SK_MODE_BINARY_WRITE), SK_ERR_BADPATH);
    std::strcpy(name, "D:X.PIC");
    EXPECT_EQ(SK_OPEN(&h, name, SK_MODE_BINARY_WRITE), SK_ERR_BADDEVICE);
    EXPECT_EQ(SK_DELETE("D:X.PIC"), SK_ERR_BADDEVICE);
    EXPECT_EQ(SK_RENAME("D:X.PIC", "Y.PIC"), SK_ERR_BADDEVICE);
    std::strcpy(name, "DIR");
    EXPECT_EQ(SK_OPEN(&h, name, SK_MODE_BINARY_READ), SK_ERR_ACCESS);  // a directory is no file
    EXPECT_EQ(SK_OPEN(&h, name, SK_MODE_BINARY_WRITE), SK_ERR_ACCESS);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(S.LIST(), (std::vector<std::string>{"DIR"}));

    SK_FINFO_REC info{};
    EXPECT_EQ(SK_FINFO("MISSING", &info), SK_ERR_NOTFOUND);
    EXPECT_EQ(SK_FINFO("NODIR\\X", &info), SK_ERR_BADPATH);
    S.WRITE("DIR/F.BIN", COUNTING(33));
    EXPECT_EQ(SK_FINFO("dir\\f.bin", &info), 0);
    EXPECT_FALSE(info.IS_DIR);
    EXPECT_FALSE(info.READ_ONLY);
    EXPECT_EQ(info.LENGTH, 33u);
    EXPECT_EQ(SK_FINFO("DIR", &info), 0);
    EXPECT_TRUE(info.IS_DIR);
}

TEST_F(SkFiles, ReadOnlyFilesAreKept) {
    S.WRITE_TEXT("ro.pic", "keep");
    ASSERT_EQ(::chmod(S.PATH("ro.pic").c_str(), 0444), 0);
    HANDLE h = 0;
    SK_SPEC name = "RO.PIC";
    EXPECT_EQ(SK_DELETE("RO.PIC"), SK_ERR_ACCESS);
    EXPECT_EQ(SK_OPEN(&h, name, SK_MODE_BINARY_WRITE), SK_ERR_ACCESS);
    EXPECT_EQ(SK_OPEN(&h, name, SK_OPEN_WRITE), SK_ERR_ACCESS);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(S.READ_TEXT("ro.pic"), "keep");
    SK_FINFO_REC info{};
    EXPECT_EQ(SK_FINFO("RO.PIC", &info), 0);
    EXPECT_TRUE(info.READ_ONLY);
    h = OPEN("RO.PIC", SK_MODE_BINARY_READ);  // reading is allowed
    EXPECT_EQ(SK_CLOSE(h), 0);
}

// An in-place result: the input held, the output's name only checked, and
// the result renamed over the input at commit, under the input's host name
// and with its permission bits.
TEST_F(SkFiles, ResultInPlaceOfItsInputKeepsHostNameAndMode) {
    S.WRITE_TEXT("logo.pic", "old");
    ASSERT_EQ(::chmod(S.PATH("logo.pic").c_str(), 0640), 0);
    HANDLE in = OPEN("LOGO.PIC", SK_MODE_BINARY_READ | SK_OPEN_HELD);
    HANDLE h = OPEN("LOGO.T$$", SK_MODE_BINARY_WRITE | SK_OPEN_IN_PLACE);
    ASSERT_EQ(SK_WRITE(h, "new", 3), 0);
    ASSERT_EQ(SK_CLOSE(h), 0);
    ASSERT_EQ(SK_CLOSE(in), 0);
    EXPECT_EQ(S.READ_TEXT("logo.pic"), "old");
    EXPECT_EQ(MODE_OF(TEMPORARY()), 0640u);
    EXPECT_EQ(SK_COMMIT(), 0);
    EXPECT_EQ(S.LIST(), (std::vector<std::string>{"logo.pic"}));
    EXPECT_EQ(S.READ_TEXT("logo.pic"), "new");
    EXPECT_EQ(MODE_OF("logo.pic"), 0640u);

    // The output's name is checked as its open would check it.
    in = OPEN("LOGO.PIC", SK_MODE_BINARY_READ | SK_OPEN_HELD);
    SK_SPEC name = "NODIR\\LOGO.T$$";
    EXPECT_EQ(SK_OPEN(&h, name, SK_MODE_BINARY_WRITE | SK_OPEN_IN_PLACE), SK_ERR_BADPATH);
    S.WRITE_TEXT("logo.t$$", "ro");
    ASSERT_EQ(::chmod(S.PATH("logo.t$$").c_str(), 0444), 0);
    std::strcpy(name, "LOGO.T$$");
    EXPECT_EQ(SK_OPEN(&h, name, SK_MODE_BINARY_WRITE | SK_OPEN_IN_PLACE), SK_ERR_ACCESS);
    EXPECT_EQ(SK_CLOSE(in), 0);
    EXPECT_EQ(S.LIST(), (std::vector<std::string>{"logo.pic", "logo.t$$"}));

    // A name that was not there is made in lower case.
    S.WRITE_TEXT("a.tmp", "a");
    EXPECT_EQ(SK_RENAME("A.TMP", "B.PIC"), 0);
    EXPECT_EQ(S.LIST(), (std::vector<std::string>{"b.pic", "logo.pic", "logo.t$$"}));
}

// Where the directory refuses a new file (the temporary's creation fails
// with EACCES), an existing output that may be written is written in place,
// truncated; a new one is refused.
TEST_F(SkFiles, ADirectoryThatRefusesANewFileHasTheOutputWrittenInPlace) {
    S.WRITE_TEXT("OUT.PIC", "earlier, longer");
    HOST_FAULT_ARM(HOST_FAULT_OPEN, 1, EACCES);
    HANDLE h = OPEN("OUT.PIC", SK_MODE_BINARY_WRITE);
    EXPECT_TRUE(HOST_FAULT_FIRED());
    HOST_FAULT_DISARM();
    EXPECT_EQ(S.READ_TEXT("OUT.PIC"), "");
    ASSERT_EQ(SK_WRITE(h, "new", 3), 0);
    ASSERT_EQ(SK_CLOSE(h), 0);
    EXPECT_EQ(SK_COMMIT(), 0);
    EXPECT_EQ(S.READ_TEXT("OUT.PIC"), "new");
    EXPECT_EQ(S.LIST(), std::vector<std::string>{"OUT.PIC"});

    HOST_FAULT_ARM(HOST_FAULT_OPEN, 1, EACCES);
    SK_SPEC name = "NEW.PIC";
    EXPECT_EQ(SK_OPEN(&h, name, SK_MODE_BINARY_WRITE), SK_ERR_ACCESS);
    HOST_FAULT_DISARM();
    EXPECT_EQ(S.LIST(), std::vector<std::string>{"OUT.PIC"});
}

// Outputs take their names in the order they were opened, each exchanged
// with the file it replaces, and the replaced files are removed last.  A step
// that fails (each in turn) gives back every name taken: every output as it
// was, the temporaries gone at the end of the run.  Only the removal of a
// replaced file after another's leaves the outputs new, and that file under
// its temporary name until the run's end removes it.
TEST_F(SkFiles, CommitPutsOutputsInPlaceAllOrNone) {
    const std::vector<std::string> names = {"A.PIC", "B.PIC", "C.PIC"};
    for (uint32_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        for (const std::string& name : names) {
            S.WRITE_TEXT(name, "old " + name);
            HANDLE h = OPEN(name.c_str(), SK_MODE_BINARY_WRITE);
            ASSERT_EQ(SK_WRITE(h, "new", 3), 0);
            ASSERT_EQ(SK_CLOSE(h), 0);
        }
        HOST_FAULT_ARM(HOST_FAULT_RENAME, n, EXDEV);
        uint16_t failed = 99;
        int16_t r = SK_COMMIT(&failed);
        bool fired = HOST_FAULT_FIRED();
        std::string at = HOST_FAULT_PATH();
        HOST_FAULT_DISARM();
        if (!fired) {
            EXPECT_EQ(r, 0);
            for (const std::string& name : names) EXPECT_EQ(S.READ_TEXT(name), "new");
            EXPECT_EQ(S.LIST(), names);
            EXPECT_EQ(n, 2 * names.size() + 1);  // an exchange and a removal each
            break;
        }
        EXPECT_EQ(r, SK_ERR_BADDEVICE);
        EXPECT_EQ(names.at(failed), at);
        const bool outputs_stay = n > names.size() + 1;
        for (const std::string& name : names) EXPECT_EQ(S.READ_TEXT(name), outputs_stay ? "new" : "old " + name);
        EXPECT_EQ(S.LIST().size(), outputs_stay ? names.size() + 1 : 2 * names.size());
        HOST_DISCARD();
        EXPECT_EQ(S.LIST(), names);
        for (const std::string& name : names) EXPECT_EQ(S.READ_TEXT(name), outputs_stay ? "new" : "old " + name);
        EXPECT_EQ(SK_COMMIT(), 0);  // nothing left to rename
        ASSERT_LT(n, 10u);
    }
}

// New names the same way: a rename that fails renames the earlier outputs
// back to their temporaries, so that no name is taken.
TEST_F(SkFiles, CommitOfNewNamesTakesThemAllOrNone) {
    const std::vector<std::string> names = {"A.PIC", "B.PIC"};
    for (uint32_t n = 1; n <= names.size(); ++n) {
        SCOPED_TRACE(n);
        for (const std::string& name : names) {
            HANDLE h = OPEN(name.c_str(), SK_MODE_BINARY_WRITE);
            ASSERT_EQ(SK_WRITE(h, "new", 3), 0);
            ASSERT_EQ(SK_CLOSE(h), 0);
        }
        HOST_FAULT_ARM(HOST_FAULT_RENAME, n, EIO);
        uint16_t failed = 99;
        EXPECT_EQ(SK_COMMIT(&failed), SK_ERR_FAILURE);
        HOST_FAULT_DISARM();
        EXPECT_EQ(failed, n - 1);
        for (const std::string& name : names) EXPECT_FALSE(S.EXISTS(name)) << name;
        HOST_DISCARD();
        EXPECT_TRUE(S.LIST().empty());
    }
}

TEST_F(SkFiles, SameFileAndNotRegular) {
    S.WRITE_TEXT("a.pic", "a");
    ASSERT_EQ(::link(S.PATH("a.pic").c_str(), S.PATH("b.pic").c_str()), 0);
    S.WRITE_TEXT("c.pic", "c");
    S.MKDIR("dir");
    EXPECT_EQ(SK_SAMEFILE("A.PIC", "a.pic"), 1);
    EXPECT_EQ(SK_SAMEFILE("A.PIC", "B.PIC"), 1);  // one file under two names
    EXPECT_EQ(SK_SAMEFILE("A.PIC", "C.PIC"), 0);
    EXPECT_EQ(SK_SAMEFILE("A.PIC", "NEW.PIC"), 0);
    EXPECT_EQ(SK_SAMEFILE("NEW.PIC", "NEW.PIC"), 1);  // neither exists yet
    EXPECT_EQ(SK_SAMEFILE("NEW.", ("LOC::C:" + DOS_DIR() + "NEW").c_str()), 1);
    EXPECT_EQ(SK_SAMEFILE("NEW.PIC", "NEW.PCX"), 0);
    EXPECT_EQ(SK_SAMEFILE("NEW.PIC", "D:NEW.PIC"), SK_ERR_BADDEVICE);

    EXPECT_EQ(SK_NOTREGULAR("A.PIC"), 0);
    EXPECT_EQ(SK_NOTREGULAR("MISSING.PIC"), 0);
    EXPECT_EQ(SK_NOTREGULAR("DIR"), 1);
    EXPECT_EQ(SK_NOTREGULAR("\\DEV\\NULL."), 1);
}

TEST_F(SkFiles, FailuresFoundByGatheringAreReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Every write to /dev/full fails as a full medium.
    HANDLE h = OPEN("\\DEV\\FULL.", SK_MODE_BINARY_WRITE);
    EXPECT_EQ(SK_WRITE(h, "abc", 3), 0);  // gathered
    EXPECT_EQ(SK_FLUSH(h), SK_ERR_DISKFULL);
    EXPECT_EQ(SK_OSERR, ENOSPC);
    EXPECT_EQ(SK_WRITE(h, "abc", 3), 0);
    EXPECT_EQ(SK_CLOSE(h), SK_ERR_DISKFULL);  // not flushed before: the close says it

    // A flush that a seek needed keeps its failure for the close.
    int fd = -1;
    ASSERT_EQ(HOST_OPEN("C:\\DEV\\FULL.", HOST_OPEN_REPLACE, &fd), 0);
    size_t wrote = 0;
    EXPECT_EQ(HOST_WRITE(fd, "abc", 3, &wrote), 0);
    EXPECT_EQ(wrote, 3u);
    EXPECT_EQ(HOST_SEEK(fd, 0), 0);
    EXPECT_EQ(HOST_CLOSE(fd), SK_ERR_DISKFULL);
}

TEST_F(SkFiles, ShortAndEmptyWrites) {
    // A file-size limit of 10 bytes: the first flush gets 10 of its 20 bytes
    // in, the next gets none in.
    RUN_RESULT r = RUN_IN_CHILD([] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {10, 10};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return;
        SK_SPEC name = "OUT.BIN";
        HANDLE h = 0;
        if (SK_OPEN(&h, name, SK_MODE_BINARY_WRITE) != 0) return;
        std::string results;
        results += std::to_string(SK_WRITE(h, "0123456789abcdefghij", 20)) + " ";
        results += std::to_string(SK_FLUSH(h)) + " ";
        results += std::to_string(SK_WRITE(h, "klmno", 5)) + " ";
        results += std::to_string(SK_CLOSE(h));
        SK_COMMIT();
        HOST_STDOUT(results.data(), results.size());
        ::_exit(0);
    });
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDOUT, "0 -34 0 -37");
    EXPECT_EQ(S.READ_TEXT("out.bin"), "0123456789");
}

// ---- what the work costs -------------------------------------------------------------

TEST_F(SkFiles, OneHostCallAtMostPerRequest) {
    S.WRITE("BIG.BIN", COUNTING(40000));
    HANDLE in = OPEN("BIG.BIN", SK_MODE_BINARY_READ);
    HOST_CALL_COUNT = {};
    uint8_t buf[16384];
    int requests = 0;
    while (SK_READ(in, buf, 512) > 0) ++requests;
    EXPECT_EQ(requests, (40000 + 511) / 512);
    // A file opened for reading is read ahead: a first read of 8 KiB (all
    // that a look at a header needs), one of the rest, one more finds its
    // end; the end test of the layer costs none.
    EXPECT_EQ(HOST_CALL_COUNT.READS, 3u);
    uint32_t seeks = HOST_CALL_COUNT.SEEKS;
    int32_t position = 0;
    EXPECT_EQ(SK_SEEK(in, SK_SEEK_FROM_HERE, &position), 0);  // reporting the position
    EXPECT_EQ(position, 40000);
    EXPECT_EQ(HOST_CALL_COUNT.SEEKS, seeks);
    EXPECT_EQ(SK_CLOSE(in), 0);

    HANDLE out = OPEN("OUT.BIN", SK_MODE_BINARY_WRITE);
    HOST_CALL_COUNT = {};
    for (int i = 0; i < 10; ++i) ASSERT_EQ(SK_WRITE(out, buf, 16384), 0);
    EXPECT_LE(HOST_CALL_COUNT.WRITES, 10u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(SK_WRITE(out, buf, 100), 0);
    EXPECT_EQ(SK_FLUSH(out), 0);
    EXPECT_LE(HOST_CALL_COUNT.WRITES, 10u);
    EXPECT_EQ(SK_CLOSE(out), 0);
    EXPECT_EQ(SK_COMMIT(), 0);
    EXPECT_EQ(S.READ("out.bin").size(), 10u * 16384 + 100 * 100);
}

TEST_F(SkFiles, ReadAheadDeliversTheFileAsItStandsAcrossSeeksAndFailures) {
    // Reads of every size from positions all over a file longer than what
    // is read ahead at once, each compared with the file.
    // No period: a read from the wrong place shows.
    BYTES file = COUNTING(150000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(file[i] + i / 251);
    S.WRITE("BIG.BIN", file);
    HANDLE in = OPEN("BIG.BIN", SK_MODE_BINARY_READ);
    uint8_t buf[16384];
    uint32_t pos = 0;
    uint32_t seed = 5;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        if (i % 7 == 3) {
            int32_t to = static_cast<int32_t>((seed >> 8) % 150000);
            ASSERT_EQ(SK_SEEK(in, SK_SEEK_ABSOLUTE, &to), 0);
            pos = static_cast<uint32_t>(to);
        }
        uint16_t len = static_cast<uint16_t>(1 + (seed >> 4) % 16384);
        int16_t got = SK_READ(in, buf, len);
        if (pos >= file.size()) {
            ASSERT_EQ(got, SK_ERR_EOF);
            continue;
        }
        size_t expected = std::min<size_t>(len, file.size() - pos);
        ASSERT_EQ(got, static_cast<int16_t>(expected)) << "at " << pos;
        ASSERT_EQ(BYTES(buf, buf + expected), BYTES(file.begin() + pos, file.begin() + pos + expected)) << "at " << pos;
        pos += static_cast<uint32_t>(expected);
    }
    EXPECT_EQ(SK_CLOSE(in), 0);

    // A read that needs more than is left ahead (of the first fill, 8 KiB),
    // whose read of the rest fails: the failure is reported and the next
    // read goes on from where the file stood, the bytes taken ahead of the
    // failure included.
    in = OPEN("BIG.BIN", SK_MODE_BINARY_READ);
    pos = 0;
    while (pos + 512 <= 8192 - 100) {
        ASSERT_EQ(SK_READ(in, buf, 512), 512);
        pos += 512;
    }
    HOST_FAULT_ARM(HOST_FAULT_READ, 1, EIO);
    EXPECT_EQ(SK_READ(in, buf, 1000), SK_ERR_FAILURE);
    EXPECT_TRUE(HOST_FAULT_FIRED());
    HOST_FAULT_DISARM();
    ASSERT_EQ(SK_READ(in, buf, 1000), 1000);
    EXPECT_EQ(BYTES(buf, buf + 1000), BYTES(file.begin() + pos, file.begin() + pos + 1000));
    EXPECT_EQ(SK_CLOSE(in), 0);
}

}  // namespace
