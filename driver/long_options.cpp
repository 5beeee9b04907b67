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

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int DONE = 0;
constexpr int TROUBLE = 1;  // a file missing, unreadable, damaged or of another kind
constexpr int MISUSE = 2;   // a wrong command line

constexpr const char* OPTION_LINES[] = {
    "picvert --info FILE...                                Describe picture files and PCX images",
    "picvert --show [--invert] [--ascii] [--full] FILE...  Describe them and draw their bitmaps",
    "picvert --split FILE [DIR]                            One picture file per bitmap, and a list linking them",
    "picvert --to FORMAT [--invert] [--dir DIR | --output FILE] [--verbose] [--] FILE...",
    "                                                      Convert to png, pbm, pcx, pic, pix, asm, fsc or char",
};

// TEXT as it may reach a terminal: a control byte (below 0x20, or 0x7F) of
// a name shown as a backslash and three octal digits, so that no escape
// sequence in a file's name acts on the terminal.
std::string shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        out += '\\';
        out += static_cast<char>('0' + (byte >> 6));
        out += static_cast<char>('0' + ((byte >> 3) & 7));
        out += static_cast<char>('0' + (byte & 7));
    }
    return out;
}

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
    out.PENDING += shown(line);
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
    bool FULL;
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
            else if (flags && word == "--full") command.FULL = true;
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

// A file opened for the look tools, read where they need it; the first
// failed read is kept.
struct OPENED {
    host_paths::reader FILE;
    int FAILURE;
};

look::SOURCE source_of(OPENED& opened) {
    return {opened.FILE.SIZE, [&opened](uint64_t at, size_t count, std::vector<uint8_t>& bytes) {
                if (opened.FAILURE == 0) opened.FAILURE = host_paths::read_at(opened.FILE, at, count, bytes);
                // The look tools ask only for bytes within the size the file had
                // when it was opened: fewer, and it was cut short meanwhile.
                const uint64_t there = at < opened.FILE.SIZE ? std::min<uint64_t>(count, opened.FILE.SIZE - at) : 0;
                if (opened.FAILURE == 0 && bytes.size() < there) opened.FAILURE = ENODATA;
                return opened.FAILURE == 0;
            }};
}

// --info and --show: each file described, and with --show drawn.
int describe_files(OUTPUT& out, const COMMAND& command, bool show) {
    int status = DONE;
    // On a terminal a drawing fits its width, unless every pixel is asked for.
    const uint32_t columns = show && !command.FULL ? host_paths::output_columns() : 0;
    for (const std::string& name : command.FILES) {
        OPENED opened{{-1, 0, name}, 0};
        auto failed = [&](int code) {
            flush(out);
            complain(name, host_paths::reason(code));
            status = TROUBLE;
        };
        if (int code = host_paths::open_reader(name, opened.FILE)) {
            failed(code);
            continue;
        }
        const look::SOURCE file = source_of(opened);
        look::REPORT report = look::describe(name, file);
        if (report.FAILED) {
            // What could be read is not the file's description.
            host_paths::close_reader(opened.FILE);
            failed(opened.FAILURE);
            continue;
        }
        for (const look::ENTRY& entry : report.ENTRIES) {
            put_line(out, entry.LINE);
            if (show && entry.DRAWN)
                look::draw(entry.IMAGE, file, {command.INVERT, command.ASCII, columns},
                           [&](const std::string& line) { put_line(out, line); });
            if (opened.FAILURE != 0) break;
        }
        host_paths::close_reader(opened.FILE);
        if (opened.FAILURE != 0) failed(opened.FAILURE);
        if (report.DAMAGED) status = TROUBLE;
    }
    return finish(out, status);
}

// ---- --split

}  // namespace

void complain(const std::string& what, const std::string& reason) {
    host_paths::write_err(shown("picvert: " + what + ": " + reason) + "\n");
}

