/*
 * Holds the built-in key table as one text constant and hands it out as a view. Keytab::builtIn
 * parses that text on its first call, so an error in a row shows up at run time as an exception
 * and not when compiling. Each row needs a key name that keyFromTableName knows and condition
 * words from the ten in the header comment. A condition that a row leaves out stays unset in its
 * record, which is different from a minus sign: "Escape" has no conditions, while "Return -Shift
 * -NewLine" has two that must be off.
 */
#include <termweave/input/keytab.h>

namespace termweave {

// The key table every terminal uses, in the keytab format. Arrow, Home/End,
// Insert/Delete and PgUp/PgDown rows follow xterm's encodings; "*" stands
// where a modifier number would go and is sent as it is.
static const char kBuiltInKeytab[] = R"KEYTAB(# Key table of the terminal emulator, XFree86 4 style.
#
# Lines: "key NAME CONDITIONS : OUTPUT" where each condition is +Word or -Word
# (Alt, Control, Shift, AnyMod, Ansi, AppScreen, KeyPad, AppCuKeys, AppKeyPad,
# NewLine) and OUTPUT is a quoted text or the name of an action.

keyboard "Default (XFree 4)"

# Escape, tab and return
key Escape : "\E"
key Tab -Shift : "\t"
key Tab +Shift +Ansi : "\E[Z"
key Tab +Shift -Ansi : "\t"
key Backtab +Ansi : "\E[Z"
key Backtab -Ansi : "\t"
key Return -Shift -NewLine : "\r"
key Return -Shift +NewLine : "\r\n"
key Return +Shift : "\EOM"

# Backspace
key Backspace +Alt : "\x17"
key Backspace -Control : "\x7f"
key Backspace +Control : "\b"

# Cursor keys, VT52 style (never used: the terminal is always ANSI)
key Up -Shift -Ansi : "\EA"
key Down -Shift -Ansi : "\EB"
key Right -Shift -Ansi : "\EC"
key Left -Shift -Ansi : "\ED"

# Cursor keys in application mode
key Up -Shift -AnyMod +Ansi +AppCuKeys : "\EOA"
key Down -Shift -AnyMod +Ansi +AppCuKeys : "\EOB"
key Right -Shift -AnyMod +Ansi +AppCuKeys : "\EOC"
key Left -Shift -AnyMod +Ansi +AppCuKeys : "\EOD"

# Cursor keys in normal mode
key Up -Shift -AnyMod +Ansi -AppCuKeys : "\E[A"
key Down -Shift -AnyMod +Ansi -AppCuKeys : "\E[B"
key Right -Shift -AnyMod +Ansi -AppCuKeys : "\E[C"
key Left -Shift -AnyMod +Ansi -AppCuKeys : "\E[D"

# Cursor keys with modifiers
key Up -Shift +AnyMod +Ansi : "\E[1;5A"
key Down -Shift +AnyMod +Ansi : "\E[1;5B"
key Right -Shift +AnyMod +Ansi : "\E[1;5C"
key Left -Shift +AnyMod +Ansi : "\E[1;5D"

# Shifted cursor keys while a full-screen program runs
key Up +Shift +AppScreen : "\E[1;*A"
key Down +Shift +AppScreen : "\E[1;*B"
key Left +Shift +AppScreen : "\E[1;*D"
key Right +Shift +AppScreen : "\E[1;*C"

# Keypad cursor keys
key Up -Shift +Ansi +AppCuKeys +KeyPad : "\EOA"
key Down -Shift +Ansi +AppCuKeys +KeyPad : "\EOB"
key Right -Shift +Ansi +AppCuKeys +KeyPad : "\EOC"
key Left -Shift +Ansi +AppCuKeys +KeyPad : "\EOD"
key Up -Shift +Ansi -AppCuKeys +KeyPad : "\E[A"
key Down -Shift +Ansi -AppCuKeys +KeyPad : "\E[B"
key Right -Shift +Ansi -AppCuKeys +KeyPad : "\E[C"
key Left -Shift +Ansi -AppCuKeys +KeyPad : "\E[D"

# Keypad editing keys
key Home +AppCuKeys +KeyPad : "\EOH"
key End +AppCuKeys +KeyPad : "\EOF"
key Home -AppCuKeys +KeyPad : "\E[H"
key End -AppCuKeys +KeyPad : "\E[F"
key Insert +KeyPad : "\E[2~"
key Delete +KeyPad : "\E[3~"
key PgUp -Shift +KeyPad : "\E[5~"
key PgDown -Shift +KeyPad : "\E[6~"
key Clear +KeyPad : "\E[E"

# Enter
key Enter +NewLine : "\r\n"
key Enter -NewLine : "\r"

# Editing keys
key Home -AnyMod -AppCuKeys : "\E[H"
key End -AnyMod -AppCuKeys : "\E[F"
key Home -AnyMod +AppCuKeys : "\EOH"
key End -AnyMod +AppCuKeys : "\EOF"
key Home +AnyMod : "\E[1;*H"
key End +AnyMod : "\E[1;*F"
key Insert -AnyMod : "\E[2~"
key Delete -AnyMod : "\E[3~"
key Insert +AnyMod : "\E[2;*~"
key Delete +AnyMod : "\E[3;*~"
key PgUp -Shift -AnyMod : "\E[5~"
key PgDown -Shift -AnyMod : "\E[6~"
key PgUp -Shift +AnyMod : "\E[5;*~"
key PgDown -Shift +AnyMod : "\E[6;*~"

# Function keys
key F1 -AnyMod : "\EOP"
key F2 -AnyMod : "\EOQ"
key F3 -AnyMod : "\EOR"
key F4 -AnyMod : "\EOS"
key F5 -AnyMod : "\E[15~"
key F6 -AnyMod : "\E[17~"
key F7 -AnyMod : "\E[18~"
key F8 -AnyMod : "\E[19~"
key F9 -AnyMod : "\E[20~"
key F10 -AnyMod : "\E[21~"
key F11 -AnyMod : "\E[23~"
key F12 -AnyMod : "\E[24~"
key F1 +AnyMod : "\EO*P"
key F2 +AnyMod : "\EO*Q"
key F3 +AnyMod : "\EO*R"
key F4 +AnyMod : "\EO*S"
key F5 +AnyMod : "\E[15;*~"
key F6 +AnyMod : "\E[17;*~"
key F7 +AnyMod : "\E[18;*~"
key F8 +AnyMod : "\E[19;*~"
key F9 +AnyMod : "\E[20;*~"
key F10 +AnyMod : "\E[21;*~"
key F11 +AnyMod : "\E[23;*~"
key F12 +AnyMod : "\E[24;*~"

# Control+Space gives NUL
key Space +Control : "\x00"

# Scrolling the history on the main screen
key Up +Shift -AppScreen : scrollLineUp
key PgUp +Shift -AppScreen : scrollPageUp
key Home +Shift -AppScreen : scrollUpToTop
key Down +Shift -AppScreen : scrollLineDown
key PgDown +Shift -AppScreen : scrollPageDown
key End +Shift -AppScreen : scrollDownToBottom
)KEYTAB";

// The table is a raw string, so its escapes reach the parser as written: "\E" is a backslash and
// an E, which keytabUnescape turns into the escape character later. The tokenizer sets two limits
// on new rows. It cuts a line at the first '#', even inside quotes, and it ends an output at the
// next double quote, with or without a backslash before it, so neither character can be part of an
// output here.
std::string_view Keytab::builtInText()
{
    // The view's length is found by searching for the first NUL. The output "\x00" of the Space
    // row does not cut it short, because in the raw string it is four ordinary characters. The
    // array is static, so the view and any part taken from it stay valid for as long as the
    // program runs.
    return kBuiltInKeytab;
}

} // namespace termweave
