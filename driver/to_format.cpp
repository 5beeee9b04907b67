// --to FORMAT [--invert] [--dir DIR | --output FILE] [--verbose] [--] FILE...
//
// Every FILE is looked at first, for the outputs it makes, so that two
// inputs that would make one output are both refused before anything is
// written.  Then each is made one ink PCX per image (driver/ink_pcx.h), and
// each image written once, whole, in FORMAT.  One file's images at a time
// are held, and the files kept from the first look are bounded in all, so
// the run needs the memory of its largest file and not of its number of
// files.  A failed file is told and the others go on.
#include "to_format.h"

#include "../support/host/host.h"
#include "../support/host/host_paths.h"
#include "ink_pcx.h"
#include "long_options.h"

#include <map>
#include <string>
#include <vector>

namespace {

constexpr int DONE = 0;
constexpr int TROUBLE = 1;
constexpr int MISUSE = 2;

constexpr const char* STANDARD = "-";   // standard input or output
constexpr double PROGRESS_AFTER = 1.0;  // seconds before a batch shows its progress

// The files of a batch are looked at once before anything is written, and
// kept for their turn while they hold this many bytes in all, so a batch of
// small files reads each file once; one past it is looked at by its first
// bytes (enough to tell a linked picture file) and read again at its turn.
constexpr uint64_t KEPT_BYTES = uint64_t{16} << 20;
constexpr size_t HEAD_BYTES = 128;

struct COMMAND {
    const ink::FORMAT_ROW* FORMAT = nullptr;
    bool INVERT = false;
    bool VERBOSE = false;
    bool HAS_DIR = false;
    std::string DIR;
    bool HAS_OUTPUT = false;
    std::string OUTPUT;
    std::vector<std::string> FILES;
};

std::string format_names() {
    std::string names;
    for (const ink::FORMAT_ROW& row : ink::FORMATS) names += (names.empty() ? "" : ", ") + std::string(row.NAME);
    return names;
}

int read_command(int argc, char** argv, COMMAND& command) {
    if (argc < 3) {
        complain("--to", "FORMAT missing (" + format_names() + ")");
        return MISUSE;
    }
    for (const ink::FORMAT_ROW& row : ink::FORMATS)
        if (std::string(argv[2]) == row.NAME) command.FORMAT = &row;
    if (command.FORMAT == nullptr) {
        complain(argv[2], "not a format of --to (" + format_names() + ")");
        return MISUSE;
    }
    bool options = true;
    for (int i = 3; i < argc; ++i) {
        const std::string word = argv[i];
        if (options && word == "--") {
            options = false;
        } else if (options && (word == "--dir" || word == "--output")) {
            if (i + 1 >= argc) {
                complain(word, "needs a value");
                return MISUSE;
            }
            bool& given = word == "--dir" ? command.HAS_DIR : command.HAS_OUTPUT;
            if (given) {
                complain(word, "given twice");
                return MISUSE;
            }
            given = true;
            (word == "--dir" ? command.DIR : command.OUTPUT) = argv[++i];
        } else if (options && word == "--invert") {
            command.INVERT = true;
        } else if (options && word == "--verbose") {
            command.VERBOSE = true;
        } else if (options && word.rfind("--", 0) == 0) {
            complain(word, "unknown option");
            return MISUSE;
        } else {
            command.FILES.push_back(word);
        }
    }
    if (command.FILES.empty()) {
        complain("--to", "FILE missing");
        return MISUSE;
    }
    if (command.HAS_DIR && command.HAS_OUTPUT) {
        complain("--output", "names one file: it takes no --dir");
        return MISUSE;
    }
    if (command.HAS_OUTPUT && command.FILES.size() > 1) {
        complain("--output", "names one file: give one FILE");
        return MISUSE;
    }
    if (command.HAS_OUTPUT && command.OUTPUT.empty()) {
        complain("--output", "names no file");
        return MISUSE;
    }
    for (const std::string& file : command.FILES)
        if (file == STANDARD && !command.HAS_OUTPUT) {
            complain(STANDARD, "standard input needs --output");
            return MISUSE;
        }
    return DONE;
}

// NAME without its extension, which runs from its last dot.
std::string stem_of(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The output of the image NAME of input FILE.
std::string output_of(const COMMAND& command, const std::string& file, const std::string& name) {
    if (command.HAS_OUTPUT) return command.OUTPUT;
    const std::string dir = command.HAS_DIR ? command.DIR : host_paths::dir_of(file);
    return host_paths::join(dir, stem_of(name) + command.FORMAT->EXT);
}

// The identities of the folders outputs go to, each looked up once a run:
// a batch writes most of its files into a few folders.
std::map<std::string, std::string> FOLDER_KEYS;

// Two names of one output: its folder's identity and its own name.
std::string output_key(const std::string& path) {
    if (path == STANDARD) return path;
    const std::string parent = host_paths::dir_of(path);
    auto known = FOLDER_KEYS.find(parent);
    if (known == FOLDER_KEYS.end()) {
        host_paths::file_identity dir{};
        std::string key = host_paths::identify(parent.empty() ? "." : parent, dir) != 0
                              ? "?" + parent
                              : std::to_string(dir.DEVICE) + ":" + std::to_string(dir.NUMBER);
        known = FOLDER_KEYS.emplace(parent, key).first;
    }
    return known->second + "/" + host_paths::leaf_of(path);
}

// On a terminal, a batch that runs past a second shows how far it is, on
// one line of standard error that goes at its end.
struct PROGRESS {
    bool TERMINAL;
    double START;
    bool SHOWN;
    size_t WIDTH;
};

void show_progress(PROGRESS& p, size_t done, size_t all) {
    if (!p.TERMINAL || host_paths::seconds_now() - p.START < PROGRESS_AFTER) return;
    std::string line = "\rpicvert: " + std::to_string(done) + " of " + std::to_string(all) + " files";
    p.WIDTH = std::max(p.WIDTH, line.size());
    host_paths::write_err(line);
    p.SHOWN = true;
}

void clear_progress(PROGRESS& p) {
    if (!p.SHOWN) return;
    std::string blank(p.WIDTH + 1, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    host_paths::write_err(blank);
    p.SHOWN = false;
}

struct BATCH {
    const COMMAND& WORDS;
    std::map<std::string, std::string> MADE_BY;  // output key: the input that makes it
    PROGRESS SHOWN;
    int STATUS;
};

void fail(BATCH& batch, const std::string& what, const std::string& reason) {
    clear_progress(batch.SHOWN);
    complain(what, reason);
    batch.STATUS = TROUBLE;
}

// One image of FILE written to OUTPUT, never over the input; LABEL names
// the image in messages (a linked file's K-th bitmap is FILE[K], as --info
// names it).
void put_image(BATCH& batch, const std::string& file, const std::string& label, ink::IMAGE& image,
               const std::string& output) {
    std::vector<uint8_t> bytes;
    std::string reason;
    const std::string stem = stem_of(file == STANDARD ? host_paths::leaf_of(output) : image.NAME);
    if (!ink::write_output(batch.WORDS.FORMAT->FORM, image, stem, bytes, reason, true)) {
        fail(batch, label, reason);
        return;
    }
    if (output == STANDARD) {
        if (int code = host_paths::write_out(bytes)) {
            fail(batch, "standard output", host_paths::reason(code));
            return;
        }
    } else {
        // Never over the input.
        if (int code = host_paths::replace_file(output, bytes, file == STANDARD ? nullptr : &file)) {
            fail(batch, output, host_paths::reason(code));
            return;
        }
    }
    if (batch.WORDS.VERBOSE) {
        clear_progress(batch.SHOWN);
        std::string line = label + " -> " + output + "\n";
        // Standard output may carry the images.
        if (output == STANDARD) host_paths::write_err(line);
        else host_paths::write_out(line);
    }
}

// What the first look at an input found.  A file it kept whole waits in
// BYTES (and a linked file's header in HEADER) for its turn.
struct LOOK {
    int CODE = 0;  // reading it failed: why
    bool KEPT = false;
    std::vector<uint8_t> BYTES;
    bool HAS_HEADER = false;
    std::vector<uint8_t> HEADER;
    int HEADER_STATUS = DONE;
    COMPLAINT HEADER_FAILURE;
    std::vector<std::string> NAMES;  // of its images, each an output's
};

// A linked file's C header, into LOOK.
void look_for_header(const std::string& file, LOOK& look) {
    look.HAS_HEADER = false;
    look.HEADER.clear();
    look.HEADER_STATUS = read_header(file, look.HAS_HEADER, look.HEADER, look.HEADER_FAILURE);
}

// FILE looked at once before anything is written, for the names of the
// outputs it makes; kept whole while the batch's kept bytes, KEPT, stay
// within KEPT_BYTES.
LOOK first_look(const std::string& file, uint64_t& kept) {
    LOOK look;
    if (file == STANDARD) {
        look.NAMES = {host_paths::leaf_of(file)};
        return look;
    }
    bool whole = false;
    look.CODE = host_paths::read_file_within(file, KEPT_BYTES - kept, HEAD_BYTES, look.BYTES, whole);
    if (look.CODE == 0 && ink::is_linked(look.BYTES)) {
        if (!whole) look.CODE = host_paths::read_file(file, look.BYTES);
        if (look.CODE == 0) {
            look_for_header(file, look);
            if (look.HEADER_STATUS == DONE)
                look.NAMES = ink::image_names(file, look.BYTES, look.HAS_HEADER ? &look.HEADER : nullptr);
            whole = true;
        }
    } else {
        look.NAMES = {host_paths::leaf_of(file)};
    }
    // What was read whole may be more than the file held when it was opened
    // (it grew meanwhile): the bound is checked on what is held.
    look.KEPT = look.CODE == 0 && whole && kept + look.BYTES.size() + look.HEADER.size() <= KEPT_BYTES;
    if (look.KEPT) {
        kept += look.BYTES.size() + look.HEADER.size();
    } else {
        look.BYTES = {};
        look.HEADER = {};
    }
    return look;
}

void convert_file(BATCH& batch, const std::string& file, LOOK& look) {
    const COMMAND& command = batch.WORDS;
    std::vector<uint8_t> bytes;
    int code = look.CODE;
    if (file == STANDARD) code = host_paths::read_in(bytes);
    else if (look.KEPT) bytes = std::move(look.BYTES);
    else if (code == 0) code = host_paths::read_file(file, bytes);
    if (code != 0) {
        fail(batch, file, host_paths::reason(code));
        return;
    }

    const bool linked = file != STANDARD && ink::is_linked(bytes);
    if (linked && !look.KEPT) look_for_header(file, look);
    if (linked && look.HEADER_STATUS != DONE) {
        fail(batch, look.HEADER_FAILURE.WHAT, look.HEADER_FAILURE.REASON);
        return;
    }
    ink::INPUT input = ink::read_input(file, bytes, linked && look.HAS_HEADER ? &look.HEADER : nullptr, command.INVERT);
    bytes = {};
    look.HEADER = {};
    if (!input.REFUSAL.empty()) {
        fail(batch, file, input.REFUSAL);
        return;
    }
    if (command.HAS_OUTPUT && input.IMAGES.size() > 1) {
        fail(batch, file,
             "holds " + std::to_string(input.IMAGES.size()) + " bitmaps: --output names one file, --dir a folder");
        return;
    }
    // A file that changed since its first look may name its images anew:
    // none may make an output that another input makes.
    std::vector<std::string> outputs, keys;
    for (const ink::IMAGE& image : input.IMAGES) {
        outputs.push_back(output_of(command, file, image.NAME));
        keys.push_back(output_key(outputs.back()));
        auto made = batch.MADE_BY.find(keys.back());
        if (made != batch.MADE_BY.end() && made->second != file) {
            fail(batch, file, "would make " + outputs.back() + ", as " + made->second + " does");
            return;
        }
    }
    for (size_t k = 0; k < input.IMAGES.size(); ++k) {
        batch.MADE_BY.emplace(keys[k], file);
        put_image(batch, file, linked ? file + "[" + std::to_string(k) + "]" : file, input.IMAGES[k], outputs[k]);
    }
}

// Every input whose outputs another input makes too: the reason it is
// refused, by input; each output checked against every other before
// anything is written.  The outputs of the inputs not refused are claimed
// for them in MADE_BY.
std::vector<std::string> claim_outputs(const COMMAND& command, const std::vector<LOOK>& looks,
                                       std::map<std::string, std::string>& made_by) {
    struct MAKER {
        size_t INPUT;
        std::string OUTPUT;
    };
    std::map<std::string, std::vector<MAKER>> makers;
    for (size_t i = 0; i < looks.size(); ++i)
        for (const std::string& name : looks[i].NAMES) {
            const std::string output = output_of(command, command.FILES[i], name);
            std::vector<MAKER>& of = makers[output_key(output)];
            if (of.empty() || of.back().INPUT != i) of.push_back({i, output});
        }
    std::vector<std::string> refusals(looks.size());
    for (const auto& [key, of] : makers) {
        if (of.size() < 2) continue;
        for (const MAKER& maker : of) {
            const MAKER& other = of[maker.INPUT == of[0].INPUT ? 1 : 0];
            if (refusals[maker.INPUT].empty())
                refusals[maker.INPUT] = "would make " + maker.OUTPUT + ", as " + command.FILES[other.INPUT] + " does";
        }
    }
    for (const auto& [key, of] : makers)
        if (refusals[of[0].INPUT].empty()) made_by.emplace(key, command.FILES[of[0].INPUT]);
    return refusals;
}

}  // namespace

int run_to_format(int argc, char** argv) {
    COMMAND command;
    FOLDER_KEYS.clear();
    if (int status = read_command(argc, argv, command)) return status;
    if (command.HAS_DIR) {
        if (int code = host_paths::check_directory(command.DIR)) {
            complain(command.DIR, host_paths::reason(code));
            return TROUBLE;
        }
    }
    // A signal that ends the run removes the temporary of the output being
    // written; the outputs already in place stay.
    HOST_CATCH_SIGNALS();

    BATCH batch{command, {}, {host_paths::err_is_terminal(), host_paths::seconds_now(), false, 0}, DONE};
    std::vector<LOOK> looks;
    looks.reserve(command.FILES.size());
    uint64_t kept = 0;
    for (const std::string& file : command.FILES) looks.push_back(first_look(file, kept));
    // Two inputs that would make one output: both refused before anything
    // is written.
    const std::vector<std::string> refusals = claim_outputs(command, looks, batch.MADE_BY);
    for (size_t i = 0; i < looks.size(); ++i) {
        if (refusals[i].empty()) continue;
        fail(batch, command.FILES[i], refusals[i]);
        looks[i] = {};
    }
    for (size_t i = 0; i < command.FILES.size(); ++i) {
        if (refusals[i].empty()) convert_file(batch, command.FILES[i], looks[i]);
        looks[i] = {};
        show_progress(batch.SHOWN, i + 1, command.FILES.size());
    }
    clear_progress(batch.SHOWN);
    return batch.STATUS;
}
