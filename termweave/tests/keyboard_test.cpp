// Key table parsing and key input through the built-in table.
#include "test_terminal.h"

#include <termweave/input/keytab.h>

#include <gtest/gtest.h>

using termweave::Keytab;
using termweave::TerminalKey;

namespace {

// Checks the key table at two levels. The KeytabTest cases work on Keytab alone: the built-in
// records, tables with errors, and the escapes inside quoted actions. The KeyInputTest rows then
// press one key on a fresh terminal and compare the bytes that come back in t.replies, so modes
// set by one row can't leak into the next.
TEST(KeytabTest, BuiltInTableHasItsBindingsInOrder)
{
    const Keytab &t = Keytab::builtIn();
    EXPECT_EQ(t.name, "Default (XFree 4)");
    // An ASSERT, because the lines below index up to record 95 and a shorter table would be read
    // past its end.
    ASSERT_EQ(t.records.size(), 96u);
    EXPECT_EQ(t.records[0].toString(), "Escape  : \"\\E\"");
    // The printed form is key, conditions, then action. An action that sends bytes is quoted, with
    // ESC written back as \E and NUL as \x00, while a command such as scrollDownToBottom stands
    // bare.
    EXPECT_EQ(t.records[16].toString(), "Up -Shift-AnyMod+Ansi+AppCuKeys : \"\\EOA\"");
    EXPECT_EQ(t.records[89].toString(), "Space +Control : \"\\x00\"");
    EXPECT_EQ(t.records[95].toString(), "End +Shift-AppScreen : scrollDownToBottom");
}

TEST(KeytabTest, MalformedTables)
{
    struct Row {
        const char *name;
        const char *text;
        // True when the text must already fail while it is split into tokens; false sends the row
        // to the branch that tells ParseError, TokenizeError and success apart.
        bool tokenizeError;
    };
    const Row rows[] = {
        {"NoColon", "key Up +Shift \"\\E[A\"", true},
        {"UnquotedKeyboardName", "keyboard Default", true},
        {"UnknownKey", "key Nokey : \"x\"", false},
        {"UnknownCondition", "key Up +Hyper : \"x\"", false},
        {"MissingAction", "key Up :", false},
        {"KeyboardWithoutName", "keyboard \"x", false},
    };
    for (const Row &r : rows) {
        if (r.tokenizeError) {
            EXPECT_THROW(Keytab::parse(r.text), termweave::TokenizeError) << r.name;
        } else {
            // Stays false on either exception, so after a TokenizeError only the failure added in
            // its handler is reported. EXPECT_THROW would not do here, since one row of this group
            // has to parse.
            bool parsed = false;
            try {
                Keytab::parse(r.text);
                parsed = true;
            } catch (const termweave::ParseError &) {
            } catch (const termweave::TokenizeError &) {
                ADD_FAILURE() << r.name << ": tokenize error, parse error expected";
            }
            if (std::string(r.name) == "KeyboardWithoutName")
                EXPECT_TRUE(parsed) << r.name; // the name runs to the end of the line
            else
                EXPECT_FALSE(parsed) << r.name;
        }
    }
    // Comments, blank lines and unknown lines are skipped; later conditions overwrite earlier ones.
    const Keytab t = Keytab::parse("# comment\n\n  something else\nkey Up +Shift -Shift : \"a\" # tail\n");
    // Four lines go in and one record comes out. The ASSERT also guards the access to records[0].
    ASSERT_EQ(t.records.size(), 1u);
    EXPECT_EQ(t.records[0].shift, false);
}

TEST(KeytabTest, Unescape)
{
    EXPECT_EQ(termweave::keytabUnescape("\\E[A"), "\x1b[A");
    EXPECT_EQ(termweave::keytabUnescape("\\r\\n\\t\\b"), "\r\n\t\b");
    // The length is passed because the expected text holds a NUL: without the 3 the string would
    // end there and hold two bytes.
    EXPECT_EQ(termweave::keytabUnescape("\\x7f\\x7F\\x00"), std::string("\x7f\x7f\0", 3));
    EXPECT_EQ(termweave::keytabUnescape("a\\\"b"), "a\"b");
    // A doubled backslash before t acts as the start of that escape.
    EXPECT_EQ(termweave::keytabUnescape("\\\\t"), "\t");
    // Unescaping leaves the * as it is; the ShiftUpAltScreen row below shows that it is also sent
    // that way.
    EXPECT_EQ(termweave::keytabUnescape("\\E[1;*A"), "\x1b[1;*A");
}

// One key press. An empty `sent` means that nothing may be sent, and it is a std::string so that
// the CtrlSpace row can expect a single NUL byte.
struct KeyCase {
    const char *name;
    TerminalKey key;
    bool alt, ctrl, shift;
    const char *modes; // written to the terminal first
    std::string sent;
};

class KeyInputTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyInputTest, SendsBytes)
{
    const KeyCase &c = GetParam();
    TestTerminal t;
    t.write(c.modes);
    // Drops whatever the mode sequences may have caused to be sent, so that the comparison sees
    // the key's own bytes.
    t.replies.clear();
    t.terminal.keyInput(c.key, c.alt, c.ctrl, c.shift);
    EXPECT_EQ(t.replies, c.sent);
}