namespace {

// The C header beside FILE: its name with ".ph", found without regard to
// case, opened in HEADER when there is one; on failure, what failed and why
// in FAILURE.
int open_header(const std::string& file, bool& found, OPENED& header, COMPLAINT& failure) {
    std::string leaf = leaf_of(file);
    size_t dot = leaf.rfind('.');
    std::string name = (dot == std::string::npos ? leaf : leaf.substr(0, dot)) + ".ph";
    std::string dir = dir_of(file);
    std::string entry;
    if (int code = host_paths::find_blind(dir, name, entry)) {
        failure = {dir.empty() ? "." : dir, host_paths::reason(code)};
        return TROUBLE;
    }
    found = !entry.empty();
    if (!found) return DONE;
    if (int code = host_paths::open_reader(host_paths::join(dir, entry), header.FILE)) {
        failure = {host_paths::join(dir, entry), host_paths::reason(code)};
        return TROUBLE;
    }
    return DONE;
}

}  // namespace

int read_header(const std::string& file, bool& found, std::vector<uint8_t>& header, COMPLAINT& failure) {
    OPENED opened{{-1, 0, ""}, 0};
    if (open_header(file, found, opened, failure) != DONE) return TROUBLE;
    if (!found) return DONE;
    int code = host_paths::read_at(opened.FILE, 0, static_cast<size_t>(opened.FILE.SIZE), header);
    host_paths::close_reader(opened.FILE);
    if (code != 0) {
        failure = {opened.FILE.PATH, host_paths::reason(code)};
        return TROUBLE;
    }
    return DONE;
}

namespace {

// The pieces made all or none, none over a file, by the host's way of
// putting outputs in place, each made from FILE just before it is written.
// An interrupt (SIGINT, SIGTERM, SIGHUP) before the last is in place takes
// back all of them, then ends the process.
int place_pieces(const std::string& dir, const look::SPLIT_PLAN& plan, const look::SOURCE& file, OPENED& opened) {
    host_paths::ending_signals_held held;
    std::string failed;
    int code = host_paths::place_made_files(
        dir, plan.NAMES,
        [&](size_t k, std::vector<uint8_t>& bytes) {
            return look::make_piece(plan, file, k, bytes) ? 0 : opened.FAILURE;
        },
        failed);
    if (code == 0) return DONE;
    if (opened.FAILURE != 0) complain(opened.FILE.PATH, host_paths::reason(opened.FAILURE));
    else if (code != host_paths::TAKEN_BACK) complain(failed, host_paths::reason(code));
    return TROUBLE;
}

// FILE split into DIR, by the plan made of it and the header beside it.
int split_into(const std::string& dir, const std::string& file, OPENED& opened, const look::SOURCE& source,
               OPENED* header) {
    const look::SOURCE header_source = header != nullptr ? source_of(*header) : look::SOURCE{};
    look::SPLIT_PLAN plan = look::plan_split(leaf_of(file), source, header != nullptr ? &header_source : nullptr);
    if (plan.FAILED) {
        OPENED& failed = opened.FAILURE != 0 ? opened : *header;
        complain(failed.FILE.PATH, host_paths::reason(failed.FAILURE));
        return TROUBLE;
    }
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
    for (const std::string& piece : plan.NAMES) {
        std::string existing;
        if (int code = host_paths::find_blind(dir, piece, existing)) {
            complain(dir.empty() ? "." : dir, host_paths::reason(code));
            return TROUBLE;
        }
        if (!existing.empty()) {
            complain(host_paths::join(dir, existing), host_paths::reason(static_cast<int>(std::errc::file_exists)));
            taken = true;
        }
    }
    if (taken) return TROUBLE;
    if (place_pieces(dir, plan, source, opened) != DONE) return TROUBLE;

    for (const std::string& caveat : plan.CAVEATS) complain(file, "-L of its list will not make it again: " + caveat);
    return DONE;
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

    OPENED opened{{-1, 0, file}, 0};
    if (int code = host_paths::open_reader(file, opened.FILE)) {
        complain(file, host_paths::reason(code));
        return TROUBLE;
    }
    const look::SOURCE source = source_of(opened);
    bool has_header = false;
    OPENED header{{-1, 0, ""}, 0};
    COMPLAINT failure;
    int status = open_header(file, has_header, header, failure);
    if (status != DONE) complain(failure.WHAT, failure.REASON);
    if (status == DONE) status = split_into(dir, file, opened, source, has_header ? &header : nullptr);
    host_paths::close_reader(header.FILE);
    host_paths::close_reader(opened.FILE);
    return status;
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
    COMMAND command{{}, false, false, false};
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
