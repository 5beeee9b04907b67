// Fault injection: each job runs in-process once cleanly, to count its host
// file calls, then once for every call of every kind with that call failed
// by a host error.  Whatever fails, the run ends with its progress line and
// one error line and a non-zero status (or with the unrecoverable stop where
// positioning a file or finding its length fails), never crashes, leaves no
// host file open, and leaves every file byte for byte as it was, or holding
// its complete result.  A run with two outputs leaves both as they were or
// both complete: where the removal of a replaced file fails after the other
// one's, both are in place and the failure is told.
// Only a call that cannot matter lets the run succeed (a failed look-up may
// leave a file it made under the name in its DOS form rather than in lower
// case).
#include "support/host/host.h"
#include "tests/file_layer_fixture.h"
#include "tests/formats.h"
#include "tests/inprocess.h"
#include "tests/testkit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A directory's files: bytes and permission bits by name.
struct FILE_STATE {
    BYTES BYTES_OF;
    unsigned MODE;
    bool operator==(const FILE_STATE&) const = default;
};
using FILES = std::map<std::string, FILE_STATE>;

// Inputs carry bits that a new file does not get, so that a result put in
// place of its input shows whether it took them over.
constexpr unsigned INPUT_MODE = 0640;

constexpr const char* KIND_NAMES[HOST_FAULT_KINDS] = {
    "any", "open", "read", "write", "flush", "seek", "length", "close", "delete", "rmdir", "rename", "lookup", "lock",
};

struct HOST_ERROR {
    int CODE;
    const char* NAME;
};

// The host errors tried on each kind of call.  An interrupted call (EINTR)
// is no failure: it is made again, or for a close, the file is closed.
std::vector<HOST_ERROR> ERRORS_FOR(HOST_FAULT_KIND kind) {
    switch (kind) {
    case HOST_FAULT_OPEN: return {{EACCES, "EACCES"}, {EIO, "EIO"}, {ENOSPC, "ENOSPC"}, {EINTR, "EINTR"}};
    case HOST_FAULT_READ: return {{EIO, "EIO"}, {EINTR, "EINTR"}};
    case HOST_FAULT_WRITE:
    case HOST_FAULT_FLUSH: return {{EIO, "EIO"}, {ENOSPC, "ENOSPC"}, {HOST_FAULT_SHORT, "short"}, {EINTR, "EINTR"}};
    case HOST_FAULT_CLOSE: return {{EIO, "EIO"}, {ENOSPC, "ENOSPC"}, {EINTR, "EINTR"}};
    case HOST_FAULT_DELETE: return {{EACCES, "EACCES"}, {EIO, "EIO"}};
    case HOST_FAULT_RENAME: return {{EACCES, "EACCES"}, {EXDEV, "EXDEV"}, {EIO, "EIO"}};
    case HOST_FAULT_LOOKUP: return {{EACCES, "EACCES"}, {EIO, "EIO"}, {ENOENT, "ENOENT"}};
    case HOST_FAULT_LOCK: return {{EIO, "EIO"}, {EINTR, "EINTR"}};
    default: return {{EIO, "EIO"}};
    }
}

// The number a failed call of KIND with host error CODE shows in its
// message, where the message shows that call's own number.
int16_t NUMBER_FOR(HOST_FAULT_KIND kind, int code) {
    if (code == HOST_FAULT_SHORT) return SK_ERR_WRITEFAULT;  // part of the bytes written
    if (kind == HOST_FAULT_RENAME && code == EACCES) return SK_ERR_BADNAME;
    switch (code) {
    case EACCES: return SK_ERR_ACCESS;
    case EIO: return SK_ERR_FAILURE;
    case ENOSPC: return SK_ERR_DISKFULL;
    case EXDEV: return SK_ERR_BADDEVICE;
    default: return 0;
    }
}

bool SHOWS_OWN_NUMBER(HOST_FAULT_KIND kind) {
    switch (kind) {
    case HOST_FAULT_OPEN:
    case HOST_FAULT_READ:
    case HOST_FAULT_WRITE:
    case HOST_FAULT_FLUSH:
    case HOST_FAULT_CLOSE:
    case HOST_FAULT_DELETE:
    case HOST_FAULT_RENAME: return true;
    default: return false;
    }
}