using K = TerminalKey;
// Rows that are easy to break: Ctrl and Alt with Up send the same bytes, Ctrl wins over Alt for C,
// and Alt with C sends a capital C with or without Shift. The literal "\x1b" "C" is in two parts
// because C is a hex digit and would otherwise be taken into the escape.
const KeyCase kKeyCases[] = {
    {"Up", K::arrowUp, false, false, false, "", "\x1b[A"},
    {"UpApplicationCursor", K::arrowUp, false, false, false, "\x1b[?1h", "\x1bOA"},
    {"CtrlUp", K::arrowUp, false, true, false, "", "\x1b[1;5A"},
    {"AltUp", K::arrowUp, true, false, false, "", "\x1b[1;5A"},
    {"ShiftUpAltScreen", K::arrowUp, false, false, true, "\x1b[?1049h", "\x1b[1;*A"},
    {"ShiftUpMainScreen", K::arrowUp, false, false, true, "", ""},
    {"HomeApplicationCursor", K::home, false, true, true, "\x1b[?1h", "\x1bOH"},
    {"Home", K::home, true, false, false, "", "\x1b[H"},
    {"ShiftTab", K::tab, false, false, true, "", "\x1b[Z"},
    {"Tab", K::tab, false, false, false, "", "\t"},
    {"Enter", K::enter, false, false, false, "", "\r"},
    {"EnterNewLineMode", K::enter, false, false, false, "\x1b[20h", "\r\n"},
    {"Backspace", K::backspace, false, false, false, "", "\x7f"},
    {"CtrlBackspace", K::backspace, false, true, false, "", "\b"},
    {"AltBackspace", K::backspace, true, false, false, "", "\x17"},
    {"F5", K::f5, false, false, false, "", "\x1b[15~"},
    {"CtrlF5", K::f5, false, true, false, "", "\x1b[15;*~"},
    {"F1", K::f1, false, false, false, "", "\x1bOP"},
    {"CtrlSpace", K::space, false, true, false, "", std::string(1, '\0')},
    {"Space", K::space, false, false, false, "", ""},
    {"CtrlC", K::keyC, false, true, false, "", "\x03"},
    {"CtrlAltC", K::keyC, true, true, false, "", "\x03"},
    {"AltC", K::keyC, true, false, false, "", "\x1b" "C"},
    {"AltShiftC", K::keyC, true, false, true, "", "\x1b" "C"},
    {"Ctrl1", K::digit1, false, true, false, "", ""},
    {"ShiftPgUpMainScreen", K::pageUp, false, false, true, "", ""},
    {"PgUp", K::pageUp, false, false, false, "", "\x1b[5~"},
    {"CtrlPgUp", K::pageUp, false, true, false, "", "\x1b[5~"},
    {"Delete", K::delete_, false, false, false, "", "\x1b[3~"},
    {"Escape", K::escape, false, false, false, "", "\x1b"},
    {"LetterAlone", K::keyA, false, false, false, "", ""},
};

// The row's name becomes the end of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Keys, KeyInputTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
