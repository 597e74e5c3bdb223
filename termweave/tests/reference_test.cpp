// Checks against independent references: pyte's screens for a generated
// corpus, and the Unicode 11.0 width of every code point.
#include "test_terminal.h"

#include <termweave/utli/unicode_v11.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

// Replays recorded results from the test data directory. loadCorpus turns the corpus text into
// PyteCase records, and the first test writes each input to a terminal of the recorded size and
// compares rows and cursor. The second test walks a list of code point ranges and asks wcwidth
// about each code point in them. Both stop early if their data file can't be read, so missing data
// can't pass as success.
std::string dataPath(const char *name)
{
    return std::string(TERMWEAVE_TEST_DATA_DIR) + "/" + name;
}

struct PyteCase {
    std::string name;
    int cols = 0;
    int rows = 0;
    std::string input;
    int cursorX = 0;
    int cursorY = 0;
    std::vector<std::string> lines;
};

// Reads one record per case: "case" starts it, the other lines fill it, and "end" stores it. A
// record without "end" is not returned, and lines with another start are skipped. A file that
// can't be opened gives an empty vector, which the caller's size check catches.
std::vector<PyteCase> loadCorpus()
{
    std::ifstream in(dataPath("pyte_corpus.txt"));
    std::vector<PyteCase> cases;
    std::string line;
    PyteCase c;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can only match at the start of the line, so this is
        // a prefix test.
        if (line.rfind("case ", 0) == 0) {
            // Without the reset, input and lines would be appended to those of the case before.
            c = PyteCase();
            std::istringstream(line.substr(5)) >> c.name >> c.cols >> c.rows;
        } else if (line.rfind("input ", 0) == 0) {
            const std::string hex = line.substr(6);
            // Two hex digits make one byte: "1b5b48" becomes ESC [ H. A single digit left at the
            // end is ignored.
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                c.input += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        } else if (line.rfind("cursor ", 0) == 0) {
            std::istringstream(line.substr(7)) >> c.cursorX >> c.cursorY;
        } else if (line.rfind("line", 0) == 0) {
            // Text starts after "line ", at index 5. The size check covers an empty row stored as
            // a bare "line", where substr(5) would throw.
            c.lines.push_back(line.size() > 5 ? line.substr(5) : std::string());
        } else if (line == "end") {
            cases.push_back(c);
        }
    }
    return cases;
}

// Where pyte and xterm part ways, we follow xterm. The generator steers the
// streams around the differences it can (see gen_pyte_corpus.py); each entry
// here names a case that still hits one, and why it differs.
const std::map<std::string, const char *> kKnownDifferences = {
    {"c202", "ICH pushes characters past the right edge: pyte keeps them off screen and a later DCH "
             "brings them back; xterm (and we) drop them"},
};

TEST(ReferenceTest, SameScreensAsPyte)
{
    const std::vector<PyteCase> cases = loadCorpus();
    ASSERT_GE(cases.size(), 100u) << "corpus missing: " << dataPath("pyte_corpus.txt");
    int compared = 0;
    for (const PyteCase &c : cases) {
        TestTerminal t(c.cols, c.rows);
        t.write(c.input);
        std::vector<std::string> screen = t.screen();
        // The terminal can return fewer rows than its height when the lower ones were not used;
        // padding with empty strings makes them equal to the recorded blank rows.
        screen.resize(static_cast<size_t>(c.rows));
        // A recorded column may lie one past the edge after the last column was written: with 80
        // columns, 80 is compared as 79.
        const bool same = screen == c.lines && t.terminal.cursorY() == c.cursorY
            && t.terminal.cursorX() == std::min(c.cursorX, c.cols - 1);
        // A listed case has to keep differing, so an entry that is no longer needed fails the test
        // instead of hiding a later change.
        if (kKnownDifferences.count(c.name)) {
            EXPECT_FALSE(same) << c.name << " no longer differs; drop it from the known differences";
            continue;
        }
        ++compared;
        if (same)
            continue;
        // Holds the differing rows only. It stays empty when just the cursor is off, which is why
        // the message prints both cursors as well.
        std::string report;
        for (int r = 0; r < c.rows; ++r)
            if (screen[r] != c.lines[r])
                report += "\n  row " + std::to_string(r) + " ours [" + screen[r] + "] pyte [" + c.lines[r] + "]";
        ADD_FAILURE() << c.name << " (" << c.cols << "x" << c.rows << "): cursor ours " << t.terminal.cursorX()
                      << "," << t.terminal.cursorY() << " pyte " << c.cursorX << "," << c.cursorY << report;
    }
    // Fails if the known differences ever cover the whole corpus, which would leave nothing
    // compared.
    EXPECT_GT(compared, 0);
}

TEST(ReferenceTest, WidthsFollowUnicode11)
{
    // Expected widths of every code point, from Python's character database
    // limited to what Unicode 11.0 had assigned (gen_width_reference.py).
    std::ifstream in(dataPath("unicode11_widths.txt"));
    ASSERT_TRUE(in) << dataPath("unicode11_widths.txt");
    std::string line;
    // First code point not covered yet. Each range must start exactly here, so gaps and overlaps
    // both stop the test: after a range ending at 1f the next has to begin at 20.
    char32_t next = 0;
    int mismatches = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        std::string a, b;
        int expected = -1;
        s >> a >> b >> expected;
        const auto first = static_cast<char32_t>(std::stoul(a, nullptr, 16));
        const auto last = static_cast<char32_t>(std::stoul(b, nullptr, 16));
        ASSERT_EQ(first, next) << line;
        for (char32_t c = first; c <= last; ++c) {
            const int actual = termweave::UnicodeV11::wcwidth(c);
            // The count goes up for mismatches only, and past twenty they are counted without
            // being printed, so a broken table doesn't flood the log.
            if (actual != expected && ++mismatches <= 20)
                ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(c) << ": ours " << actual
                              << ", reference " << expected;
        }
        next = last + 1;
    }
    // One past the last code point, 10FFFF.
    EXPECT_EQ(next, 0x110000u) << "reference ends early";
    EXPECT_EQ(mismatches, 0);
}

} // namespace