struct JOB {
    std::string NAME;
    std::vector<std::string> ARGS;
    std::map<std::string, BYTES> INPUT_BYTES;  // the directory before the run
    std::set<std::string> MADE;                // what a clean run adds to it
    std::string REPLACED;                      // the input the result takes the place of, or ""
    FILES INPUTS = {};                         // INPUT_BYTES with their permission bits
};

BYTES RANDOM_PIC(std::mt19937& rng, int width, int height) {
    return PIC_FILE(width, height, JOIN(RANDOM_ROWS(rng, height, ROW_BYTES(width))));
}

BYTES RANDOM_PCX(std::mt19937& rng, int width, int height) {
    int bplin = ROW_BYTES(width);
    return PCX_FILE(width, height, bplin, RANDOM_ROWS(rng, height, bplin));
}

// Rows of noise, which the run-length code hardly shortens.
BYTES NOISE_PCX(std::mt19937& rng, int width, int height) {
    int bplin = ROW_BYTES(width);
    ROWS rows(height, BYTES(bplin));
    for (BYTES& row : rows)
        for (uint8_t& b : row) b = static_cast<uint8_t>(rng());
    return PCX_FILE(width, height, bplin, rows);
}

#ifndef PICVERT_SOURCE_DIR
#define PICVERT_SOURCE_DIR "."
#endif

