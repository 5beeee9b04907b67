// Files on a shared Unix host.  Every output that goes to a regular file is
// written under a temporary name of its own beside its final name and put in
// place whole once the run has succeeded; a link at an output is followed to
// the file it leads to and stays; in-place results replace their input in one
// step with the input's permission bits; a failed, interrupted or concurrent
// run never loses, truncates or mixes a file; pipes never block a run that
// reads them, and a pipe a run writes gets every byte.
//
// Created names are compared without regard to case.  Runs that could hang
// go through START, whose child is ended by SIGALRM after a few seconds, so
// that a hang fails its test instead of stopping the suite.
#include "testkit.h"

#include "driver/picvert.h"
#include "support/host/host.h"
#include "support/sk/sk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef PICVERT_BIN
#define PICVERT_BIN "build/picvert"
#endif
#ifndef PICVERT_SOURCE_DIR
#define PICVERT_SOURCE_DIR "."
#endif

namespace fs = std::filesystem;

namespace {

// ---- pictures and PCX images ------------------------------------------------

uint16_t CRC16(const BYTES& bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc = static_cast<uint16_t>(crc ^ (b << 8));
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

void PUT16(BYTES& out, unsigned value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// A single-bitmap picture file in plain storage: signature, COUNT 1, the
// descriptor (checksum, size, byte count, offset 0), then DATA.
BYTES PICTURE(unsigned width, unsigned height, const BYTES& data) {
    BYTES f = {'P', 'I', 'C', 0xDC, '0', '0'};
    PUT16(f, 1);
    PUT16(f, CRC16(data));
    PUT16(f, width);
    PUT16(f, height);
    PUT16(f, static_cast<unsigned>(data.size()));
    PUT16(f, 0);
    PUT16(f, 0);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// A monochrome PCX image of HEIGHT rows of BPLIN bytes, each byte stored as
// one code of the run-length code.
BYTES PCX(unsigned width, unsigned height, unsigned bplin, const BYTES& data) {
    BYTES f(128, 0);
    f[0] = 10;  // MANUF
    f[1] = 3;   // version
    f[2] = 1;   // run-length encoding
    f[3] = 1;   // bits per pixel
    f[8] = static_cast<uint8_t>(width - 1);
    f[9] = static_cast<uint8_t>((width - 1) >> 8);
    f[10] = static_cast<uint8_t>(height - 1);
    f[11] = static_cast<uint8_t>((height - 1) >> 8);
    f[65] = 1;  // planes
    f[66] = static_cast<uint8_t>(bplin);
    f[67] = static_cast<uint8_t>(bplin >> 8);
    for (uint8_t b : data) {
        if (b >= 0xC0) f.push_back(0xC1);
        f.push_back(b);
    }
    return f;
}

BYTES NOISE(size_t n, uint32_t seed) {
    BYTES b(n);
    for (uint8_t& x : b) {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

BYTES TEXT(const std::string& text) { return BYTES(text.begin(), text.end()); }

BYTES EXAMPLE(const std::string& name) {
    std::ifstream in(std::string(PICVERT_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return BYTES(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const BYTES SMALL = PICTURE(16, 2, {0x01, 0x00, 0xFF, 0xFF});
// More than one 512-byte block, so that reading and writing take several calls.
const BYTES MEDIUM = PICTURE(200, 40, NOISE(26 * 40, 1));
const BYTES SMALL_PCX = PCX(40, 5, 6, NOISE(30, 2));
const BYTES MEDIUM_PCX = PCX(100, 40, 14, NOISE(14 * 40, 3));
const BYTES BAD_PICTURE = TEXT(
    "PIX\xDC"
    "00 not a picture at all");
const BYTES BAD_PCX = [] {
    BYTES b = SMALL_PCX;
    b[0] = 11;
    return b;
}();
const BYTES EARLIER = TEXT("an earlier output of this name\r\n");
const BYTES OTHER = TEXT("some other file\r\n");

// ---- the scratch folder -------------------------------------------------------

mode_t UMASK() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

unsigned NEW_MODE() { return 0666 & ~UMASK(); }

void PUT(const SCRATCH& s, const std::string& name, const BYTES& bytes, unsigned mode = 0640) {
    fs::create_directories(fs::path(s.PATH(name)).parent_path());
    s.WRITE(name, bytes);
    ASSERT_EQ(::chmod(s.PATH(name).c_str(), mode), 0) << name;
}

void LINK(const SCRATCH& s, const std::string& target, const std::string& name) {
    fs::create_symlink(target, s.PATH(name));
}

void PIPE(const SCRATCH& s, const std::string& name) { ASSERT_EQ(::mkfifo(s.PATH(name).c_str(), 0644), 0) << name; }

void EMPTY(const SCRATCH& s) {
    for (const std::string& name : s.LIST()) {
        std::error_code ec;
        fs::permissions(s.PATH(name), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(s.PATH(name), ec);
    }
}

std::string LOWER(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name of the entry of DIR (below the scratch folder) that NAME stands
// for without regard to case, or "" when there is none.
std::string FOUND(const SCRATCH& s, const std::string& name) {
    fs::path p(name);
    std::string dir = p.has_parent_path() ? p.parent_path().string() + "/" : "";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(s.PATH(dir), ec))
        if (LOWER(entry.path().filename().string()) == LOWER(p.filename().string()))
            return dir + entry.path().filename().string();
    return "";
}

// Console lines in which "@NAME" stands for the full specification of NAME.
std::string LINES(const SCRATCH& s, const std::vector<std::string>& lines) {
    std::vector<std::string> filled;
    for (std::string line : lines) {
        size_t at = line.find('@');
        if (at != std::string::npos) {
            size_t end = line.find(' ', at);
            if (end == std::string::npos) end = line.size();
            line.replace(at, end - at, DOS_NAME(s, line.substr(at + 1, end - at - 1)));
        }
        filled.push_back(line);
    }
    return CRLF_LINES(filled);
}

// One entry of a folder, as a run may leave it.
struct ENTRY {
    char KIND;           // 'f' file, 'l' link, 'p' pipe, 'd' directory, 'c' device, 's' socket
    unsigned MODE;       // permission bits with set-user-ID, set-group-ID, sticky; 0 for a link
    BYTES DATA;          // a file's bytes
    std::string TARGET;  // a link's target
    bool operator==(const ENTRY&) const = default;
};

ENTRY FILE_OF(const BYTES& data, unsigned mode) { return {'f', mode, data, ""}; }

// Every entry below the scratch folder, links not followed, by path in lower
// case (so that a created name matches whatever its case).
using STATE = std::map<std::string, ENTRY>;

// A result put in place at NAME: a file there keeps its bits, a new one gets
// 0666 less the umask.
void RESULT_AT(STATE& state, const std::string& name, const BYTES& bytes) {
    auto it = state.find(name);
    if (it != state.end()) it->second.DATA = bytes;
    else state[name] = FILE_OF(bytes, NEW_MODE());
}

STATE SNAPSHOT(const SCRATCH& s) {
    STATE state;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(s.DIR, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Lexically: fs::relative would follow the links.
        std::string path = it->path().lexically_relative(s.DIR).string();
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        ENTRY e{'?', static_cast<unsigned>(st.st_mode & 07777), {}, ""};
        if (S_ISREG(st.st_mode)) {
            e.KIND = 'f';
            e.DATA = s.READ(path);
        } else if (S_ISLNK(st.st_mode)) {
            e = {'l', 0, {}, fs::read_symlink(it->path(), ec).string()};
        } else if (S_ISFIFO(st.st_mode)) {
            e.KIND = 'p';
        } else if (S_ISDIR(st.st_mode)) {
            e.KIND = 'd';
        } else if (S_ISCHR(st.st_mode)) {
            e.KIND = 'c';
        } else if (S_ISSOCK(st.st_mode)) {
            e.KIND = 's';
        }
        state[LOWER(path)] = e;
    }
    return state;
}

std::string SHOW(const STATE& state) {
    std::string text;
    char line[200];
    for (const auto& [name, e] : state) {
        if (e.KIND == 'l') std::snprintf(line, sizeof line, "  %s -> %s\n", name.c_str(), e.TARGET.c_str());
        else
            std::snprintf(line, sizeof line, "  %s %c %04o %zu bytes crc %04X\n", name.c_str(), e.KIND, e.MODE,
                          e.DATA.size(), CRC16(e.DATA));
        text += line;
    }
    return text.empty() ? "  (nothing)\n" : text;
}

#define EXPECT_STATE(actual, expected) \
    EXPECT_TRUE((actual) == (expected)) << "the folder:\n" << SHOW(actual) << "and it should be:\n" << SHOW(expected)

std::string JOINED(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += " " + a;
    return text;
}

// ---- children that may hang ---------------------------------------------------

struct CHILD {
    pid_t PID = -1;
    int OUT = -1;  // the read end of its standard output
};

// Runs BODY in a child with its standard output collected and its standard
// input empty; the child is ended by SIGALRM after SECONDS (the alarm stays
// across an exec).
CHILD START(const std::function<void()>& body, unsigned seconds = 5) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return {};
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        int none = ::open("/dev/null", O_RDONLY);
        ::dup2(none, 0);
        ::alarm(seconds);
        body();
        ::_exit(99);
    }
    ::close(out[1]);
    return {pid, out[0]};
}

int STATUS_OF(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

RUN_RESULT FINISH(CHILD& child) {
    RUN_RESULT result{-1, "", ""};
    if (child.PID < 0) return result;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(child.OUT, chunk, sizeof chunk)) > 0) result.STDOUT.append(chunk, static_cast<size_t>(n));
    ::close(child.OUT);
    int status = 0;
    ::waitpid(child.PID, &status, 0);
    result.STATUS = STATUS_OF(status);
    child = {};
    return result;
}

// True while the child runs: it has neither ended nor stopped.
bool RUNNING(const CHILD& child) {
    int status = 0;
    return ::waitpid(child.PID, &status, WNOHANG | WUNTRACED) == 0;
}

// Another user than the one who made the folder: nobody.
constexpr uid_t ANOTHER_USER = 65534;
constexpr gid_t ANOTHER_GROUP = 65534;

// The built program where every user may run it (the build folder may be
// its owner's alone).
const std::string& PROGRAM_FOR_EVERY_USER() {
    static const SCRATCH bin;
    static const std::string path = [] {
        std::string p = bin.PATH("picvert");
        fs::copy_file(PICVERT_BIN, p);
        ::chmod(bin.DIR.c_str(), 0755);
        ::chmod(p.c_str(), 0755);
        return p;
    }();
    return path;
}

// The built program in DIR; MASK, when not negative, is its umask; AS_ANOTHER
// runs it as ANOTHER_USER.
CHILD START_PICVERT(const std::string& dir, const std::vector<std::string>& args, int mask = -1,
                    bool as_another = false) {
    std::string program = as_another ? PROGRAM_FOR_EVERY_USER() : PICVERT_BIN;
    return START([dir, args, mask, as_another, program] {
        if (mask >= 0) ::umask(static_cast<mode_t>(mask));
        if (as_another && (::setgroups(0, nullptr) != 0 || ::setgid(ANOTHER_GROUP) != 0 || ::setuid(ANOTHER_USER) != 0))
            ::_exit(125);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        std::vector<std::string> words = {program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    });
}

RUN_RESULT TIMED_PICVERT(const std::string& dir, const std::vector<std::string>& args, int mask = -1,
                         bool as_another = false) {
    CHILD c = START_PICVERT(dir, args, mask, as_another);
    return FINISH(c);
}

// A reader of the pipe PATH: its standard output is what it read.
CHILD START_READER(const std::string& path) {
    return START([path] {
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) ::_exit(2);
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
            if (::write(1, chunk, static_cast<size_t>(n)) != n) ::_exit(3);
        ::_exit(0);
    });
}

// ---- the program inside a child of this process -------------------------------

// The program run as main() runs it, in a child of this process inside DIR,
// with ARM called first (it arms the host layer's fault seam).  With COUNT
// the run goes through SK_RUN, and the child adds one last line to its
// output: the host calls of each kind that the run made, and whether the
// armed fault fired.
CHILD START_INSIDE(const std::string& dir, const std::vector<std::string>& args, const std::function<void()>& arm,
                   bool count) {
    return START([dir, args, arm, count] {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        HOST_HOLD_CWD();
        PICVERT_RESET();
        std::vector<std::string> words = {"picvert"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(words.size());
        arm();
        if (!count) SK_START(argc, argv.data(), MAIN);
        int status = SK_RUN(argc, argv.data(), MAIN);
        std::string line = "\nCALLS";
        for (int k = 0; k < HOST_FAULT_KINDS; ++k)
            line += " " + std::to_string(HOST_FAULT_CALLS(static_cast<HOST_FAULT_KIND>(k)));
        line += HOST_FAULT_FIRED() ? " FIRED\n" : " QUIET\n";
        if (::write(1, line.data(), line.size()) < 0) ::_exit(98);
        ::_exit(status);
    });
}

struct COUNTED {
    int STATUS;
    uint32_t CALLS[HOST_FAULT_KINDS];
    bool FIRED;
};

// One run inside a child with ARM called first; its status and host calls.
COUNTED RUN_COUNTED(const std::string& dir, const std::vector<std::string>& args, const std::function<void()>& arm) {
    CHILD c = START_INSIDE(dir, args, arm, true);
    RUN_RESULT r = FINISH(c);
    COUNTED counted{r.STATUS, {}, false};
    size_t at = r.STDOUT.rfind("\nCALLS");
    EXPECT_NE(at, std::string::npos) << "the child reported no calls:" << JOINED(args) << " status " << r.STATUS;
    if (at == std::string::npos) return counted;
    std::istringstream line(r.STDOUT.substr(at + 6));
    for (uint32_t& calls : counted.CALLS) line >> calls;
    std::string fired;
    line >> fired;
    counted.FIRED = fired == "FIRED";
    return counted;
}

// At most MOST call numbers from 1 to COUNT, spread over them, the first and
// the last among them.
std::vector<uint32_t> SPREAD(uint32_t count, uint32_t most) {
    std::vector<uint32_t> calls;
    if (count <= most) {
        for (uint32_t n = 1; n <= count; ++n) calls.push_back(n);
        return calls;
    }
    for (uint32_t i = 0; i < most; ++i)
        calls.push_back(1 + static_cast<uint32_t>(uint64_t(i) * (count - 1) / (most - 1)));
    return calls;
}

// The host layer's seam that raises a signal at a chosen call, in place of
// failing it.  It is found by argument-dependent look-up, so that this file
// builds against a host layer that does not offer it yet; the tests that
// need it then fail, saying so.
template <class KIND>
constexpr bool OFFERS_SIGNAL_SEAM = requires(KIND kind) {
    HOST_FAULT_ARM_SIGNAL(kind, 1u, 1);
};

template <class KIND>
void ARM_SIGNAL(KIND kind, uint32_t call, int signal) {
    if constexpr (OFFERS_SIGNAL_SEAM<KIND>) HOST_FAULT_ARM_SIGNAL(kind, call, signal);
}

constexpr const char* KIND_NAME[HOST_FAULT_KINDS] = {
    "any", "open", "read", "write", "flush", "seek", "length", "close", "delete", "rmdir", "rename", "lookup",
};

constexpr bool SIGNAL_SEAM = OFFERS_SIGNAL_SEAM<HOST_FAULT_KIND>;
const char* const NO_SIGNAL_SEAM = "support/host/host.h offers no HOST_FAULT_ARM_SIGNAL: no run can be stopped at a call";

// ---- what clean runs make ---------------------------------------------------------

// The result of ARGS on the files FILES in a folder of their own: the bytes
// of RESULT (found without regard to case).
BYTES MADE_BY(const std::vector<std::string>& args, const std::map<std::string, BYTES>& files,
              const std::string& result) {
    SCRATCH s;
    for (const auto& [name, bytes] : files) s.WRITE(name, bytes);
    RUN_RESULT r = RUN_PICVERT(s.DIR, args);
    EXPECT_EQ(r.STATUS, 0) << JOINED(args) << ": " << r.STDOUT;
    std::string found = FOUND(s, result);
    EXPECT_NE(found, "") << JOINED(args) << " made no " << result;
    return found.empty() ? BYTES{} : s.READ(found);
}

struct RESULTS {
    BYTES PCX_OF_SMALL;  // -W of SMALL
    BYTES INVERSE;       // -I of SMALL
    BYTES LINKED;        // -L of a list naming SMALL as a.pic
    BYTES HEADER;        // its .ph
    BYTES PIC_OF_PCX;    // -P of SMALL_PCX
    BYTES ASM_OF_PCX;    // -A of SMALL_PCX
};

const RESULTS& CLEAN() {
    static const RESULTS results = [] {
        std::map<std::string, BYTES> link = {{"list.plk", TEXT("a\r\n")}, {"a.pic", SMALL}};
        return RESULTS{
            MADE_BY({"-W", "LOGO"}, {{"logo.pic", SMALL}}, "logo.pcx"),
            MADE_BY({"-I", "LOGO"}, {{"logo.pic", SMALL}}, "logo.pic"),
            MADE_BY({"-L", "LIST"}, link, "list.pic"),
            MADE_BY({"-L", "LIST"}, link, "list.ph"),
            MADE_BY({"-P", "LOGO"}, {{"logo.pcx", SMALL_PCX}}, "logo.pic"),
            MADE_BY({"-A", "LOGO"}, {{"logo.pcx", SMALL_PCX}}, "logo.asm"),
        };
    }();
    return results;
}

}  // namespace

// ---- hostile layouts ------------------------------------------------------------------

namespace {

struct LAYOUT {
    const char* WHAT;
    std::vector<std::string> ARGS;
    std::function<void(const SCRATCH&)> SETUP;
    int STATUS;
    std::vector<std::string> LINES;      // the console, "@NAME" a full specification
    std::function<void(STATE&)> CHANGE;  // the folder afterwards, from the folder before
    bool FIRST_LINE_MAY_GO = false;      // LINES with or without its first line
    bool AS_ANOTHER_USER = false;        // run by ANOTHER_USER in a folder made by this one
};

// One row: its folder, its run, and what the run must leave.
void CHECK_LAYOUT(const LAYOUT& row) {
    SCOPED_TRACE(std::string(row.WHAT) + ":" + JOINED(row.ARGS));
    SCRATCH s;
    row.SETUP(s);
    STATE expected = SNAPSHOT(s);
    if (row.CHANGE) row.CHANGE(expected);
    RUN_RESULT r = TIMED_PICVERT(s.DIR, row.ARGS, -1, row.AS_ANOTHER_USER);
    EXPECT_EQ(r.STATUS, row.STATUS);
    std::vector<std::string> rest(row.LINES.begin() + (row.LINES.empty() ? 0 : 1), row.LINES.end());
    if (row.FIRST_LINE_MAY_GO && r.STDOUT == LINES(s, rest)) {
        SUCCEED();
    } else {
        EXPECT_EQ(r.STDOUT, LINES(s, row.LINES));
    }
    EXPECT_STATE(SNAPSHOT(s), expected);
}

}  // namespace

// Links, dangling links, directories, pipes and read-only files at a run's
// outputs, at the linker's header file and at the name in-place runs once
// wrote their result under; inputs reached through links.  (Pipes at the
// outputs themselves need a reader: SafePipes.)
TEST(SafeOutputs, HostileLayoutsAtOutputsAndInputs) {
    const RESULTS& made = CLEAN();
    auto logo = [](const SCRATCH& s) { PUT(s, "logo.pic", SMALL); };
    auto list = [](const SCRATCH& s) {
        PUT(s, "list.plk", TEXT("a\r\n"));
        PUT(s, "a.pic", SMALL);
    };
    const std::vector<std::string> CONVERTING = {"Converting @LOGO.PIC from zarv to pcx"};
    const std::vector<std::string> LINKING = {"Linking @LIST.PIC"};
    const std::vector<std::string> INVERTING = {"Inverting @LOGO.PIC"};
    const std::vector<LAYOUT> rows = {
        // The output of -W.
        {"a link at the output",
         {"-W", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             PUT(s, "old.pcx", EARLIER, 0604);
             LINK(s, "old.pcx", "logo.pcx");
         },
         0,
         CONVERTING,
         [&](STATE& st) { st["old.pcx"].DATA = made.PCX_OF_SMALL; }},
        {"a link to another folder at the output",
         {"-W", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             PUT(s, "sub/old.pcx", EARLIER);
             LINK(s, "sub/old.pcx", "logo.pcx");
         },
         0,
         CONVERTING,
         [&](STATE& st) { st["sub/old.pcx"].DATA = made.PCX_OF_SMALL; }},
        {"a dangling link at the output",
         {"-W", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             LINK(s, "new.pcx", "logo.pcx");
         },
         0,
         CONVERTING,
         [&](STATE& st) { RESULT_AT(st, "new.pcx", made.PCX_OF_SMALL); }},
        {"a directory at the output",
         {"-W", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             s.MKDIR("logo.pcx");
         },
         217,
         {"Error -39,opening output file"},
         nullptr},
        {"a read-only file at the output",
         {"-W", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             PUT(s, "logo.pcx", EARLIER, 0444);
         },
         217,
         {"Error -39,opening output file"},
         nullptr},
        {"a link to a read-only file at the output",
         {"-W", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             PUT(s, "old.pcx", EARLIER, 0444);
             LINK(s, "old.pcx", "logo.pcx");
         },
         217,
         {"Error -39,opening output file"},
         nullptr},

        // The two outputs of -L.
        {"a link at the header file",
         {"-L", "LIST"},
         [&](const SCRATCH& s) {
             list(s);
             PUT(s, "old.ph", EARLIER);
             LINK(s, "old.ph", "list.ph");
         },
         0,
         LINKING,
         [&](STATE& st) {
             RESULT_AT(st, "old.ph", made.HEADER);
             RESULT_AT(st, "list.pic", made.LINKED);
         }},
        {"a dangling link at the header file",
         {"-L", "LIST"},
         [&](const SCRATCH& s) {
             list(s);
             LINK(s, "new.ph", "list.ph");
         },
         0,
         LINKING,
         [&](STATE& st) {
             RESULT_AT(st, "new.ph", made.HEADER);
             RESULT_AT(st, "list.pic", made.LINKED);
         }},
        {"a directory at the header file, an earlier picture",
         {"-L", "LIST"},
         [&](const SCRATCH& s) {
             list(s);
             PUT(s, "list.pic", EARLIER);
             s.MKDIR("list.ph");
         },
         217,
         {"Linking @LIST.PIC", "Error -39 opening file header file"},
         nullptr},
        {"a link at the linked picture",
         {"-L", "LIST"},
         [&](const SCRATCH& s) {
             list(s);
             PUT(s, "old.pic", EARLIER);
             LINK(s, "old.pic", "list.pic");
         },
         0,
         LINKING,
         [&](STATE& st) {
             RESULT_AT(st, "old.pic", made.LINKED);
             RESULT_AT(st, "list.ph", made.HEADER);
         }},

        // The name in-place runs once wrote their result under: what is
        // there stays as it was.
        {"a link at LOGO.T$$",
         {"-I", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             PUT(s, "other", OTHER, 0600);
             LINK(s, "other", "logo.t$$");
         },
         0,
         INVERTING,
         [&](STATE& st) { st["logo.pic"].DATA = made.INVERSE; }},
        {"a dangling link at LOGO.T$$: an entry that is no regular file",
         {"-I", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             LINK(s, "gone", "logo.t$$");
         },
         255,
         {"Error, output file is not a regular file"},
         nullptr},
        {"a file at LOGO.T$$",
         {"-I", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             PUT(s, "logo.t$$", OTHER, 0644);
         },
         0,
         INVERTING,
         [&](STATE& st) { st["logo.pic"].DATA = made.INVERSE; }},
        {"a link at LOGO.T$$ of -W -U -T",
         {"-W", "-U", "-T", "LOGO"},
         [&](const SCRATCH& s) {
             PUT(s, "logo.tmp", SMALL);
             PUT(s, "other", OTHER);
             LINK(s, "other", "logo.t$$");
         },
         0,
         {"Converting @LOGO.TMP from zarv to pcx"},
         [&](STATE& st) { st["logo.tmp"].DATA = made.PCX_OF_SMALL; }},
        {"a directory at LOGO.T$$",
         {"-I", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             s.MKDIR("logo.t$$");
         },
         255,
         {"Error, output file is not a regular file"},
         nullptr},
        {"a pipe at LOGO.T$$",
         {"-I", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             PIPE(s, "logo.t$$");
         },
         255,
         {"Error, output file is not a regular file"},
         nullptr},
        {"a read-only file at LOGO.T$$",
         {"-I", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             PUT(s, "logo.t$$", OTHER, 0444);
         },
         217,
         {"Error -39,opening output file"},
         nullptr},

        // Inputs reached through a link: the result goes where the link
        // leads, with that file's bits, and the link stays.
        {"-I on a link",
         {"-I", "LOGO"},
         [&](const SCRATCH& s) {
             PUT(s, "real.pic", SMALL, 0640);
             LINK(s, "real.pic", "logo.pic");
         },
         0,
         INVERTING,
         [&](STATE& st) { st["real.pic"].DATA = made.INVERSE; }},
        {"-I on a link into another folder",
         {"-I", "LOGO"},
         [&](const SCRATCH& s) {
             PUT(s, "sub/real.pic", SMALL, 0604);
             LINK(s, "sub/real.pic", "logo.pic");
         },
         0,
         INVERTING,
         [&](STATE& st) { st["sub/real.pic"].DATA = made.INVERSE; }},
        {"-I on a link to a link",
         {"-I", "LOGO"},
         [&](const SCRATCH& s) {
             PUT(s, "real.pic", SMALL, 0600);
             LINK(s, "real.pic", "mid.pic");
             LINK(s, "mid.pic", "logo.pic");
         },
         0,
         INVERTING,
         [&](STATE& st) { st["real.pic"].DATA = made.INVERSE; }},
        {"-I -U on a link",
         {"-I", "-U", "LOGO"},
         [&](const SCRATCH& s) {
             PUT(s, "real.tmp", SMALL, 0640);
             LINK(s, "real.tmp", "logo.tmp");
         },
         0,
         {"Inverting @LOGO.TMP"},
         [&](STATE& st) { st["real.tmp"].DATA = made.INVERSE; }},
        {"-W -U -T on a link",
         {"-W", "-U", "-T", "LOGO"},
         [&](const SCRATCH& s) {
             PUT(s, "real.tmp", SMALL, 0640);
             LINK(s, "real.tmp", "logo.tmp");
         },
         0,
         {"Converting @LOGO.TMP from zarv to pcx"},
         [&](STATE& st) { st["real.tmp"].DATA = made.PCX_OF_SMALL; }},
        {"-P -U -T on a link",
         {"-P", "-U", "-T", "LOGO"},
         [&](const SCRATCH& s) {
             PUT(s, "real.tmp", SMALL_PCX, 0640);
             LINK(s, "real.tmp", "logo.tmp");
         },
         0,
         {"Converting @LOGO.TMP from pcx to zarv"},
         [&](STATE& st) { st["real.tmp"].DATA = made.PIC_OF_PCX; }},
        {"-W on a link: the output goes beside the link",
         {"-W", "LOGO"},
         [&](const SCRATCH& s) {
             PUT(s, "sub/real.pic", SMALL);
             LINK(s, "sub/real.pic", "logo.pic");
         },
         0,
         CONVERTING,
         [&](STATE& st) { RESULT_AT(st, "logo.pcx", made.PCX_OF_SMALL); }},
    };
    for (const LAYOUT& row : rows) CHECK_LAYOUT(row);
}

// ---- permission bits ------------------------------------------------------------------

// A new file gets 0666 less the umask, a replaced file keeps its own bits, an
// in-place result its input's, never set-user-ID, set-group-ID or sticky.
TEST(SafeOutputs, PermissionBitsOfEveryKindOfResult) {
    struct CASE {
        std::vector<std::string> ARGS;
        const char* INPUT;
        BYTES INPUT_BYTES;
        unsigned INPUT_MODE;
        const char* EARLIER_OUTPUT;  // null: none
        unsigned EARLIER_MODE;
        int MASK;
        const char* RESULT;
        unsigned RESULT_MODE;
    };
    const std::vector<CASE> cases = {
        {{"-I", "LOGO"}, "logo.pic", SMALL, 0600, nullptr, 0, 022, "logo.pic", 0600},
        {{"-I", "LOGO"}, "logo.pic", SMALL, 0640, nullptr, 0, 022, "logo.pic", 0640},
        {{"-I", "LOGO"}, "logo.pic", SMALL, 0604, nullptr, 0, 077, "logo.pic", 0604},
        {{"-I", "LOGO"}, "logo.pic", SMALL, 0666, nullptr, 0, 077, "logo.pic", 0666},
        {{"-I", "LOGO"}, "logo.pic", SMALL, 0755, nullptr, 0, 022, "logo.pic", 0755},
        {{"-I", "LOGO"}, "logo.pic", SMALL, 04755, nullptr, 0, 022, "logo.pic", 0755},
        {{"-I", "LOGO"}, "logo.pic", SMALL, 02750, nullptr, 0, 022, "logo.pic", 0750},
        {{"-I", "LOGO"}, "logo.pic", SMALL, 01644, nullptr, 0, 022, "logo.pic", 0644},
        {{"-I", "LOGO"}, "logo.pic", SMALL, 07777, nullptr, 0, 0, "logo.pic", 0777},
        {{"-I", "-U", "LOGO"}, "logo.tmp", SMALL, 04640, nullptr, 0, 022, "logo.tmp", 0640},
        {{"-W", "-U", "-T", "LOGO"}, "logo.tmp", SMALL, 0600, nullptr, 0, 022, "logo.tmp", 0600},
        {{"-W", "-U", "-T", "LOGO"}, "logo.tmp", SMALL, 06755, nullptr, 0, 022, "logo.tmp", 0755},
        {{"-P", "-U", "-T", "LOGO"}, "logo.tmp", SMALL_PCX, 0660, nullptr, 0, 007, "logo.tmp", 0660},
        {{"-W", "LOGO"}, "logo.pic", SMALL, 0600, nullptr, 0, 022, "logo.pcx", 0644},
        {{"-W", "LOGO"}, "logo.pic", SMALL, 0600, nullptr, 0, 027, "logo.pcx", 0640},
        {{"-W", "LOGO"}, "logo.pic", SMALL, 0600, nullptr, 0, 0, "logo.pcx", 0666},
        {{"-A", "LOGO"}, "logo.pcx", SMALL_PCX, 0600, nullptr, 0, 077, "logo.asm", 0600},
        {{"-W", "LOGO"}, "logo.pic", SMALL, 0644, "logo.pcx", 0600, 022, "logo.pcx", 0600},
        {{"-W", "LOGO"}, "logo.pic", SMALL, 0644, "logo.pcx", 0664, 077, "logo.pcx", 0664},
        {{"-W", "-U", "LOGO"}, "logo.tmp", SMALL, 0644, "logo.pcx", 0606, 022, "logo.pcx", 0606},
    };
    for (const CASE& c : cases) {
        char mode_text[16];
        std::snprintf(mode_text, sizeof mode_text, "%04o", c.INPUT_MODE);
        SCOPED_TRACE(JOINED(c.ARGS) + " on " + c.INPUT + " " + mode_text);
        SCRATCH s;
        PUT(s, c.INPUT, c.INPUT_BYTES, c.INPUT_MODE);
        if (c.EARLIER_OUTPUT) PUT(s, c.EARLIER_OUTPUT, EARLIER, c.EARLIER_MODE);
        RUN_RESULT r = TIMED_PICVERT(s.DIR, c.ARGS, c.MASK);
        EXPECT_EQ(r.STATUS, 0) << r.STDOUT;
        STATE after = SNAPSHOT(s);
        auto it = after.find(c.RESULT);
        ASSERT_NE(it, after.end()) << SHOW(after);
        EXPECT_EQ(it->second.KIND, 'f');
        EXPECT_EQ(it->second.MODE, c.RESULT_MODE) << std::oct << "mode 0" << it->second.MODE;
    }
}

// ---- in-place runs ------------------------------------------------------------------------

// An input that may not be deleted is refused before anything is replaced:
// every file as it was, an earlier output of -U included.  (The progress line
// may or may not come before the refusal.)
TEST(SafeOutputs, ReadOnlyInputsOfRunsThatDeleteOrReplaceThem) {
    const std::string OLD_COPY = "Error -39, deleteing old copy of input file";
    const std::string TEMPORARY = "Error -39, deleteing temporary input file";
    const std::vector<LAYOUT> rows = {
        {"read-only",
         {"-I", "LOGO"},
         [](const SCRATCH& s) { PUT(s, "logo.pic", SMALL, 0444); },
         217,
         {"Inverting @LOGO.PIC", OLD_COPY},
         nullptr,
         true},
        {"a link to a read-only file",
         {"-I", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "real.pic", SMALL, 0444);
             LINK(s, "real.pic", "logo.pic");
         },
         217,
         {"Inverting @LOGO.PIC", OLD_COPY},
         nullptr,
         true},
        {"read-only",
         {"-I", "-U", "LOGO"},
         [](const SCRATCH& s) { PUT(s, "logo.tmp", SMALL, 0440); },
         217,
         {"Inverting @LOGO.TMP", OLD_COPY},
         nullptr,
         true},
        {"read-only",
         {"-W", "-U", "-T", "LOGO"},
         [](const SCRATCH& s) { PUT(s, "logo.tmp", SMALL, 0444); },
         217,
         {"Converting @LOGO.TMP from zarv to pcx", TEMPORARY},
         nullptr,
         true},
        {"read-only",
         {"-P", "-U", "-T", "LOGO"},
         [](const SCRATCH& s) { PUT(s, "logo.tmp", SMALL_PCX, 0555); },
         217,
         {"Converting @LOGO.TMP from pcx to zarv", TEMPORARY},
         nullptr,
         true},
        {"read-only, an earlier output",
         {"-W", "-U", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.tmp", SMALL, 0444);
             PUT(s, "logo.pcx", EARLIER, 0640);
         },
         217,
         {"Converting @LOGO.TMP from zarv to pcx", TEMPORARY},
         nullptr,
         true},
    };
    for (const LAYOUT& row : rows) CHECK_LAYOUT(row);
}

// Another user's files in a shared folder.  A sticky folder (as /tmp is)
// lets only a file's owner replace or remove it, and a folder may refuse new
// files: an output of another user that this one may write is written where
// it stands, as outputs once were, and an input this user may not remove or
// replace is refused as a read-only one is, every file as it was.
TEST(SafeOutputs, AnotherUsersFilesInASharedFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "makes the files of another user: needs the superuser";
    const RESULTS& made = CLEAN();
    auto sticky = [](const SCRATCH& s) { ASSERT_EQ(::chmod(s.DIR.c_str(), 01777), 0); };
    auto closed = [](const SCRATCH& s) { ASSERT_EQ(::chmod(s.DIR.c_str(), 0755), 0); };
    // Another user's output, which this one may write, in FOLDER.
    auto output_row = [&](const char* what, const std::function<void(const SCRATCH&)>& folder) {
        return LAYOUT{what,
                      {"-W", "LOGO"},
                      [folder](const SCRATCH& s) {
                          folder(s);
                          PUT(s, "logo.pic", SMALL, 0644);
                          PUT(s, "logo.pcx", EARLIER, 0666);
                      },
                      0,
                      {"Converting @LOGO.PIC from zarv to pcx"},
                      [&made](STATE& st) { st["logo.pcx"].DATA = made.PCX_OF_SMALL; },
                      false,
                      true};
    };
    const std::vector<LAYOUT> rows = {
        output_row("a sticky folder, another user's output", sticky),
        output_row("a folder closed to new files, another user's output", closed),
        {"a sticky folder, another user's input",
         {"-I", "LOGO"},
         [&](const SCRATCH& s) {
             sticky(s);
             PUT(s, "logo.pic", SMALL, 0666);
         },
         217,
         {"Inverting @LOGO.PIC", "Error -39, deleteing old copy of input file"},
         nullptr,
         false,
         true},
        {"a sticky folder, another user's input",
         {"-W", "-U", "LOGO"},
         [&](const SCRATCH& s) {
             sticky(s);
             PUT(s, "logo.tmp", SMALL, 0666);
         },
         217,
         {"Converting @LOGO.TMP from zarv to pcx", "Error -39, deleteing temporary input file"},
         nullptr,
         false,
         true},
    };
    for (const LAYOUT& row : rows) CHECK_LAYOUT(row);
}

// An -O name given to an in-place run names no file that is made: it is
// checked as its open would have checked it, and the result goes to the input.
TEST(SafeOutputs, AnOutputNameOfAnInPlaceRunIsCheckedAndNeverMade) {
    auto logo = [](const SCRATCH& s) { PUT(s, "logo.pic", SMALL, 0640); };
    auto inverted = [](STATE& st) { st["logo.pic"].DATA = CLEAN().INVERSE; };
    const std::vector<LAYOUT> rows = {
        {"nothing there", {"-I", "-ONEW", "LOGO"}, logo, 0, {"Inverting @LOGO.PIC"}, inverted},
        {"another folder",
         {"-I", "-OSUB/NEW", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             s.MKDIR("sub");
         },
         0,
         {"Inverting @LOGO.PIC"},
         inverted},
        {"a read-only file",
         {"-I", "-ONEW", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             PUT(s, "new.t$$", OTHER, 0444);
         },
         217,
         {"Error -39,opening output file"},
         nullptr},
        {"a directory",
         {"-I", "-ONEW", "LOGO"},
         [&](const SCRATCH& s) {
             logo(s);
             s.MKDIR("new.t$$");
         },
         255,
         {"Error, output file is not a regular file"},
         nullptr},
        {"another drive", {"-I", "-OD:NEW", "LOGO"}, logo, 215, {"Error -41,opening output file"}, nullptr},
        {"a missing folder", {"-I", "-ONODIR/NEW", "LOGO"}, logo, 214, {"Error -42,opening output file"}, nullptr},
    };
    for (const LAYOUT& row : rows) CHECK_LAYOUT(row);
}

// ---- failed runs ----------------------------------------------------------------------------

// A run that fails leaves an earlier file of its output's name byte for byte
// and bit for bit as it was, and no file of its own.
TEST(SafeOutputs, AFailedRunKeepsTheEarlierOutputs) {
    const BYTES short_picture(SMALL.begin(), SMALL.end() - 2);
    const std::vector<std::string> NOT_A_PICTURE = {"Converting @LOGO.PIC from zarv to pcx",
                                                    "Error, file is not a valid .PIC file "};
    const std::vector<LAYOUT> rows = {
        {"a damaged picture",
         {"-W", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.pic", BAD_PICTURE);
             PUT(s, "logo.pcx", EARLIER, 0640);
         },
         255,
         NOT_A_PICTURE,
         nullptr},
        {"a short picture",
         {"-W", "LOGO"},
         [&](const SCRATCH& s) {
             PUT(s, "logo.pic", short_picture);
             PUT(s, "logo.pcx", EARLIER, 0604);
         },
         254,
         {"Converting @LOGO.PIC from zarv to pcx", "Error read past end of file, or too big buffer"},
         nullptr},
        {"an output through a link",
         {"-W", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.pic", BAD_PICTURE);
             PUT(s, "old.pcx", EARLIER);
             LINK(s, "old.pcx", "logo.pcx");
         },
         255,
         NOT_A_PICTURE,
         nullptr},
        {"a damaged temporary input",
         {"-W", "-U", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.tmp", BAD_PICTURE);
             PUT(s, "logo.pcx", EARLIER, 0600);
         },
         255,
         {"Converting @LOGO.TMP from zarv to pcx", "Error, file is not a valid .PIC file "},
         nullptr},
        {"a damaged PCX image",
         {"-P", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.pcx", BAD_PCX);
             PUT(s, "logo.pic", EARLIER, 0640);
         },
         255,
         {"Converting @LOGO.PCX from pcx to zarv", "Incompatible header information"},
         nullptr},
        {"a damaged PCX image",
         {"-P", "-M2", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.pcx", BAD_PCX);
             PUT(s, "logo.pix", EARLIER, 0640);
         },
         255,
         {"Converting @LOGO.PCX from pcx to zarv", "Incompatible header information"},
         nullptr},
        {"a damaged PCX image",
         {"-A", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.pcx", BAD_PCX);
             PUT(s, "logo.asm", EARLIER, 0640);
         },
         255,
         {"Converting @LOGO.PCX from pcx to asm", "Incompatible header information"},
         nullptr},
        {"a missing picture in the list",
         {"-L", "LIST"},
         [](const SCRATCH& s) {
             PUT(s, "list.plk", TEXT("a\r\nmissing\r\n"));
             PUT(s, "a.pic", SMALL);
             PUT(s, "list.pic", EARLIER, 0640);
             PUT(s, "list.ph", OTHER, 0600);
         },
         223,
         {"Linking @LIST.PIC", "Error -33 opening file @MISSING.PIC"},
         nullptr},
        {"a damaged picture",
         {"-I", "LOGO"},
         [](const SCRATCH& s) { PUT(s, "logo.pic", BAD_PICTURE); },
         255,
         {"Inverting @LOGO.PIC", "Error, file is not a valid .PIC file "},
         nullptr},
    };
    for (const LAYOUT& row : rows) CHECK_LAYOUT(row);
}

namespace {

// A run of its own over a folder that earlier runs left.
struct JOB {
    std::string NAME;
    std::vector<std::string> ARGS;
    std::function<void(const SCRATCH&)> SETUP;
};

// A list of two pictures, with 0600 files of the linker's two output names.
void LIST_OVER_EARLIER_OUTPUTS(const SCRATCH& s) {
    PUT(s, "list.plk", TEXT("a\r\nb\r\n"));
    PUT(s, "a.pic", SMALL);
    PUT(s, "b.pic", MEDIUM);
    PUT(s, "list.pic", EARLIER, 0600);
    PUT(s, "list.ph", OTHER, 0600);
}

// Each operation, in place and not, with earlier files of its outputs' names.
std::vector<JOB> JOBS_OVER_EARLIER_OUTPUTS() {
    const BYTES glyphs = EXAMPLE("glyphs.pcx");
    const BYTES smile = EXAMPLE("smile.pcx");
    return {
        {"-I", {"-I", "LOGO"}, [](const SCRATCH& s) { PUT(s, "logo.pic", MEDIUM, 0600); }},
        {"-I -U", {"-I", "-U", "LOGO"}, [](const SCRATCH& s) { PUT(s, "logo.tmp", MEDIUM, 0640); }},
        {"-W -U -T", {"-W", "-U", "-T", "LOGO"}, [](const SCRATCH& s) { PUT(s, "logo.tmp", MEDIUM, 0640); }},
        {"-W",
         {"-W", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.pic", MEDIUM);
             PUT(s, "logo.pcx", EARLIER, 0604);
         }},
        {"-W -U",
         {"-W", "-U", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.tmp", MEDIUM);
             PUT(s, "logo.pcx", EARLIER, 0604);
         }},
        {"-P",
         {"-P", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.pcx", MEDIUM_PCX);
             PUT(s, "logo.pic", EARLIER, 0600);
         }},
        {"-P -M2",
         {"-P", "-M2", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.pcx", MEDIUM_PCX);
             PUT(s, "logo.pix", EARLIER, 0600);
         }},
        {"-A",
         {"-A", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.pcx", SMALL_PCX);
             PUT(s, "logo.asm", EARLIER, 0600);
         }},
        {"-F",
         {"-F", "GLYPHS"},
         [glyphs](const SCRATCH& s) {
             PUT(s, "glyphs.pcx", glyphs);
             PUT(s, "glyphs.fsc", EARLIER, 0600);
         }},
        {"-C",
         {"-C", "SMILE"},
         [smile](const SCRATCH& s) {
             PUT(s, "smile.pcx", smile);
             PUT(s, "smile.fsc", EARLIER, 0600);
         }},
        {"-L", {"-L", "LIST"}, LIST_OVER_EARLIER_OUTPUTS},
    };
}

// A clean run of ARGS in the folder SETUP makes, its host calls counted.
struct CLEAN_RUN {
    STATE BEFORE;
    COUNTED COUNT;
    STATE AFTER;
};

CLEAN_RUN RUN_CLEAN(const SCRATCH& s, const std::function<void(const SCRATCH&)>& setup,
                    const std::vector<std::string>& args) {
    EMPTY(s);
    setup(s);
    CLEAN_RUN run{SNAPSHOT(s), RUN_COUNTED(s.DIR, args, [] { HOST_FAULT_DISARM(); }), {}};
    run.AFTER = SNAPSHOT(s);
    EXPECT_EQ(run.COUNT.STATUS, 0) << JOINED(args);
    EXPECT_NE(run.AFTER, run.BEFORE) << JOINED(args) << " changed nothing";
    return run;
}

// True when every entry of AFTER is as BEFORE or as CLEAN had it, and none of
// either is missing: a run that put some of its outputs in place and no more.
bool PARTLY_DONE(const STATE& after, const STATE& before, const STATE& clean) {
    for (const auto& [name, e] : after) {
        auto b = before.find(name);
        auto c = clean.find(name);
        if (!(b != before.end() && b->second == e) && !(c != clean.end() && c->second == e)) return false;
    }
    for (const STATE* st : {&before, &clean})
        for (const auto& [name, e] : *st)
            if (!after.count(name)) return false;
    return true;
}

}  // namespace

// Every call that touches a file, failed in turn through the fault seam, in
// runs over earlier outputs: a run that fails leaves every file as it was.
// Two late steps may fail after a result is in place: the deletion of the
// input of -U, which follows its output's replacement, and the second
// replacement of -L; they may leave each file as it was or as the clean run
// left it, and nothing else.
TEST(SafeOutputs, EveryFailedCallLeavesEveryFileAsItWas) {
    const HOST_FAULT_KIND kinds[] = {HOST_FAULT_OPEN,  HOST_FAULT_READ,   HOST_FAULT_WRITE, HOST_FAULT_FLUSH,
                                     HOST_FAULT_CLOSE, HOST_FAULT_DELETE, HOST_FAULT_RENAME};
    for (const JOB& job : JOBS_OVER_EARLIER_OUTPUTS()) {
        SCOPED_TRACE(job.NAME);
        SCRATCH s;
        const CLEAN_RUN clean = RUN_CLEAN(s, job.SETUP, job.ARGS);
        const STATE& before = clean.BEFORE;
        const STATE& done = clean.AFTER;
        if (clean.COUNT.STATUS != 0) continue;
        bool held = true;  // the first call that breaks the promise is told, not the ones after
        for (HOST_FAULT_KIND kind : kinds) {
            for (uint32_t n = 1; held && n <= clean.COUNT.CALLS[kind]; ++n) {
                for (int error : {EIO, ENOSPC}) {
                    if (error == ENOSPC && kind != HOST_FAULT_WRITE && kind != HOST_FAULT_FLUSH) continue;
                    EMPTY(s);
                    job.SETUP(s);
                    COUNTED r = RUN_COUNTED(s.DIR, job.ARGS, [kind, n, error] { HOST_FAULT_ARM(kind, n, error); });
                    STATE after = SNAPSHOT(s);
                    std::string where = std::string(KIND_NAME[kind]) + " " + std::to_string(n) +
                                        (error == EIO ? " (EIO)" : " (ENOSPC)");
                    EXPECT_TRUE(r.FIRED) << where;
                    if (r.STATUS == 0) {
                        EXPECT_STATE(after, done) << where << " failed, and the run succeeded";
                        held = held && after == done;
                        continue;
                    }
                    bool late = (kind == HOST_FAULT_DELETE && job.NAME == "-W -U") ||
                                (kind == HOST_FAULT_RENAME && job.NAME == "-L");
                    if (late && PARTLY_DONE(after, before, done)) continue;
                    EXPECT_STATE(after, before) << where << " failed, status " << r.STATUS;
                    held = held && after == before;
                }
            }
        }
    }
}

// A medium full before the output is whole: the earlier output stays, and so
// does the input of an in-place run.
TEST(SafeOutputs, AFullDiskKeepsEveryFile) {
    SCRATCH s;
    s.MKDIR("disk");
    std::string disk = s.PATH("disk");
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs of 64 KB could be mounted: " << std::strerror(errno);
    struct UNMOUNT {
        std::string PATH;
        ~UNMOUNT() { ::umount2(PATH.c_str(), MNT_DETACH); }
    } unmount{disk};
    // 28,672 bytes of picture data whose PCX bytes are all 0C0h or more and
    // differ from their neighbours: the PCX image takes twice as many bytes,
    // more than the medium holds even with the earlier output gone.
    BYTES data(56 * 512);
    for (size_t i = 0; i < data.size(); ++i) {
        unsigned pcx_byte = 0xC0 + (i % 64);
        unsigned reversed = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (pcx_byte & (1u << bit)) reversed |= 0x80u >> bit;
        data[i] = static_cast<uint8_t>(reversed);
    }
    const BYTES big = PICTURE(448, 512, data);

    struct CASE {
        std::vector<std::string> ARGS;
        std::function<void()> SETUP;
        std::string PROGRESS;
    };
    const std::vector<CASE> cases = {
        {{"-W", "LOGO"},
         [&] {
             PUT(s, "disk/logo.pic", big);
             PUT(s, "disk/logo.pcx", BYTES(8192, 0x55), 0640);
         },
         "Converting @disk/LOGO.PIC from zarv to pcx"},
        {{"-I", "LOGO"},
         [&] {
             PUT(s, "disk/logo.pic", big, 0600);
             PUT(s, "disk/filler", BYTES(6 * 4096, 0xAA));
         },
         "Inverting @disk/LOGO.PIC"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(JOINED(c.ARGS));
        for (const auto& entry : fs::directory_iterator(disk)) fs::remove(entry.path());
        c.SETUP();
        STATE before = SNAPSHOT(s);
        RUN_RESULT r = TIMED_PICVERT(disk, c.ARGS);
        EXPECT_TRUE(r.STATUS == 219 || r.STATUS == 222) << r.STATUS;
        std::string failure = "Error -" + std::to_string(256 - r.STATUS) + ",writing to output file";
        EXPECT_EQ(r.STDOUT, LINES(s, {c.PROGRESS, failure}));
        EXPECT_STATE(SNAPSHOT(s), before);
    }
}

// An output with no name: refused before any file is opened for it.
TEST(SafeOutputs, AnOutputNameEndingInASlashIsRefusedAndMakesNothing) {
    auto folder = [](const SCRATCH& s) {
        s.MKDIR("sub");
        PUT(s, "bad.pic", BAD_PICTURE);
        PUT(s, "logo.pic", SMALL);
        PUT(s, "logo.tmp", SMALL);
        PUT(s, "logo.pcx", SMALL_PCX);
        PUT(s, "list.plk", TEXT("logo\r\n"));
    };
    std::vector<LAYOUT> rows;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-W", "-Osub/", "BAD"},
                                                                                      {"-W", "-Osub/", "LOGO"},
                                                                                      {"-W", "-OSUB\\", "LOGO"},
                                                                                      {"-W", "-U", "-Osub/", "LOGO"},
                                                                                      {"-P", "-Osub/", "LOGO"},
                                                                                      {"-A", "-Osub/", "LOGO"},
                                                                                      {"-L", "-Osub/", "LIST"},
                                                                                      {"-I", "-Osub/", "LOGO"}})
        rows.push_back({"no name", args, folder, 255, {"Error parsing output file name"}, nullptr});
    for (const LAYOUT& row : rows) CHECK_LAYOUT(row);
}

// ---- pipes, sockets and devices -------------------------------------------------------------

// An input that is not a regular file or a device is refused at its open,
// whether or not a program holds the pipe open for writing; no run waits.
TEST(SafePipes, AnInputThatIsAPipeOrASocketIsRefusedAtOnce) {
    struct CASE {
        std::vector<std::string> ARGS;
        const char* INPUT;
        char KIND;      // 'p' pipe, 'w' pipe with a writer holding it, 's' socket, 'd' directory
        BYTES CONTENT;  // what the writer put in the pipe
    };
    std::vector<CASE> cases;
    const std::vector<std::pair<std::vector<std::string>, const char*>> runs = {
        {{"-W", "LOGO"}, "logo.pic"}, {{"-I", "LOGO"}, "logo.pic"}, {{"-W", "-U", "-T", "LOGO"}, "logo.tmp"},
        {{"-P", "LOGO"}, "logo.pcx"}, {{"-A", "LOGO"}, "logo.pcx"}, {{"-L", "LIST"}, "list.plk"},
    };
    for (const auto& [args, input] : runs) {
        BYTES content = std::string(input).ends_with(".pcx")   ? SMALL_PCX
                        : std::string(input).ends_with(".plk") ? TEXT("a\r\n")
                                                               : SMALL;
        cases.push_back({args, input, 'p', {}});
        cases.push_back({args, input, 'w', content});
    }
    cases.push_back({{"-W", "LOGO"}, "logo.pic", 's', {}});
    cases.push_back({{"-W", "LOGO"}, "logo.pic", 'd', {}});

    struct RUNNING_CASE {
        std::unique_ptr<SCRATCH> S;
        STATE BEFORE;
        int WRITER = -1;
        int SOCKET = -1;
        CHILD RUN;
    };
    // All at once, so that runs that wait cost one timeout together.
    std::vector<RUNNING_CASE> running;
    for (const CASE& c : cases) {
        RUNNING_CASE rc;
        rc.S = std::make_unique<SCRATCH>();
        const SCRATCH& s = *rc.S;
        PUT(s, "a.pic", SMALL);
        if (c.KIND == 'p' || c.KIND == 'w') PIPE(s, c.INPUT);
        if (c.KIND == 'd') s.MKDIR(c.INPUT);
        if (c.KIND == 'w') {
            rc.WRITER = ::open(s.PATH(c.INPUT).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            EXPECT_EQ(::write(rc.WRITER, c.CONTENT.data(), c.CONTENT.size()), static_cast<ssize_t>(c.CONTENT.size()));
        }
        if (c.KIND == 's') {
            rc.SOCKET = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un at{};
            at.sun_family = AF_UNIX;
            std::snprintf(at.sun_path, sizeof at.sun_path, "%s", s.PATH(c.INPUT).c_str());
            EXPECT_EQ(::bind(rc.SOCKET, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        }
        rc.BEFORE = SNAPSHOT(s);
        rc.RUN = START_PICVERT(s.DIR, c.ARGS);
        running.push_back(std::move(rc));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        RUNNING_CASE& rc = running[i];
        SCOPED_TRACE(JOINED(cases[i].ARGS) + " on " + cases[i].INPUT + " kind " + cases[i].KIND);
        RUN_RESULT r = FINISH(rc.RUN);
        EXPECT_NE(r.STATUS, 128 + SIGALRM) << "the run was still waiting after 5 s";
        EXPECT_EQ(r.STATUS, 217);
        EXPECT_EQ(r.STDOUT, CRLF_LINES({"Error -39,opening input file"}));
        EXPECT_STATE(SNAPSHOT(*rc.S), rc.BEFORE);
        if (rc.WRITER >= 0) ::close(rc.WRITER);
        if (rc.SOCKET >= 0) ::close(rc.SOCKET);
    }
}

// A picture of a list that is a pipe: the linker's open of it fails at once
// with its message, and no output is left.
TEST(SafePipes, APipeNamedInALinkListIsRefusedAtOnce) {
    for (bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "a writer holds the pipe" : "no writer");
        SCRATCH s;
        PUT(s, "list.plk", TEXT("a\r\npipe\r\n"));
        PUT(s, "a.pic", SMALL);
        PUT(s, "list.pic", EARLIER, 0640);
        PIPE(s, "pipe.pic");
        int held = -1;
        if (writer) {
            held = ::open(s.PATH("pipe.pic").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            EXPECT_EQ(::write(held, SMALL.data(), SMALL.size()), static_cast<ssize_t>(SMALL.size()));
        }
        STATE before = SNAPSHOT(s);
        RUN_RESULT r = TIMED_PICVERT(s.DIR, {"-L", "LIST"});
        EXPECT_NE(r.STATUS, 128 + SIGALRM) << "the run was still waiting after 5 s";
        EXPECT_EQ(r.STATUS, 217);
        EXPECT_EQ(r.STDOUT, LINES(s, {"Linking @LIST.PIC", "Error -39 opening file @PIPE.PIC"}));
        EXPECT_STATE(SNAPSHOT(s), before);
        if (held >= 0) ::close(held);
    }
}

// An output named onto a pipe is opened for writing only: the run waits for
// a reader, as a Unix program does, and the reader gets every byte.
TEST(SafePipes, AnOutputPipeWaitsForItsReaderAndGetsEveryByte) {
    SCRATCH s;
    PUT(s, "logo.pic", SMALL);
    PIPE(s, "logo.pcx");
    STATE before = SNAPSHOT(s);
    CHILD run = START_PICVERT(s.DIR, {"-W", "LOGO"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(RUNNING(run)) << "the run did not wait for a reader of its output";
    CHILD reader = START_READER(s.PATH("logo.pcx"));
    RUN_RESULT got = FINISH(reader);
    RUN_RESULT r = FINISH(run);
    EXPECT_EQ(r.STATUS, 0);
    EXPECT_EQ(r.STDOUT, LINES(s, {"Converting @LOGO.PIC from zarv to pcx"}));
    EXPECT_EQ(got.STATUS, 0) << "the reader was ended after 5 s";
    EXPECT_EQ(HEX(TEXT(got.STDOUT)), HEX(CLEAN().PCX_OF_SMALL));
    EXPECT_STATE(SNAPSHOT(s), before);
}

// Pipes as the text output, as the linker's header file, under an -O name,
// and as the output of a run that fails: written directly, never removed.
TEST(SafePipes, PipesAsOutputsAreWrittenDirectlyAndStay) {
    struct CASE {
        std::vector<std::string> ARGS;
        std::function<void(const SCRATCH&)> SETUP;
        const char* PIPE_NAME;
        int STATUS;
        const BYTES* READ;                   // what the reader must get; null: whatever
        std::function<void(STATE&)> CHANGE;  // the folder afterwards
    };
    const RESULTS& made = CLEAN();
    const std::vector<CASE> cases = {
        {{"-A", "LOGO"},
         [](const SCRATCH& s) { PUT(s, "logo.pcx", SMALL_PCX); },
         "logo.asm",
         0,
         &made.ASM_OF_PCX,
         nullptr},
        {{"-W", "-OPIPE.", "LOGO"},
         [](const SCRATCH& s) { PUT(s, "logo.pic", SMALL); },
         "pipe",
         0,
         &made.PCX_OF_SMALL,
         nullptr},
        {{"-L", "LIST"},
         [](const SCRATCH& s) {
             PUT(s, "list.plk", TEXT("a\r\n"));
             PUT(s, "a.pic", SMALL);
         },
         "list.ph",
         0,
         &made.HEADER,
         [&](STATE& st) { RESULT_AT(st, "list.pic", made.LINKED); }},
        {{"-P", "LOGO"}, [](const SCRATCH& s) { PUT(s, "logo.pcx", BAD_PCX); }, "logo.pic", 255, nullptr, nullptr},
        {{"-W", "LOGO"}, [](const SCRATCH& s) { PUT(s, "logo.pic", BAD_PICTURE); }, "logo.pcx", 255, nullptr, nullptr},
    };
    std::vector<std::unique_ptr<SCRATCH>> folders;
    std::vector<STATE> expected;
    std::vector<CHILD> runs, readers;
    for (const CASE& c : cases) {
        folders.push_back(std::make_unique<SCRATCH>());
        const SCRATCH& s = *folders.back();
        c.SETUP(s);
        PIPE(s, c.PIPE_NAME);
        expected.push_back(SNAPSHOT(s));
        if (c.CHANGE) c.CHANGE(expected.back());
        runs.push_back(START_PICVERT(s.DIR, c.ARGS));
        readers.push_back(START_READER(s.PATH(c.PIPE_NAME)));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(JOINED(cases[i].ARGS));
        RUN_RESULT got = FINISH(readers[i]);
        RUN_RESULT r = FINISH(runs[i]);
        EXPECT_EQ(r.STATUS, cases[i].STATUS) << r.STDOUT;
        EXPECT_EQ(got.STATUS, 0) << "the reader was ended after 5 s";
        if (cases[i].READ) {
            EXPECT_EQ(HEX(TEXT(got.STDOUT)), HEX(*cases[i].READ));
        }
        EXPECT_STATE(SNAPSHOT(*folders[i]), expected[i]);
    }
}

// A device as the output (a null device made in the scratch folder, as
// /dev/null is) is written directly and never removed, also when the run fails.
TEST(SafePipes, ADeviceAsTheOutputIsWrittenAndNeverRemoved) {
    struct CASE {
        std::vector<std::string> ARGS;
        const BYTES* INPUT;
        const char* INPUT_NAME;
        int STATUS;
    };
    const std::vector<CASE> cases = {
        {{"-W", "-ONUL.", "LOGO"}, &SMALL, "logo.pic", 0},
        {{"-W", "-ONUL.", "LOGO"}, &BAD_PICTURE, "logo.pic", 255},
        {{"-A", "-ONUL.", "LOGO"}, &SMALL_PCX, "logo.pcx", 0},
        {{"-P", "-ONUL.", "LOGO"}, &BAD_PCX, "logo.pcx", 255},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(JOINED(c.ARGS));
        SCRATCH s;
        if (::mknod(s.PATH("nul").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
            GTEST_SKIP() << "no device can be made here: " << std::strerror(errno);
        PUT(s, c.INPUT_NAME, *c.INPUT);
        STATE before = SNAPSHOT(s);
        RUN_RESULT r = TIMED_PICVERT(s.DIR, c.ARGS);
        EXPECT_EQ(r.STATUS, c.STATUS) << r.STDOUT;
        EXPECT_STATE(SNAPSHOT(s), before);
    }
}

// An output named onto a descriptor the process holds (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N, or a link leading there) is written through it
// as it stands: appended under ">>", after what a group wrote before it, and
// never truncated, replaced or removed, also when the run fails.
TEST(SafePipes, AnOutputOnAHeldDescriptorIsWrittenAsItStands) {
    struct CASE {
        const char* SCRIPT;    // run by sh in the folder; $P is the program
        const char* FILE;      // the file that collects standard output
        const char* BEFORE;    // what it holds before the image
        const char* AFTER;     // and after it
        bool IMAGE;            // the image is there at all
    };
    const CASE cases[] = {
        {"echo head > all.bin; $P -S -W -O/dev/stdout. logo >> all.bin", "all.bin", "head\n", "", true},
        {"{ echo header; $P -S -W -O/dev/stdout. logo; echo trailer; } > all.bin", "all.bin", "header\n",
         "trailer\n", true},
        {"{ echo header; $P -S -W -O/dev/fd/1. logo; echo trailer; } > all.bin", "all.bin", "header\n", "trailer\n",
         true},
        {"{ echo header; $P -S -W -O/proc/self/fd/1. logo; echo trailer; } > all.bin", "all.bin", "header\n",
         "trailer\n", true},
        {"echo head > all.bin; $P -S -W -O/DEV/STDOUT. logo >> all.bin", "all.bin", "head\n", "", true},
        {"ln -s /dev/stdout out.pcx; echo head > all.bin; $P -S -W -Oout logo >> all.bin", "all.bin", "head\n", "",
         true},
        {"$P -S -W -O/dev/stdout. logo | cat > all.bin", "all.bin", "", "", true},
        {"echo head > all.bin; $P -S -W -O/dev/stderr. logo 2>> all.bin", "all.bin", "head\n", "", true},
        // A run that fails before its first byte leaves the file as it was.
        {"echo head > all.bin; $P -S -W -O/dev/stdout. bad >> all.bin", "all.bin", "head\n", "", false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.SCRIPT);
        SCRATCH s;
        PUT(s, "logo.pic", SMALL);
        PUT(s, "bad.pic", BAD_PICTURE);
        ASSERT_EQ(RUN_PICVERT(s.DIR, {"-S", "-W", "-Oref", "logo"}).STATUS, 0);
        const BYTES image = s.READ("ref.pcx");
        std::vector<std::string> names = s.LIST();
        RUN_RESULT r = RUN_IN_CHILD([&] {
            if (::chdir(s.DIR.c_str()) != 0) ::_exit(98);
            std::string script = std::string("P=") + fs::absolute(PICVERT_BIN).string() + "; " + c.SCRIPT;
            ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        });
        EXPECT_EQ(r.STATUS, c.IMAGE ? 0 : 255) << r.STDOUT;
        BYTES expected = TEXT(c.BEFORE);
        if (c.IMAGE) expected.insert(expected.end(), image.begin(), image.end());
        const BYTES after = TEXT(c.AFTER);
        expected.insert(expected.end(), after.begin(), after.end());
        EXPECT_EQ(HEX(s.READ(c.FILE)), HEX(expected));
        // No temporary, no other file.
        names.push_back(c.FILE);
        if (std::string(c.SCRIPT).find("ln -s") != std::string::npos) names.push_back("out.pcx");
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        EXPECT_EQ(s.LIST(), names);
    }
}

// ---- interruption ---------------------------------------------------------------------------------

// A linker run waiting on its header file, a pipe that nobody reads (its
// header, longer than a pipe holds, cannot all go in), ended by a signal
// from outside: every file as it was, and the process ends by that signal.
TEST(SafeSignals, ARunWaitingOnAPipeEndedBySignalLeavesEveryFile) {
    std::string list;
    for (int i = 0; i < 1200; ++i) list += "a\r\n";
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    std::vector<std::unique_ptr<SCRATCH>> folders;
    std::vector<STATE> before;
    std::vector<CHILD> runs;
    for (int sig : signals) {
        (void)sig;
        folders.push_back(std::make_unique<SCRATCH>());
        const SCRATCH& s = *folders.back();
        PUT(s, "list.plk", TEXT(list));
        PUT(s, "a.pic", SMALL);
        PUT(s, "list.pic", EARLIER, 0640);
        PIPE(s, "list.ph");
        before.push_back(SNAPSHOT(s));
        runs.push_back(START_PICVERT(s.DIR, {"-L", "LIST"}));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(strsignal(signals[i]));
        EXPECT_TRUE(RUNNING(runs[i])) << "the run did not wait on its header file";
        ::kill(runs[i].PID, signals[i]);
        RUN_RESULT r = FINISH(runs[i]);
        EXPECT_EQ(r.STATUS, 128 + signals[i]);
        EXPECT_STATE(SNAPSHOT(*folders[i]), before[i]);
    }
}

// A run whose hangup or interrupt was ignored when it started (nohup, a
// script's background job) is not ended by it: waiting on its header file, a
// pipe, it takes the signal and goes on to its end once the pipe is read.
TEST(SafeSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        SCRATCH s;
        PUT(s, "list.plk", TEXT("a\r\n"));
        PUT(s, "a.pic", SMALL);
        PIPE(s, "list.ph");
        const std::string dir = s.DIR;
        const std::string program = PICVERT_BIN;
        CHILD run = START([dir, program, sig] {
            ::signal(sig, SIG_IGN);
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            ::execl(program.c_str(), program.c_str(), "-S", "-L", "LIST", static_cast<char*>(nullptr));
            ::_exit(127);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(run.PID, sig);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(RUNNING(run)) << "the ignored signal ended the run";
        int reader = ::open(s.PATH("list.ph").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::string header;
        char chunk[4096];
        for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) header.append(chunk, static_cast<size_t>(n));
        ::close(reader);
        RUN_RESULT r = FINISH(run);
        EXPECT_EQ(r.STATUS, 0);
        EXPECT_EQ(header.rfind("/* $CONVERT$ */\r\n", 0), 0u) << header;
        EXPECT_TRUE(s.EXISTS("list.pic"));
        std::vector<std::string> names = s.LIST();
        EXPECT_EQ(names.size(), 4u) << "a temporary was left";
    }
}

namespace {

class SafeSignalsAtEveryWrite : public ::testing::TestWithParam<int> {};

}  // namespace

// Each operation stopped by the signal at each of its writes in turn: the
// earlier outputs and the input byte for byte as they were, no temporary
// left, and the process ended by that signal.
TEST_P(SafeSignalsAtEveryWrite, LeavesEveryFileAsItWas) {
    if (!SIGNAL_SEAM) GTEST_FAIL() << NO_SIGNAL_SEAM;
    const int sig = GetParam();
    for (const JOB& job : JOBS_OVER_EARLIER_OUTPUTS()) {
        SCOPED_TRACE(job.NAME);
        SCRATCH s;
        const CLEAN_RUN clean = RUN_CLEAN(s, job.SETUP, job.ARGS);
        const STATE& before = clean.BEFORE;
        if (clean.COUNT.STATUS != 0) continue;
        EXPECT_GT(clean.COUNT.CALLS[HOST_FAULT_WRITE] + clean.COUNT.CALLS[HOST_FAULT_FLUSH], 0u);
        bool held = true;
        for (HOST_FAULT_KIND kind : {HOST_FAULT_WRITE, HOST_FAULT_FLUSH}) {
            for (uint32_t n : SPREAD(clean.COUNT.CALLS[kind], 20)) {
                if (!held) break;
                EMPTY(s);
                job.SETUP(s);
                CHILD c = START_INSIDE(
                    s.DIR, job.ARGS, [kind, n, sig] { ARM_SIGNAL(kind, n, sig); }, false);
                RUN_RESULT r = FINISH(c);
                std::string where = std::string(KIND_NAME[kind]) + " " + std::to_string(n);
                EXPECT_EQ(r.STATUS, 128 + sig) << where;
                STATE after = SNAPSHOT(s);
                EXPECT_STATE(after, before) << where;
                held = r.STATUS == 128 + sig && after == before;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SafeSignalsAtEveryWrite, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

namespace {

struct SAMPLE {
    const char* WHAT;
    std::vector<std::string> ARGS;
    std::function<void(const SCRATCH&)> SETUP;
    unsigned CEILING;    // no bit beyond these on any file the run makes
    std::string NEW_IN;  // the folder its temporaries go to: "" the scratch folder, or "sub"
};

}  // namespace

// Each run stopped (SIGSTOP) at each of its writes in turn and looked at:
// every file that was there is as it was, the final names untouched; what
// the run has made is regular files in the folder of the final name, with no
// bit beyond the final file's, none of an in-place run named .T$$.  Then a
// SIGTERM from outside ends it, and every file is as it was.
TEST(SafeSignals, ARunStoppedMidwayShowsOnlyPrivateTemporaries) {
    if (!SIGNAL_SEAM) GTEST_FAIL() << NO_SIGNAL_SEAM;
    const unsigned fresh = NEW_MODE();
    const std::vector<SAMPLE> samples = {
        {"-I of a 0600 input", {"-I", "LOGO"}, [](const SCRATCH& s) { PUT(s, "logo.pic", MEDIUM, 0600); }, 0600, ""},
        {"-I of a 04755 input", {"-I", "LOGO"}, [](const SCRATCH& s) { PUT(s, "logo.pic", MEDIUM, 04755); }, 0755, ""},
        {"-I -U of a 0600 input",
         {"-I", "-U", "LOGO"},
         [](const SCRATCH& s) { PUT(s, "logo.tmp", MEDIUM, 0600); },
         0600,
         ""},
        {"-W -U -T of a 0600 input",
         {"-W", "-U", "-T", "LOGO"},
         [](const SCRATCH& s) { PUT(s, "logo.tmp", MEDIUM, 0600); },
         0600,
         ""},
        {"-W over a 0600 output",
         {"-W", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.pic", MEDIUM, 0644);
             PUT(s, "logo.pcx", EARLIER, 0600);
         },
         0600,
         ""},
        {"-W to a new output", {"-W", "LOGO"}, [](const SCRATCH& s) { PUT(s, "logo.pic", MEDIUM, 0600); }, fresh, ""},
        {"-L over 0600 outputs", {"-L", "LIST"}, LIST_OVER_EARLIER_OUTPUTS, 0600, ""},
        {"-I through a link into sub",
         {"-I", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "sub/real.pic", MEDIUM, 0600);
             LINK(s, "sub/real.pic", "logo.pic");
         },
         0600,
         "sub"},
        {"-I -O naming sub",
         {"-I", "-OSUB/NEW", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.pic", MEDIUM, 0600);
             s.MKDIR("sub");
         },
         0600,
         ""},
        {"-W -O into sub",
         {"-W", "-OSUB/OUT", "LOGO"},
         [](const SCRATCH& s) {
             PUT(s, "logo.pic", MEDIUM, 0644);
             s.MKDIR("sub");
         },
         fresh,
         "sub"},
    };
    for (const SAMPLE& sample : samples) {
        SCOPED_TRACE(sample.WHAT);
        // An in-place run makes no file of the .T$$ name its result once had.
        const auto& a = sample.ARGS;
        auto given = [&](const char* flag) { return std::find(a.begin(), a.end(), flag) != a.end(); };
        const bool in_place = (given("-I") && !given("-W") && !given("-P")) || (given("-U") && given("-T"));
        SCRATCH s;
        const CLEAN_RUN clean = RUN_CLEAN(s, sample.SETUP, sample.ARGS);
        const STATE& before = clean.BEFORE;
        if (clean.COUNT.STATUS != 0) continue;
        bool held = true;
        for (HOST_FAULT_KIND kind : {HOST_FAULT_WRITE, HOST_FAULT_FLUSH}) {
            for (uint32_t n : SPREAD(clean.COUNT.CALLS[kind], 12)) {
                if (!held) break;
                std::string where = std::string(KIND_NAME[kind]) + " " + std::to_string(n);
                EMPTY(s);
                sample.SETUP(s);
                CHILD c = START_INSIDE(
                    s.DIR, sample.ARGS, [kind, n] { ARM_SIGNAL(kind, n, SIGSTOP); }, false);
                int status = 0;
                ::waitpid(c.PID, &status, WUNTRACED);
                EXPECT_TRUE(WIFSTOPPED(status)) << where << ": the run was not stopped";
                if (!WIFSTOPPED(status)) {
                    ::kill(c.PID, SIGKILL);
                    FINISH(c);
                    held = false;
                    break;
                }
                STATE now = SNAPSHOT(s);
                for (const auto& [name, e] : before) {
                    auto it = now.find(name);
                    bool same = it != now.end() &&
                                (e.KIND == 'd' ? it->second.KIND == 'd' && it->second.MODE == e.MODE : it->second == e);
                    EXPECT_TRUE(same) << where << ": " << name << " changed while the run was stopped:\n" << SHOW(now);
                    held = held && same;
                }
                for (const auto& [name, e] : now) {
                    if (before.count(name)) continue;
                    std::string dir = fs::path(name).parent_path().string();
                    bool fine = e.KIND == 'f' && (e.MODE & ~sample.CEILING) == 0 && dir == sample.NEW_IN &&
                                !(in_place && name.ends_with(".t$$"));
                    EXPECT_TRUE(fine) << where << ": the run shows " << name << " " << e.KIND << " " << std::oct
                                      << e.MODE;
                    held = held && fine;
                }
                ::kill(c.PID, SIGTERM);
                ::kill(c.PID, SIGCONT);
                RUN_RESULT r = FINISH(c);
                EXPECT_EQ(r.STATUS, 128 + SIGTERM) << where;
                STATE after = SNAPSHOT(s);
                EXPECT_STATE(after, before) << where;
                held = held && r.STATUS == 128 + SIGTERM && after == before;
            }
        }
    }
}

// -U without -T deletes its input only once its output is in place: stopped
// at that deletion, the run shows its output whole and its input still there.
TEST(SafeSignals, MinusUDeletesTheInputOnlyAfterTheOutputIsInPlace) {
    if (!SIGNAL_SEAM) GTEST_FAIL() << NO_SIGNAL_SEAM;
    SCRATCH s;
    auto setup = [&] {
        PUT(s, "logo.tmp", SMALL, 0640);
        PUT(s, "logo.pcx", EARLIER, 0600);
    };
    setup();
    STATE expected = SNAPSHOT(s);
    expected["logo.pcx"].DATA = CLEAN().PCX_OF_SMALL;
    const std::vector<std::string> args = {"-W", "-U", "LOGO"};
    COUNTED clean = RUN_COUNTED(s.DIR, args, [] { HOST_FAULT_DISARM(); });
    ASSERT_EQ(clean.STATUS, 0);
    ASSERT_GT(clean.CALLS[HOST_FAULT_DELETE], 0u) << "the run deleted nothing";
    EMPTY(s);
    setup();
    uint32_t last = clean.CALLS[HOST_FAULT_DELETE];
    CHILD c = START_INSIDE(
        s.DIR, args, [last] { ARM_SIGNAL(HOST_FAULT_DELETE, last, SIGSTOP); }, false);
    int status = 0;
    ::waitpid(c.PID, &status, WUNTRACED);
    EXPECT_TRUE(WIFSTOPPED(status));
    if (WIFSTOPPED(status)) {
        EXPECT_STATE(SNAPSHOT(s), expected);
    }
    ::kill(c.PID, SIGKILL);
    ::kill(c.PID, SIGCONT);
    FINISH(c);
}

// ---- concurrent runs ------------------------------------------------------------------------------

namespace {

std::vector<RUN_RESULT> ALL_AT_ONCE(const std::string& dir, const std::vector<std::vector<std::string>>& runs) {
    std::vector<CHILD> children;
    for (const auto& args : runs) children.push_back(START_PICVERT(dir, args));
    std::vector<RUN_RESULT> results;
    for (CHILD& c : children) results.push_back(FINISH(c));
    return results;
}

}  // namespace

// Fifteen in-place inversions of one file at once act as fifteen one after
// another: each succeeds, and the file is always there, whole and inverted,
// with its bits; no temporary is left.
TEST(SafeConcurrency, InPlaceRunsOnOneFileActOneAfterAnother) {
    const BYTES inverse = MADE_BY({"-I", "LOGO"}, {{"logo.pic", MEDIUM}}, "logo.pic");
    SCRATCH s;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EMPTY(s);
        PUT(s, "logo.pic", MEDIUM, 0640);
        std::vector<RUN_RESULT> results =
            ALL_AT_ONCE(s.DIR, std::vector<std::vector<std::string>>(15, {"-S", "-I", "LOGO"}));
        int failed = 0;
        for (const RUN_RESULT& r : results) failed += r.STATUS != 0;
        EXPECT_EQ(failed, 0);
        STATE after = SNAPSHOT(s);
        EXPECT_STATE(after, (STATE{{"logo.pic", FILE_OF(inverse, 0640)}}));
        if (failed || after != STATE{{"logo.pic", FILE_OF(inverse, 0640)}}) break;
    }
}

// Eight -W -U -T runs on one file at once: as one after another, the first
// converts it and the others find a PCX image where they want a picture.
TEST(SafeConcurrency, ReplacingConversionsOnOneFileActOneAfterAnother) {
    const BYTES pcx = MADE_BY({"-W", "LOGO"}, {{"logo.pic", MEDIUM}}, "logo.pcx");
    SCRATCH s;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EMPTY(s);
        PUT(s, "logo.tmp", MEDIUM, 0640);
        std::vector<RUN_RESULT> results =
            ALL_AT_ONCE(s.DIR, std::vector<std::vector<std::string>>(8, {"-S", "-W", "-U", "-T", "LOGO"}));
        int succeeded = 0, refused = 0;
        for (const RUN_RESULT& r : results) {
            succeeded += r.STATUS == 0;
            refused += r.STATUS == 255;
        }
        EXPECT_EQ(succeeded, 1);
        EXPECT_EQ(refused, 7);
        STATE after = SNAPSHOT(s);
        EXPECT_STATE(after, (STATE{{"logo.tmp", FILE_OF(pcx, 0640)}}));
        if (succeeded != 1 || refused != 7 || after != STATE{{"logo.tmp", FILE_OF(pcx, 0640)}}) break;
    }
}

// Conversions reading a file that in-place runs replace meanwhile: each reads
// the whole file of one moment or another, never a missing or a mixed one.
TEST(SafeConcurrency, ReadersOfAFileReplacedInPlaceSeeItWhole) {
    const BYTES of_original = MADE_BY({"-W", "LOGO"}, {{"logo.pic", MEDIUM}}, "logo.pcx");
    const BYTES inverse = MADE_BY({"-I", "LOGO"}, {{"logo.pic", MEDIUM}}, "logo.pic");
    const BYTES of_inverse = MADE_BY({"-W", "LOGO"}, {{"logo.pic", inverse}}, "logo.pcx");
    SCRATCH s;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EMPTY(s);
        PUT(s, "logo.pic", MEDIUM, 0640);
        std::vector<std::vector<std::string>> runs;
        for (int i = 0; i < 8; ++i) {
            runs.push_back({"-S", "-I", "LOGO"});
            runs.push_back({"-S", "-W", "-OW" + std::to_string(i), "LOGO"});
        }
        std::vector<RUN_RESULT> results = ALL_AT_ONCE(s.DIR, runs);
        bool held = true;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(results[i].STATUS, 0) << JOINED(runs[i]);
            held = held && results[i].STATUS == 0;
        }
        const STATE after = SNAPSHOT(s);
        auto is = [&](const std::string& name, auto&& test) {
            auto it = after.find(name);
            return it != after.end() && test(it->second);
        };
        bool kept = is("logo.pic", [](const ENTRY& e) { return e == FILE_OF(MEDIUM, 0640); });
        EXPECT_TRUE(kept) << "logo.pic after eight inversions:\n" << SHOW(after);
        held = held && kept;
        for (int i = 0; i < 8; ++i) {
            std::string name = "w" + std::to_string(i) + ".pcx";
            bool whole = is(name, [&](const ENTRY& e) { return e.DATA == of_original || e.DATA == of_inverse; });
            EXPECT_TRUE(whole) << name << " is no whole conversion:\n" << SHOW(after);
            held = held && whole;
        }
        EXPECT_EQ(after.size(), 9u) << SHOW(after);
        if (!held || after.size() != 9u) break;
    }
}

// Every operation on files of its own, all in one folder at once, leaves
// exactly what the same runs one after another leave.
TEST(SafeConcurrency, RunsOnDistinctFilesInOneFolderLeaveWhatSerialRunsLeave) {
    const BYTES glyphs = EXAMPLE("glyphs.pcx");
    const BYTES smile = EXAMPLE("smile.pcx");
    std::vector<std::vector<std::string>> runs;
    auto setup = [&](const SCRATCH& s) {
        for (int i = 0; i < 3; ++i) {
            std::string n = std::to_string(i);
            PUT(s, "w" + n + ".pic", MEDIUM);
            PUT(s, "u" + n + ".tmp", MEDIUM);
            PUT(s, "p" + n + ".pcx", MEDIUM_PCX);
            PUT(s, "m" + n + ".pcx", MEDIUM_PCX);
            PUT(s, "i" + n + ".pic", MEDIUM, 0600);
            PUT(s, "j" + n + ".tmp", MEDIUM, 0604);
            PUT(s, "a" + n + ".pcx", SMALL_PCX);
            PUT(s, "f" + n + ".pcx", glyphs);
            PUT(s, "c" + n + ".pcx", smile);
            PUT(s, "l" + n + ".plk", TEXT("l" + n + "a\r\nl" + n + "b\r\n"));
            PUT(s, "l" + n + "a.pic", SMALL);
            PUT(s, "l" + n + "b.pic", MEDIUM);
            PUT(s, "w" + n + ".pcx", EARLIER, 0600);
            PUT(s, "l" + n + ".ph", EARLIER, 0600);
        }
    };
    for (int i = 0; i < 3; ++i) {
        std::string n = std::to_string(i);
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-W", "W" + n},
                                                                                          {"-W", "-U", "-T", "U" + n},
                                                                                          {"-P", "P" + n},
                                                                                          {"-P", "-M2", "M" + n},
                                                                                          {"-I", "I" + n},
                                                                                          {"-I", "-U", "J" + n},
                                                                                          {"-A", "A" + n},
                                                                                          {"-F", "F" + n},
                                                                                          {"-C", "C" + n},
                                                                                          {"-L", "L" + n}})
            runs.push_back(args);
    }
    SCRATCH serial;
    setup(serial);
    for (const auto& args : runs) ASSERT_EQ(RUN_PICVERT(serial.DIR, args).STATUS, 0) << JOINED(args);
    const STATE expected = SNAPSHOT(serial);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SCRATCH s;
        setup(s);
        std::vector<RUN_RESULT> results = ALL_AT_ONCE(s.DIR, runs);
        for (size_t i = 0; i < runs.size(); ++i)
            EXPECT_EQ(results[i].STATUS, 0) << JOINED(runs[i]) << ": " << results[i].STDOUT;
        STATE after = SNAPSHOT(s);
        EXPECT_STATE(after, expected);
        if (after != expected) break;
    }
}
