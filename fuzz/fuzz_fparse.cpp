// The file specification parser SK_FPARSE.  The first input byte chooses:
//   bits 0-1  the current directory: \WORK\, the root, a deep one (over 64
//             characters) or one with bytes above 0x7F
//   bit 2     OUT is the typed name's own buffer
//   bit 3     no result record
//   bit 4     no related specification
// The rest is the typed name, up to the first 0 byte, then the related
// specification; each is cut to 127 characters, the most a caller passes.
// Besides the sanitizers, a successful parse gives a full specification: the
// system part, then the folded components whose lengths the record gives,
// the wildcard flags of its name and extension, and a text that parses
// again to itself.
#include "support/host/host.h"
#include "support/sk/sk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void FAIL(const char* what, const char* spec) {
    std::fprintf(stderr, "\n==fuzz== check failed: %s [%s]\n", what, spec);
    std::abort();
}

const char* const DIRECTORIES[4] = {
    "\\WORK\\",
    "\\",
    "\\projects\\zarvpictures\\artwork\\converted\\monochrome\\icons\\version2\\",
    ("\\caf\x82\\\x9a"
     "ber\\"),
};

std::string CUT(const char* text, size_t most) {
    std::string s(text, strnlen(text, most));
    return s;
}

bool WILD(const char* text, size_t length) {
    return std::memchr(text, '*', length) != nullptr || std::memchr(text, '?', length) != nullptr;
}

void CHECK(const SK_SPEC& out, const struct SK_FPARSE* rec, const char* spec) {
    size_t length = strnlen(out, SK_SPEC_SIZE);
    if (length == SK_SPEC_SIZE) FAIL("output not terminated", spec);
    if (length < 5 || out[3] != ':' || out[4] != ':') FAIL("output without a system part", spec);
    for (size_t i = 5; i < length; ++i)
        if (SK_TOFOLD(static_cast<uint8_t>(out[i])) != static_cast<uint8_t>(out[i])) FAIL("output not folded", spec);
    if (rec == nullptr) return;
    if (rec->SYSTEM != 5) FAIL("SYSTEM is not 5", spec);
    if (static_cast<size_t>(rec->SYSTEM) + rec->DEVICE + rec->PATH + rec->NAME + rec->EXT != length)
        FAIL("component lengths do not add up to the output", spec);
    const char* name = out + rec->SYSTEM + rec->DEVICE + rec->PATH;
    const char* ext = name + rec->NAME;
    uint8_t flags = 0;
    if (WILD(name, rec->NAME)) flags |= 3;
    if (WILD(ext, rec->EXT)) flags |= 5;
    if (rec->FLAGS != flags) FAIL("wildcard flags do not match the name and extension", spec);
    if (rec->EXT != 0 && ext[0] != '.') FAIL("extension without its dot", spec);
    if (rec->DEVICE != 0 && out[5 + rec->DEVICE - 1] != ':') FAIL("device without its colon", spec);
}

bool SAME_RECORD(const struct SK_FPARSE& a, const struct SK_FPARSE& b) {
    return a.SYSTEM == b.SYSTEM && a.DEVICE == b.DEVICE && a.PATH == b.PATH && a.NAME == b.NAME && a.EXT == b.EXT &&
           a.FLAGS == b.FLAGS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t choice = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string spec = CUT(rest.c_str(), SK_SPEC_SIZE - 1);
    size_t zero = rest.find('\0');
    std::string related = zero == std::string::npos ? std::string() : CUT(rest.c_str() + zero + 1, SK_SPEC_SIZE - 1);
    const char* rel = (choice & 16) ? nullptr : related.c_str();

    HOST_SET_TEST_CWD(DIRECTORIES[choice & 3]);
    struct SK_FPARSE rec;
    std::memset(&rec, 0xEE, sizeof rec);
    const struct SK_FPARSE untouched = rec;
    struct SK_FPARSE* result = (choice & 8) ? nullptr : &rec;
    SK_SPEC out;
    int16_t r;
    if (choice & 4) {
        std::memcpy(out, spec.c_str(), spec.size() + 1);
        r = SK_FPARSE(out, rel, out, result);
    } else {
        r = SK_FPARSE(spec.c_str(), rel, out, result);
    }
    if (r > 0) FAIL("positive result", spec.c_str());
    if (r == 0) {
        CHECK(out, result, spec.c_str());
        // A full specification parses to itself.
        SK_SPEC again;
        struct SK_FPARSE rec2;
        if (SK_FPARSE(out, nullptr, again, &rec2) != 0) FAIL("the output does not parse again", spec.c_str());
        if (std::strcmp(again, out) != 0) FAIL("the output parses to another text", spec.c_str());
        if (result && !SAME_RECORD(rec2, rec))
            FAIL("the output parses to another record", spec.c_str());
    } else if (result && !SAME_RECORD(rec, untouched)) {
        FAIL("the record was written on failure", spec.c_str());
    }
    HOST_SET_TEST_CWD(nullptr);
    return 0;
}