// A file of the bundled examples.
BYTES EXAMPLE(const std::string& name) {
    std::ifstream in(std::string(PICVERT_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return BYTES(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<JOB> MAKE_JOBS() {
    std::mt19937 rng(8);
    // Pictures and PCX images of more than one 512-byte block, so that
    // reading takes several calls (the text output of -A stays short, one
    // call per line); host names in lower case, so that names are looked up.
    BYTES pic = RANDOM_PIC(rng, 100, 40);
    BYTES pcx = NOISE_PCX(rng, 100, 40);
    BYTES small_pcx = RANDOM_PCX(rng, 40, 5);
    std::string list = "a\r\nb.pic\r\nC\r\n";
    return {
        {"-I LOGO", {"-I", "LOGO"}, {{"logo.pic", pic}}, {}, "logo.pic"},
        {"-W -U -T LOGO", {"-W", "-U", "-T", "LOGO"}, {{"LOGO.TMP", pic}}, {}, "LOGO.TMP"},
        {"-W LOGO", {"-W", "LOGO"}, {{"logo.pic", pic}}, {"logo.pcx"}, ""},
        {"-P LOGO", {"-P", "LOGO"}, {{"logo.pcx", pcx}}, {"logo.pic"}, ""},
        {"-P -M2 LOGO", {"-P", "-M2", "LOGO"}, {{"logo.pcx", pcx}}, {"logo.pix"}, ""},
        {"-A LOGO", {"-A", "LOGO"}, {{"logo.pcx", small_pcx}}, {"logo.asm"}, ""},
        {"-F GLYPHS", {"-F", "GLYPHS"}, {{"glyphs.pcx", EXAMPLE("glyphs.pcx")}}, {"glyphs.fsc"}, ""},
        {"-C SMILE", {"-C", "SMILE"}, {{"smile.pcx", EXAMPLE("smile.pcx")}}, {"smile.fsc"}, ""},
        {"-L LIST",
         {"-L", "LIST"},
         {{"list.plk", BYTES(list.begin(), list.end())},
          {"a.pic", RANDOM_PIC(rng, 16, 3)},
          {"b.pic", RANDOM_PIC(rng, 300, 20)},
          {"C.PIC", RANDOM_PIC(rng, 7, 1)}},
         {"list.pic", "list.ph"},
         ""},
        {"-L LIST over earlier outputs",
         {"-L", "LIST"},
         {{"list.plk", BYTES{'a', '\r', '\n'}},
          {"a.pic", RANDOM_PIC(rng, 16, 3)},
          {"list.pic", RANDOM_PIC(rng, 8, 2)},
          {"list.ph", BYTES{'o', 'l', 'd', '\r', '\n'}}},
         {},
         ""},
    };
}

std::vector<JOB> JOBS() {
    std::vector<JOB> jobs = MAKE_JOBS();
    for (JOB& job : jobs)
        for (const auto& [name, bytes] : job.INPUT_BYTES) job.INPUTS[name] = {bytes, INPUT_MODE};
    return jobs;
}

// ---- one run ----------------------------------------------------------------

FILES STATE(const SCRATCH& s) {
    FILES files;
    for (const std::string& name : s.LIST()) {
        struct stat st {};
        ::stat(s.PATH(name).c_str(), &st);
        files[name] = {s.READ(name), static_cast<unsigned>(st.st_mode & 07777)};
    }
    return files;
}

void PUT_BACK(const SCRATCH& s, const FILES& files) {
    for (const std::string& name : s.LIST()) std::filesystem::remove_all(s.PATH(name));
    for (const auto& [name, file] : files) {
        s.WRITE(name, file.BYTES_OF);
        ::chmod(s.PATH(name).c_str(), file.MODE);
    }
}

struct RUN {
    RUN_RESULT RESULT;
    FILES AFTER;
    bool FDS_SAME;
};

RUN RUN_JOB(const SCRATCH& s, const JOB& job) {
    PUT_BACK(s, job.INPUTS);
    std::vector<bool> before = OPEN_DESCRIPTORS();
    RUN run{RUN_INPROCESS(s.DIR, job.ARGS), {}, false};
    run.FDS_SAME = OPEN_DESCRIPTORS() == before;
    run.AFTER = STATE(s);
    return run;
}

// ---- judging a run ------------------------------------------------------------

struct CLEAN {
    std::string PROGRESS;  // the progress line with its CR LF
    FILES RESULT;          // the directory after a clean run
    uint32_t CALLS[HOST_FAULT_KINDS];
};

struct CELL {
    std::string OUTCOME;  // "ok", "fail -40", "part -38", "panic 20 1"
    std::string PROBLEM;  // empty when the cell holds
};

std::string LEAF(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string NAMES(const FILES& files) {
    std::string text;
    for (const auto& [name, file] : files) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", file.MODE);
        text += " " + name + "(" + std::to_string(file.BYTES_OF.size()) + " bytes, " + mode + ")";
    }
    return text;
}

// The same files with the same bytes, their permission bits aside.
bool SAME_BUT_BITS(const FILES& a, const FILES& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [name, file] : a) {
        auto other = b.find(name);
        if (other == b.end() || other->second.BYTES_OF != file.BYTES_OF) return false;
    }
    return true;
}

// FILES with the names of the files a run made (every one that is no input)
// in lower case.
FILES MADE_IN_LOWER_CASE(const JOB& job, const FILES& files) {
    FILES lowered;
    for (const auto& [name, file] : files) {
        lowered[job.INPUTS.count(name) ? name : MADE_NAME(name)] = file;
    }
    return lowered;
}

CELL JUDGE(const JOB& job, const CLEAN& clean, HOST_FAULT_KIND kind, int code, const RUN& run) {
    const RUN_RESULT& r = run.RESULT;
    std::string path = HOST_FAULT_PATH();
    CELL cell;
    auto problem = [&](const std::string& text) {
        if (cell.PROBLEM.empty()) cell.PROBLEM = text;
    };
    if (!run.FDS_SAME) problem("a host file left open");

    if (code == EINTR && r.STATUS != 0) problem("an interrupted call ended the run");
    if (r.STATUS == 0) {
        cell.OUTCOME = "ok";
        // Only a look-up, or closing a file that was only read, may fail
        // without consequence.
        // The lock of an in-place run's input: where it cannot be had,
        // the run goes on without it.
        // An output that is there already, whose folder refuses a new file
        // (EACCES), is written where it stands.
        bool may_pass = code == EINTR || kind == HOST_FAULT_LOOKUP || kind == HOST_FAULT_LOCK ||
                        (kind == HOST_FAULT_CLOSE && job.INPUTS.count(LEAF(path))) ||
                        (kind == HOST_FAULT_OPEN && code == EACCES && job.INPUTS.count(LEAF(path)) &&
                         !job.MADE.count(LEAF(path)) && job.REPLACED != LEAF(path));
        if (!may_pass) problem("success reported after a failed " + std::string(KIND_NAMES[kind]) + " of " + path);
        if (r.STDOUT != clean.PROGRESS) problem("messages: " + r.STDOUT);
        if (run.AFTER == clean.RESULT) return cell;
        // A name whose look-up failed is taken as it stands, in its DOS
        // form: a file the run made may have that name.
        if (kind == HOST_FAULT_LOOKUP && MADE_IN_LOWER_CASE(job, run.AFTER) == clean.RESULT) {
            cell.OUTCOME = "ok, made under its DOS name";
            return cell;
        }
        // An output whose look-up failed is taken for a new one: its bytes
        // complete, with the bits of a new file.
        if (kind == HOST_FAULT_LOOKUP && SAME_BUT_BITS(run.AFTER, clean.RESULT)) {
            cell.OUTCOME = "ok, with a new file's bits";
            return cell;
        }
        problem("result not complete:" + NAMES(run.AFTER));
        return cell;
    }

    if (r.STATUS == 1) {
        const char* code_text = kind == HOST_FAULT_SEEK ? "20 1" : "20 2";
        cell.OUTCOME = std::string("panic ") + code_text;
        std::string stop = std::string("\r\nSKLIB UNRECOVERABLE ERROR ") + code_text;
        if (kind != HOST_FAULT_SEEK && kind != HOST_FAULT_LENGTH) problem("unrecoverable stop");
        if (r.STDOUT != stop && r.STDOUT != clean.PROGRESS + stop) problem("messages: " + r.STDOUT);
        // The stop's exit actions remove what the run had written.
        if (run.AFTER != job.INPUTS) problem("files after the stop:" + NAMES(run.AFTER));
        return cell;
    }

    // One error line, after the progress line when the run got that far.
    std::string line = r.STDOUT;
    if (line.compare(0, clean.PROGRESS.size(), clean.PROGRESS) == 0) line.erase(0, clean.PROGRESS.size());
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0 || line.find("\r\n") != line.size() - 2 ||
        line.compare(0, 5, "Error") != 0) {
        problem("messages: " + r.STDOUT);
        line = "?";
    } else {
        line.resize(line.size() - 2);
    }
    std::string shown = std::to_string(r.STATUS);
    if (line.compare(0, 7, "Error -") == 0) {
        int number = std::atoi(line.c_str() + 6);
        shown = std::to_string(number);
        if ((number & 0xFF) != r.STATUS) problem("status " + std::to_string(r.STATUS) + " after: " + line);
        if (SHOWS_OWN_NUMBER(kind) && NUMBER_FOR(kind, code) != 0 && number != NUMBER_FOR(kind, code))
            problem("number " + std::to_string(number) + " for this failure: " + line);
    }

    if (run.AFTER == job.INPUTS) {
        cell.OUTCOME = "fail " + shown;
        return cell;
    }
    // Two outputs in place, the removal of the file the second replaced
    // failed after the first one's: both are complete, and the failure told.
    if (kind == HOST_FAULT_RENAME && run.AFTER == clean.RESULT) {
        cell.OUTCOME = "both " + shown;
        if (line.find("writing header file") == std::string::npos) problem("outputs in place after: " + line);
        return cell;
    }
    cell.OUTCOME = "fail " + shown;
    problem("files after the failure:" + NAMES(run.AFTER) + " after: " + line);
    return cell;
}

// ---- the matrix ---------------------------------------------------------------

// The calls of one kind in one job that had the same outcomes.
struct ROW {
    std::string JOB;
    HOST_FAULT_KIND KIND;
    std::string OUTCOMES;
    std::vector<std::pair<uint32_t, uint32_t>> CALLS;  // ranges of call numbers
    std::set<std::string> PATHS;
};

void ADD_CELL(std::vector<ROW>& rows, const std::string& job, HOST_FAULT_KIND kind, uint32_t n, const std::string& path,
              const std::string& outcomes) {
    ROW* row = nullptr;
    for (ROW& r : rows)
        if (r.JOB == job && r.KIND == kind && r.OUTCOMES == outcomes) row = &r;
    if (row == nullptr) {
        rows.push_back({job, kind, outcomes, {}, {}});
        row = &rows.back();
    }
    if (!row->CALLS.empty() && row->CALLS.back().second + 1 == n) row->CALLS.back().second = n;
    else row->CALLS.push_back({n, n});
    row->PATHS.insert(path);
}

std::string MATRIX_MARKDOWN(const std::vector<ROW>& rows) {
    std::ostringstream out;
    out << "| job | call | numbers | files | outcome by host error |\n|---|---|---|---|---|\n";
    for (const ROW& row : rows) {
        std::string calls;
        for (auto [first, last] : row.CALLS)
            calls += (calls.empty() ? "" : ", ") + std::to_string(first) +
                     (last != first ? "-" + std::to_string(last) : std::string());
        std::string paths;
        for (const std::string& p : row.PATHS) paths += (paths.empty() ? "" : ", ") + p;
        out << "| " << row.JOB << " | " << KIND_NAMES[row.KIND] << " | " << calls << " | " << paths << " | "
            << row.OUTCOMES << " |\n";
    }
    return out.str();
}

}  // namespace

TEST(FaultInjection, EveryCallOfEveryJobFailedInTurn) {
    std::vector<ROW> rows;
    size_t runs = 0;
    for (const JOB& job : JOBS()) {
        SCRATCH s;
        HOST_FAULT_DISARM();
        RUN first = RUN_JOB(s, job);
        CLEAN clean{};
        for (int k = 0; k < HOST_FAULT_KINDS; ++k) clean.CALLS[k] = HOST_FAULT_CALLS(static_cast<HOST_FAULT_KIND>(k));
        ASSERT_EQ(first.RESULT.STATUS, 0) << job.NAME << ": " << first.RESULT.STDOUT;
        clean.PROGRESS = first.RESULT.STDOUT;
        clean.RESULT = first.AFTER;
        ASSERT_EQ(clean.PROGRESS.find("\r\n"), clean.PROGRESS.size() - 2) << job.NAME << ": " << clean.PROGRESS;
        // The clean run makes what it should, and its calls are counted in one
        // sequence as well as by kind.
        std::set<std::string> names;
        for (const auto& [name, bytes] : clean.RESULT) names.insert(name);
        std::set<std::string> expected = job.MADE;
        for (const auto& [name, bytes] : job.INPUTS) expected.insert(name);
        ASSERT_EQ(names, expected) << job.NAME;
        if (!job.REPLACED.empty()) {
            // The result took the input's place, its host name and its bits.
            ASSERT_NE(clean.RESULT.at(job.REPLACED).BYTES_OF, job.INPUTS.at(job.REPLACED).BYTES_OF) << job.NAME;
            ASSERT_EQ(clean.RESULT.at(job.REPLACED).MODE, INPUT_MODE) << job.NAME;
        }
        uint32_t sum = 0;
        for (int k = 1; k < HOST_FAULT_KINDS; ++k) sum += clean.CALLS[k];
        EXPECT_EQ(clean.CALLS[HOST_FAULT_ANY], sum) << job.NAME;
        // Counted in one sequence, the last call is the last one made.
        for (uint32_t n : {sum, sum + 1}) {
            HOST_FAULT_ARM(HOST_FAULT_ANY, n, EIO);
            RUN_JOB(s, job);
            EXPECT_EQ(HOST_FAULT_FIRED(), n == sum) << job.NAME << " call " << n << " of all";
            HOST_FAULT_DISARM();
        }

        for (int k = 1; k < HOST_FAULT_KINDS; ++k) {
            auto kind = static_cast<HOST_FAULT_KIND>(k);
            for (uint32_t n = 1; n <= clean.CALLS[k]; ++n) {
                std::string outcomes;
                std::string path;
                for (const HOST_ERROR& e : ERRORS_FOR(kind)) {
                    HOST_FAULT_ARM(kind, n, e.CODE);
                    RUN run = RUN_JOB(s, job);
                    ++runs;
                    bool fired = HOST_FAULT_FIRED();
                    CELL cell = JUDGE(job, clean, kind, e.CODE, run);
                    path = HOST_FAULT_PATH();
                    HOST_FAULT_DISARM();
                    EXPECT_TRUE(fired) << job.NAME << " " << KIND_NAMES[k] << " #" << n;
                    EXPECT_EQ(cell.PROBLEM, "")
                        << job.NAME << ": " << KIND_NAMES[k] << " #" << n << " (" << path << ") " << e.NAME;
                    outcomes += (outcomes.empty() ? "" : ", ") + std::string(e.NAME) + ": " + cell.OUTCOME;
                }
                ADD_CELL(rows, job.NAME, kind, n, LEAF(path), outcomes);
            }
        }
    }
    HOST_FAULT_DISARM();
    // The matrix, for the record of the proof, where PICVERT_FAULT_MATRIX names a file.
    if (const char* where = std::getenv("PICVERT_FAULT_MATRIX")) {
        std::ofstream out(where);
        out << MATRIX_MARKDOWN(rows);
    }
    RecordProperty("runs", static_cast<int>(runs));
}

// A text output whose close fails: the line layer passes the failure on, and
// the run ends as a failed write does, leaving no output.
TEST(FaultInjection, FailedCloseOfATextOutput) {
    SCRATCH s;
    std::mt19937 rng(3);
    s.WRITE("logo.pcx", RANDOM_PCX(rng, 24, 3));
    HOST_FAULT_ARM(HOST_FAULT_CLOSE, 1, EIO);
    RUN_RESULT r = RUN_INPROCESS(s.DIR, {"-A", "LOGO"});
    std::string path = HOST_FAULT_PATH();
    HOST_FAULT_DISARM();
    ASSERT_EQ(path, "logo.asm");
    EXPECT_EQ(r.STATUS, 216);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Converting " + DOS_NAME(s, "LOGO.PCX") + " from pcx to asm",
                                    "Error -40,writing to output file"}));
    EXPECT_EQ(s.LIST(), std::vector<std::string>{"logo.pcx"});
}

