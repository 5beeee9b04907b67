// The long options.  Unlike the DOS command line they take host paths as
// given, write their results to standard output with LF line ends and
// their failures to standard error as "picvert: FILE: reason", and end with
// 0, 1 (a file missing, unreadable, damaged or of another kind) or 2 (a
// wrong command line).
#include "long_options.h"

#include "to_format.h"

#include "../look/describe.h"
#include "../look/draw.h"
#include "../look/split.h"
#include "../support/host/host_paths.h"
#include "picvert.h"

#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int DONE = 0;
constexpr int TROUBLE = 1;  // a file missing, unreadable, damaged or of another kind
constexpr int MISUSE = 2;   // a wrong command line

constexpr const char* OPTION_LINES[] = {
    "picvert --info FILE...                       Describe picture files and PCX images",
    "picvert --show [--invert] [--ascii] FILE...  Describe them and draw their bitmaps",
    "picvert --split FILE [DIR]                   One picture file per bitmap, and a list linking them",
    "picvert --to FORMAT [--invert] [--dir DIR | --output FILE] [--verbose] [--] FILE...",
    "                                             Convert to png, pbm, pcx, pic, pix, asm, fsc or char",
};

// Standard output, gathered; the first failure stops it and is kept.
struct OUTPUT {
    std::string PENDING;
    int FAILURE;
};

void flush(OUTPUT& out) {
    if (out.FAILURE == 0 && !out.PENDING.empty()) out.FAILURE = host_paths::write_out(out.PENDING);
    out.PENDING.clear();
}

void put_line(OUTPUT& out, const std::string& line) {
    if (out.FAILURE != 0) return;
    out.PENDING += line;
    out.PENDING += '\n';
    if (out.PENDING.size() >= 65536) flush(out);
}

// Reports a failed standard output; STATUS otherwise.
int finish(OUTPUT& out, int status) {
    flush(out);
    if (out.FAILURE == 0) return status;
    complain("standard output", host_paths::reason(out.FAILURE));
    return TROUBLE;
}

// ---- host paths as strings

using host_paths::dir_of;
using host_paths::leaf_of;

// ---- the command line

struct COMMAND {
    std::vector<std::string> FILES;
    bool INVERT;
    bool ASCII;
};

// The words behind the option: FLAGS allowed ones among them, "--" ends them.
// Returns MISUSE after complaining, else DONE.
int read_words(int argc, char** argv, bool flags, COMMAND& command) {
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        if (options && word == "--") {
            options = false;
        } else if (options && word.rfind("--", 0) == 0) {
            if (flags && word == "--invert") command.INVERT = true;
            else if (flags && word == "--ascii") command.ASCII = true;
            else {
                complain(word, "unknown option");
                return MISUSE;
            }
        } else {
            command.FILES.push_back(word);
        }
    }
    return DONE;
}

int help(OUTPUT& out) {
    for (const char* line : usage_lines()) put_line(out, line);
    for (const char* line : OPTION_LINES) put_line(out, line);
    return finish(out, DONE);
}

// --info and --show: each file described, and with --show drawn.
int describe_files(OUTPUT& out, const COMMAND& command, bool show) {
    int status = DONE;
    for (const std::string& name : command.FILES) {
        std::vector<uint8_t> bytes;
        if (int code = host_paths::read_file(name, bytes)) {
            flush(out);
            complain(name, host_paths::reason(code));
            status = TROUBLE;
            continue;
        }
        look::REPORT report = look::describe(name, bytes);
        for (const look::ENTRY& entry : report.ENTRIES) {
            put_line(out, entry.LINE);
            if (show && entry.DRAWN)
                look::draw(entry.IMAGE, bytes, {command.INVERT, command.ASCII},
                           [&](const std::string& line) { put_line(out, line); });
        }
        if (report.DAMAGED) status = TROUBLE;
    }
    return finish(out, status);
}

// ---- --split

}  // namespace

void complain(const std::string& what, const std::string& reason) {
    host_paths::write_err("picvert: " + what + ": " + reason + "\n");
}

