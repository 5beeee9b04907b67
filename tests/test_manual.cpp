// The manual page: it formats without a warning, and it carries the usage
// text exactly as the program prints it.
#include "testkit.h"
#include "interop/run_tool.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#ifndef PICVERT_SOURCE_DIR
#define PICVERT_SOURCE_DIR "."
#endif

namespace {

const std::string PAGE = std::string(PICVERT_SOURCE_DIR) + "/docs/picvert.1";

// Splits at '\n' and drops one trailing '\r', so CRLF and LF text give equal lines; a final
// newline adds no empty line.
std::vector<std::string> LINES(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Strips spaces only, not tabs: "  ab " has a = 2 and b = 3, giving "ab". Empty or all-space text
// gives "".
std::string TRIM(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

TEST(ManualPage, FormatsWithoutWarnings) {
    std::string groff = FIND_PROGRAM("groff");
    REQUIRE_TOOL(groff, "groff");
    std::string man = FIND_PROGRAM("man");
    REQUIRE_TOOL(man, "man");
    SCRATCH s;
    // groff can warn and still exit with 0, so the error output has to be checked as well as the
    // status.
    EXPECT_EQ(RUN_TOOL(s.DIR, {groff, "-man", "-ww", "-z", PAGE}, "", "", "GROFF.ERR"), 0);
    EXPECT_EQ(s.READ_TEXT("GROFF.ERR"), "");
    EXPECT_EQ(RUN_TOOL(s.DIR, {man, "--warnings", "-l", PAGE}, "", "PAGE.TXT", "MAN.ERR", {"MANWIDTH=80", "LC_ALL=C"}),
              0);
    EXPECT_EQ(s.READ_TEXT("MAN.ERR"), "");
    EXPECT_NE(s.READ_TEXT("PAGE.TXT").find("EXIT STATUS"), std::string::npos);
}

TEST(ManualPage, CarriesTheUsageTextOfTheProgram) {
    std::string man = FIND_PROGRAM("man");
    REQUIRE_TOOL(man, "man");
    SCRATCH s;
    // A fixed width and locale keep line breaks and characters independent of the terminal running
    // the test.
    ASSERT_EQ(RUN_TOOL(s.DIR, {man, "-l", PAGE}, "", "PAGE.TXT", "", {"MANWIDTH=80", "LC_ALL=C"}), 0);
    std::vector<std::string> page = LINES(s.READ_TEXT("PAGE.TXT"));
    RUN_RESULT usage = RUN_PICVERT(s.DIR, {});
    ASSERT_EQ(usage.STATUS, 0);
    std::vector<std::string> lines = LINES(usage.STDOUT);
    // Without this, empty usage output would pass the loop below with nothing compared.
    ASSERT_GT(lines.size(), 10u);
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        bool found = false;
        // Trimming ignores the page's indentation, but the rest of the line must match in full;
        // order is not checked.
        for (const std::string& shown : page) found = found || TRIM(shown) == TRIM(line);
        EXPECT_TRUE(found) << "the page lacks the usage line '" << line << "'";
    }
    // The hidden flag is documented all the same.
    bool hidden = false;
    // rfind with position 0 can match only at the start, making this a prefix test.
    for (const std::string& shown : page) hidden = hidden || TRIM(shown).rfind("-Mmode", 0) == 0;
    EXPECT_TRUE(hidden) << "the page does not document -M";
}

}  // namespace