// The linker's check of its list reads the list once before the output is
// opened.  A read that fails there ends the run at once: had the check been
// cut short, the output's open would truncate a listed picture named like
// the output before the linker read it.
TEST(FaultInjection, FailedReadWhileTheListIsChecked) {
    SCRATCH s;
    std::mt19937 rng(4);
    BYTES listed = RANDOM_PIC(rng, 16, 2);
    s.WRITE("A.PIC", RANDOM_PIC(rng, 8, 1));
    s.WRITE("LIST.PIC", listed);
    s.WRITE_TEXT("LIST.PLK", "A\r\nLIST\r\n");
    HOST_FAULT_ARM(HOST_FAULT_READ, 1, EIO);
    RUN_RESULT r = RUN_INPROCESS(s.DIR, {"-L", "LIST"});
    std::string path = HOST_FAULT_PATH();
    HOST_FAULT_DISARM();
    ASSERT_EQ(path, "LIST.PLK");
    EXPECT_EQ(r.STATUS, 216);
    EXPECT_EQ(r.STDOUT, CRLF_LINES({"Error -40 reading link file"}));
    EXPECT_EQ(s.READ("LIST.PIC"), listed);
    EXPECT_EQ(s.LIST(), (std::vector<std::string>{"A.PIC", "LIST.PIC", "LIST.PLK"}));
}