int read_header(const std::string& file, bool& found, std::vector<uint8_t>& header) {
    std::string leaf = leaf_of(file);
    size_t dot = leaf.rfind('.');
    std::string name = (dot == std::string::npos ? leaf : leaf.substr(0, dot)) + ".ph";
    std::string dir = dir_of(file);
    std::string entry;
    if (int code = host_paths::find_blind(dir, name, entry)) {
        complain(dir.empty() ? "." : dir, host_paths::reason(code));
        return TROUBLE;
    }
    found = !entry.empty();
    if (!found) return DONE;
    if (int code = host_paths::read_file(host_paths::join(dir, entry), header)) {
        complain(host_paths::join(dir, entry), host_paths::reason(code));
        return TROUBLE;
    }
    return DONE;
}

namespace {

// The pieces made all or none, none over a file, by the host's way of
// putting outputs in place.  An interrupt (SIGINT, SIGTERM, SIGHUP) before
// the last is in place takes back all of them, then ends the process.
int place_pieces(const std::string& dir, const std::vector<look::SPLIT_FILE>& files) {
    host_paths::ending_signals_held held;
    std::vector<host_paths::new_file> pieces;
    for (const look::SPLIT_FILE& file : files) pieces.push_back({file.NAME, file.BYTES});
    std::string failed;
    int code = host_paths::place_new_files(dir, pieces, failed);
    if (code == 0) return DONE;
    if (code != host_paths::TAKEN_BACK) complain(failed, host_paths::reason(code));
    return TROUBLE;
}

int split(const COMMAND& command) {
    if (command.FILES.empty()) {
        complain("--split", "FILE missing");
        return MISUSE;
    }
    if (command.FILES.size() > 2) {
        complain(command.FILES[2], "one FILE and one DIR at most");
        return MISUSE;
    }
    const std::string& file = command.FILES[0];
    const std::string dir = command.FILES.size() == 2 ? command.FILES[1] : dir_of(file);

    std::vector<uint8_t> bytes;
    if (int code = host_paths::read_file(file, bytes)) {
        complain(file, host_paths::reason(code));
        return TROUBLE;
    }
    bool has_header = false;
    std::vector<uint8_t> header;
    if (read_header(file, has_header, header) != DONE) return TROUBLE;
    look::SPLIT_PLAN plan = look::plan_split(leaf_of(file), bytes, has_header ? &header : nullptr);
    if (!plan.REFUSAL.empty()) {
        complain(file, plan.REFUSAL);
        return TROUBLE;
    }
    if (int code = host_paths::check_directory(dir)) {
        complain(dir.empty() ? "." : dir, host_paths::reason(code));
        return TROUBLE;
    }

    // Nothing is written over a file of any case: the linker would find it.
    bool taken = false;
    for (const look::SPLIT_FILE& piece : plan.FILES) {
        std::string existing;
        if (int code = host_paths::find_blind(dir, piece.NAME, existing)) {
            complain(dir.empty() ? "." : dir, host_paths::reason(code));
            return TROUBLE;
        }
        if (!existing.empty()) {
            complain(host_paths::join(dir, existing), host_paths::reason(static_cast<int>(std::errc::file_exists)));
            taken = true;
        }
    }
    if (taken) return TROUBLE;
    if (place_pieces(dir, plan.FILES) != DONE) return TROUBLE;

    for (const std::string& caveat : plan.CAVEATS) complain(file, "-L of its list will not make it again: " + caveat);
    return DONE;
}

}  // namespace

bool is_long_option(const char* arg) {
    for (const char* option : {"--help", "--info", "--show", "--split", "--to"})
        if (std::strcmp(arg, option) == 0) return true;
    return false;
}

int run_long_option(int argc, char** argv) {
    const std::string option = argv[1];
    if (option == "--to") return run_to_format(argc, argv);
    OUTPUT out{{}, 0};
    COMMAND command{{}, false, false};
    if (read_words(argc, argv, option == "--show", command) != DONE) return MISUSE;
    if (option == "--help") {
        if (!command.FILES.empty()) {
            complain(command.FILES[0], "--help takes no arguments");
            return MISUSE;
        }
        return help(out);
    }
    if (option == "--split") return split(command);
    if (command.FILES.empty()) {
        complain(option, "FILE missing");
        return MISUSE;
    }
    return describe_files(out, command, option == "--show");
}
