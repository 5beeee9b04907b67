// --to FORMAT [--invert] [--dir DIR | --output FILE] [--verbose] [--] FILE...
//
// Each FILE is read once, made one ink PCX per image (driver/ink_pcx.h),
// and each image written once, whole, in FORMAT.  One file's images at a
// time are held, so the run needs the memory of its largest file and not of
// its number of files.  A failed file is told and the others go on.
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

// One image written to OUTPUT, never over the input.
void put_image(BATCH& batch, const std::string& file, ink::IMAGE& image, const std::string& output) {
    std::vector<uint8_t> bytes;
    std::string reason;
    const std::string stem = stem_of(file == STANDARD ? host_paths::leaf_of(output) : image.NAME);
    if (!ink::write_output(batch.WORDS.FORMAT->FORM, image, stem, bytes, reason, true)) {
        fail(batch, file == STANDARD ? file : host_paths::join(host_paths::dir_of(file), image.NAME), reason);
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
        std::string line =
            (file == STANDARD                          ? file
             : image.NAME == host_paths::leaf_of(file) ? file
                                                       : host_paths::join(host_paths::dir_of(file), image.NAME)) +
            " -> " + output + "\n";
        // Standard output may carry the images.
        if (output == STANDARD) host_paths::write_err(line);
        else host_paths::write_out(line);
    }
}

void convert_file(BATCH& batch, const std::string& file) {
    const COMMAND& command = batch.WORDS;
    std::vector<uint8_t> bytes;
    int code = file == STANDARD ? host_paths::read_in(bytes) : host_paths::read_file(file, bytes);
    if (code != 0) {
        fail(batch, file, host_paths::reason(code));
        return;
    }

    bool has_header = false;
    std::vector<uint8_t> header;
    if (file != STANDARD && ink::is_linked(bytes) && read_header(file, has_header, header) != DONE) {
        batch.STATUS = TROUBLE;
        return;
    }
    ink::INPUT input = ink::read_input(file, bytes, has_header ? &header : nullptr, command.INVERT);
    bytes = {};
    if (!input.REFUSAL.empty()) {
        fail(batch, file, input.REFUSAL);
        return;
    }
    if (command.HAS_OUTPUT && input.IMAGES.size() > 1) {
        fail(batch, file,
             "holds " + std::to_string(input.IMAGES.size()) + " bitmaps: --output names one file, --dir a folder");
        return;
    }
    // A linked file's images are named by their content: none may make an
    // output that another input makes.
    if (input.IMAGES.size() > 1) {
        for (const ink::IMAGE& image : input.IMAGES) {
            const std::string output = output_of(command, file, image.NAME);
            auto made = batch.MADE_BY.find(output_key(output));
            if (made != batch.MADE_BY.end() && made->second != file) {
                fail(batch, file, "would make " + output + ", as " + made->second + " does");
                return;
            }
        }
    }
    for (ink::IMAGE& image : input.IMAGES) {
        const std::string output = output_of(command, file, image.NAME);
        batch.MADE_BY.emplace(output_key(output), file);
        put_image(batch, file, image, output);
    }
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
    // Two inputs named to make one output: both refused before anything is
    // written.
    std::map<std::string, std::vector<size_t>> wanted;
    for (size_t i = 0; i < command.FILES.size(); ++i) {
        const std::string& file = command.FILES[i];
        wanted[output_key(output_of(command, file, host_paths::leaf_of(file)))].push_back(i);
    }
    std::vector<bool> refused(command.FILES.size(), false);
    for (const auto& [key, inputs] : wanted) {
        if (inputs.size() < 2) continue;
        for (size_t i : inputs) {
            const std::string& other = command.FILES[inputs[i == inputs[0] ? 1 : 0]];
            fail(batch, command.FILES[i],
                 "would make " + output_of(command, command.FILES[i], host_paths::leaf_of(command.FILES[i])) + ", as " +
                     other + " does");
            refused[i] = true;
        }
    }
    for (size_t i = 0; i < command.FILES.size(); ++i) {
        if (refused[i]) continue;
        batch.MADE_BY.emplace(output_key(output_of(command, command.FILES[i], host_paths::leaf_of(command.FILES[i]))),
                              command.FILES[i]);
    }
    for (size_t i = 0; i < command.FILES.size(); ++i) {
        if (!refused[i]) convert_file(batch, command.FILES[i]);
        show_progress(batch.SHOWN, i + 1, command.FILES.size());
    }
    clear_progress(batch.SHOWN);
    return batch.STATUS;
}