// Gathered writes (the file layer on the host layer): a failed write is
// reported, with its number, by the call that finds it, whether that is the
// write that fills the gathering buffer, the flush or the close, or the next
// write, flush or close after a read or seek of the file made the gathered
// bytes go out.
using FaultInjectionFileLayer = FILE_LAYER_TEST;

TEST_F(FaultInjectionFileLayer, GatheredWritesReportTheirFailure) {
    struct CASE {
        HOST_FAULT_KIND KIND;
        uint32_t CALL;
        int ERROR;
        const char* STEPS;   // W a write of 16,384 bytes, w of 100, S a seek to 0, F a flush, C the close
        size_t REPORTED_BY;  // the step that returns the failure
        int16_t NUMBER;
        size_t LENGTH;  // of the file afterwards
    };
    const CASE cases[] = {
        // The 4th write fills the buffer; the 5th goes where the layer's
        // position stayed, behind the 3rd.
        {HOST_FAULT_FLUSH, 1, EIO, "WWWWWFC", 3, SK_ERR_FAILURE, 65536},
        {HOST_FAULT_WRITE, 2, ENOSPC, "WWWWWFC", 3, SK_ERR_DISKFULL, 65536},  // its bytes go out with the 4th
        {HOST_FAULT_WRITE, 5, EIO, "WWWWWFC", 5, SK_ERR_FAILURE, 65536},      // gathered until the flush
        {HOST_FAULT_WRITE, 1, EIO, "wC", 1, SK_ERR_FAILURE, 0},               // until the close
        {HOST_FAULT_FLUSH, 1, ENOSPC, "wSwFC", 2, SK_ERR_DISKFULL, 0},  // found by the seek, told by the next write
        {HOST_FAULT_FLUSH, 1, HOST_FAULT_SHORT, "wC", 1, SK_ERR_WRITEFAULT, 50},
        {HOST_FAULT_CLOSE, 1, EIO, "wFC", 2, SK_ERR_FAILURE, 100},
    };
    BYTES piece(16384, 0x5A);
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(n++);
        SK_SPEC name = "OUT.BIN";
        HANDLE h = 0;
        ASSERT_EQ(SK_OPEN(&h, name, SK_MODE_BINARY_WRITE), 0);
        HOST_FAULT_ARM(c.KIND, c.CALL, c.ERROR);
        std::vector<int16_t> results;
        for (const char* step = c.STEPS; *step; ++step) {
            int32_t at = 0;
            switch (*step) {
            case 'W': results.push_back(SK_WRITE(h, piece.data(), 16384)); break;
            case 'w': results.push_back(SK_WRITE(h, piece.data(), 100)); break;
            case 'S': results.push_back(SK_SEEK(h, SK_SEEK_ABSOLUTE, &at)); break;
            case 'F': results.push_back(SK_FLUSH(h)); break;
            case 'C': results.push_back(SK_CLOSE(h)); break;
            }
        }
        EXPECT_TRUE(HOST_FAULT_FIRED());
        HOST_FAULT_DISARM();
        ASSERT_EQ(SK_COMMIT(), 0);
        std::vector<int16_t> expected(results.size(), 0);
        expected[c.REPORTED_BY] = c.NUMBER;
        EXPECT_EQ(results, expected) << c.STEPS;
        EXPECT_EQ(S.READ("out.bin").size(), c.LENGTH) << c.STEPS;
    }
}

