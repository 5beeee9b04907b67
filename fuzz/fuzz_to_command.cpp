// The command line of --to over any words, in a scratch folder holding a few
// images, a file of no image and a folder.  The input is the words, split at
// 0 bytes; a word that begins with 0x01 is the entry its second byte picks
// from a vocabulary (the formats, the options, the files), so that the runs
// reach far into the command.  Words name nothing outside the folder: a '/'
// in a raw word becomes '_'.  Besides the sanitizers: the status is 0, 1 or
// 2; a status of 2 writes nothing; the files named as inputs are never
// changed and no temporary is left.
#include "driver/to_format.h"
#include "fuzz/fuzz_run.h"

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

const char* const WORDS[] = {"png",      "pbm",       "pcx",     "pic",      "pix",   "asm",         "fsc",   "char",
                             "--invert", "--verbose", "--dir",   "--output", "--",    "-",           "a.pbm", "b.pbm",
                             "c.txt",    "d",         "d/a.pbm", "out.pic",  "a.pic", "missing.png", "d/",    "."};

const std::map<std::string, std::string> INPUTS = {
    {"a.pbm", "P1\n5 3\n1 0 1 0 1\n0 1 0 1 0\n1 1 1 1 1\n"},
    {"b.pbm", std::string("P4\n9 2\n\xA5\x80\x5A\x00", 11)},
    {"c.txt", "no image\n"},
    {"d/a.pbm", "P2\n2 2\n255\n0 255\n255 0\n"},
};

// Every entry below the folder, with its bytes ("" for a folder).
std::map<std::string, std::string> CONTENTS() {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(".")) {
        std::string bytes;
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        all[fs::relative(e.path(), ".").string()] = bytes;
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_SETUP();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path(), ec);
    fs::create_directory("d");
    for (const auto& [name, bytes] : INPUTS)
        FUZZ_WRITE(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());

    std::vector<std::string> words = {"picvert", "--to"};
    std::string word;
    auto take = [&] {
        if (word.size() >= 2 && word[0] == '\x01') {
            word = WORDS[static_cast<uint8_t>(word[1]) % std::size(WORDS)];
        } else {
            for (char& c : word)
                if (c == '/') c = '_';
        }
        words.push_back(word);
        word.clear();
    };
    for (size_t i = 0; i < size && words.size() < 16; ++i) {
        if (data[i] == 0) take();
        else word += static_cast<char>(data[i]);
    }
    if (!word.empty() && words.size() < 16) take();
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    const std::map<std::string, std::string> before = CONTENTS();
    const int status = run_to_format(static_cast<int>(words.size()), argv.data());
    const std::map<std::string, std::string> after = CONTENTS();
    if (status < 0 || status > 2) FUZZ_FAIL("a status other than 0, 1 or 2", std::to_string(status));
    if (status == 2 && after != before) FUZZ_FAIL("a wrong command line wrote a file");
    // The files the command line names as inputs, read as --to reads it.
    std::vector<std::string> inputs;
    bool options = true;
    for (size_t i = 3; i < words.size(); ++i) {
        if (options && words[i] == "--") options = false;
        else if (options && (words[i] == "--dir" || words[i] == "--output")) ++i;
        else if (!options || words[i].rfind("--", 0) != 0) inputs.push_back(words[i]);
    }
    for (const std::string& name : inputs) {
        auto given = INPUTS.find(name);
        if (given == INPUTS.end()) continue;
        auto found = after.find(name);
        if (found == after.end() || found->second != given->second) FUZZ_FAIL("an input was changed", name);
    }
    for (const auto& [name, bytes] : after)
        if (name.find(".picvert-") != std::string::npos) FUZZ_FAIL("a temporary was left", name);
    return 0;
}
