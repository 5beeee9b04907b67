// The look tools held to the conversions.  The input is a file, IN.PCX when
// --info takes it for a PCX image, else IN.PIC.  A file that
// --info calls sound (a PCX read by picvert, a single picture in plain
// storage, neither damaged) converts: -P makes a picture of the PCX (unless
// it is too large for plain storage), -W a PCX of the picture; and --show
// draws the converted file as it draws the file itself, pixel for pixel
// (the columns a PCX's rows hold no bits of, which the drawing leaves out,
// are paper in the picture).
#include "fuzz_look.h"

namespace {

// The ASCII drawing of the one drawn bitmap of NAME's bytes, every pixel.
std::vector<std::string> DRAWN_FILE(const std::string& name, const BYTES& bytes, bool* sound) {
    const look::SOURCE file = look::source_of(bytes);
    const look::REPORT report = look::describe(name, file);
    if (report.ENTRIES.size() != 1 || !report.ENTRIES[0].DRAWN) {
        *sound = false;
        return {};
    }
    *sound = !report.DAMAGED;
    if (!FUZZ_DRAWABLE(report.ENTRIES[0].IMAGE)) {
        *sound = false;
        return {};
    }
    return FUZZ_DRAW(report.ENTRIES[0].IMAGE, file, {false, true, 0}).LINES;
}

// Lines drawn without the columns left out equal to the whole lines: the
// first as wide as they are, the rest paper.
bool SAME_PIXELS(std::vector<std::string> cut, const std::vector<std::string>& whole) {
    if (!cut.empty() && cut[0].rfind("(columns ", 0) == 0) cut.erase(cut.begin());
    if (cut.size() != whole.size() && !(cut.empty() && whole.size() > 0)) return false;
    for (size_t y = 0; y < cut.size(); ++y) {
        if (whole[y].compare(0, cut[y].size(), cut[y]) != 0) return false;
        if (whole[y].find_first_not_of('.', cut[y].size()) != std::string::npos) return false;
    }
    for (size_t y = cut.size(); y < whole.size(); ++y)
        if (whole[y].find_first_not_of('.') != std::string::npos) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_SETUP();
    FUZZ_CLEAN();
    const BYTES input(data, data + size);
    // The kind as --info tells it.
    const look::REPORT report = look::describe("in", look::source_of(input));
    const bool pcx = report.ENTRIES.size() == 1 && report.ENTRIES[0].IMAGE.FORM == look::STORAGE::PCX;
    bool sound = false;
    const std::vector<std::string> shown = DRAWN_FILE(pcx ? "in.pcx" : "in.pic", input, &sound);
    if (!sound) return 0;
    if (pcx) {
        const look::BITMAP& image = report.ENTRIES[0].IMAGE;
        const int64_t bytes = int64_t{ZV_BYTEWID(static_cast<int16_t>(image.WIDTH))} * image.HEIGHT;
        if (bytes > ZV_MOST_DATA) return 0;  // too large for plain storage
    }
    FUZZ_WRITE(pcx ? "IN.PCX" : "IN.PIC", input.data(), input.size());
    const std::vector<std::string> args = {pcx ? "-P" : "-W", pcx ? "IN.PCX" : "IN.PIC"};
    int status = FUZZ_PICVERT(args);
    if (status != 0) FUZZ_FAIL("a file --info calls sound does not convert:", FUZZ_SHOW(args, status));
    bool converted_sound = false;
    const std::vector<std::string> again =
        DRAWN_FILE(pcx ? "in.pic" : "in.pcx", FUZZ_READ(pcx ? "in.pic" : "in.pcx"), &converted_sound);
    if (!converted_sound) FUZZ_FAIL("a sound file converts to one --info does not call sound:", FUZZ_SHOW(args, 0));
    if (pcx ? !SAME_PIXELS(shown, again) : !SAME_PIXELS(again, shown))
        FUZZ_FAIL("--show draws the converted file otherwise:", FUZZ_SHOW(args, 0));
    return 0;
}