// Runs refused because their output is their input (or a listed picture):
// a look-up that fails while the two names are compared must not let the
// output's open truncate the input.
TEST(FaultInjection, FailedLookUpInTheSameFileCheck) {
    const std::vector<std::vector<std::string>> runs = {
        {"-I", "LOGO.T$$"}, {"-W", "-OLOGO.PIC", "LOGO"}, {"-L", "LIST"}};
    std::mt19937 rng(6);
    FILES files;
    for (const char* name : {"LOGO.T$$", "LOGO.PIC", "LIST.PIC"}) files[name] = {RANDOM_PIC(rng, 16, 2), INPUT_MODE};
    std::string list = "LOGO\r\nLIST\r\n";
    files["LIST.PLK"] = {BYTES(list.begin(), list.end()), INPUT_MODE};
    const std::string refusal = "Error, output file is the same as input file\r\n";
    SCRATCH s;
    for (const auto& args : runs) {
        PUT_BACK(s, files);
        HOST_FAULT_DISARM();
        RUN_RESULT clean = RUN_INPROCESS(s.DIR, args);
        ASSERT_EQ(clean.STATUS, 255) << args[1];
        ASSERT_EQ(clean.STDOUT, refusal) << args[1];
        uint32_t lookups = HOST_FAULT_CALLS(HOST_FAULT_LOOKUP);
        for (uint32_t n = 1; n <= lookups; ++n) {
            for (int code : {EIO, ENOENT}) {
                PUT_BACK(s, files);
                HOST_FAULT_ARM(HOST_FAULT_LOOKUP, n, code);
                RUN_RESULT r = RUN_INPROCESS(s.DIR, args);
                std::string path = HOST_FAULT_PATH();
                HOST_FAULT_DISARM();
                EXPECT_NE(r.STATUS, 0) << args[1] << " lookup #" << n << " (" << path << ") " << code;
                EXPECT_TRUE(STATE(s) == files)
                    << args[1] << " lookup #" << n << " (" << path << ") " << code << ": " << r.STDOUT;
            }
        }
    }
}
