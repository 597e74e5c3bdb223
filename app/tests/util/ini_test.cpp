/*
 * Runs ini reading, writing and number parsing against real files in temporary folders. Many cases
 * are table rows: a loop writes the row's starting text, calls the reader or writer and compares
 * the result, with the row's name in the failure message. A reader is loaded before it is asked
 * for a value, while a writer is called straight after construction and judged by the bytes it
 * leaves on disk. The last test lays a user file over a file of defaults and shows which of the
 * two answers.
 */
#include "util/ini.h"

#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

struct ReadRow {
    const char* name;
    const char* content;
    const char* section;
    const char* key;
    // No value here means the lookup must find nothing. That differs from "", which stands for a
    // key that is present with nothing after its equals sign.
    std::optional<const char*> expected;
};

} // namespace

TEST(IniReader, FindsValuesByTheReadingRules)
{
    // Names are compared without regard to capitals, and a key matches the first line of its
    // section that begins with it. So "maxrow" takes 9 from "maxrows=9", and "addr" gives "second"
    // because "addr2=second" stands above "addr=first". The value is what follows the first equals
    // sign, with outer blanks removed.
    const ReadRow rows[] = {
        {"plain", "[a]\r\nkey=v", "a", "key", "v"},
        {"section in other capitals", "[TerminalView]\nmaxrow=5", "terminalView", "maxrow", "5"},
        {"indented key in capitals with blanks", "[a]\n   MaxRow  =  77  \n", "a", "maxrow", "77"},
        {"key is a prefix of its line", "[a]\nmaxrows=9", "a", "maxrow", "9"},
        {"first prefix match wins", "[login]\naddr2=second\naddr=first", "login", "addr", "second"},
        {"first header of a name wins", "[a]\nk=1\n[a]\nk=2", "a", "k", "1"},
        {"text after the header's bracket", "[a] trailing\nk=1", "a", "k", "1"},
        {"indented header", "  [a]\nk=1", "a", "k", "1"},
        {"next section ends the search", "[a]\n[b]\nk=1", "a", "k", std::nullopt},
        {"empty value is empty, not none", "[a]\nk=", "a", "k", ""},
        {"no equals sign", "[a]\nk value", "a", "k", std::nullopt},
        {"value keeps inner equals", "[a]\nk=x=y", "a", "k", "x=y"},
        {"CR line ends", "[a]\rk=cr\r", "a", "k", "cr"},
        {"missing section", "[a]\nk=1", "b", "k", std::nullopt},
        {"empty section name", "[]\nk=1", "", "k", std::nullopt},
        {"empty key", "[a]\nk=1", "a", "", std::nullopt},
        {"key trimmed before matching", "[a]\nk=1", "a", " k ", "1"},
        {"lines before any section are not in it", "k=0\n[a]\nk=1", "a", "k", "1"},
    };
    QTemporaryDir dir;
    for (const auto& row : rows) {
        const QString path = dir.filePath(QStringLiteral("t.ini"));
        ASSERT_TRUE(writeFile(path, row.content));
        // A new reader for each row, so that lines loaded from the previous row's text cannot
        // answer for this one.
        IniReader reader(path);
        ASSERT_TRUE(reader.load()) << row.name;
        const auto value = reader.getValue(QString::fromUtf8(row.section), QString::fromUtf8(row.key));
        // The presence check has to be an ASSERT, because the comparison after it dereferences the
        // optional.
        if (row.expected) {
            ASSERT_TRUE(value.has_value()) << row.name;
            EXPECT_EQ(*value, QString::fromUtf8(*row.expected)) << row.name;
        } else {
            EXPECT_FALSE(value.has_value()) << row.name << " gave " << value->toStdString();
        }
    }
}

TEST(IniReader, UnreadableFilesReadAsEmpty)
{
    QTemporaryDir dir;
    IniReader missing(dir.filePath(QStringLiteral("missing.ini")));
    EXPECT_FALSE(missing.load());
    EXPECT_TRUE(missing.lines.isEmpty());

    const QString bad = dir.filePath(QStringLiteral("bad.ini"));
    // The bytes 0xFF and 0xFE cannot occur in UTF-8. One bad value makes load() refuse the whole
    // file, so the lookup finds nothing although the header and the key name are readable.
    ASSERT_TRUE(writeFile(bad, "[a]\nk=\xff\xfe"));
    IniReader malformed(bad);
    EXPECT_FALSE(malformed.load());
    EXPECT_FALSE(malformed.getValue(QStringLiteral("a"), QStringLiteral("k")).has_value());
}

namespace {

struct WriteStep {
    const char* section;
    const char* key;
    const char* value;
};

struct WriteRow {
    const char* name;
    std::optional<const char*> initial; // none: no file
    // Steps run in order on one Ini object, so a later step works on the file that the earlier one
    // left.
    std::vector<WriteStep> steps;
    const char* expected;
};

} // namespace

TEST(IniWriter, WritesTheExactBytes)
{
    // Whatever line ends the input has, the output is joined with CR LF and has none after the
    // last line. A new key goes directly under its header, so writing "first" and then "second"
    // leaves them in reverse order. The writer needs the whole key to match, unlike the reader:
    // "addr" passes over "addr2=two" and replaces "addr=one".
    const WriteRow rows[] = {
        {"missing file: header, CR LF, key, no final line end", std::nullopt, {{"log", "file.maxsize", "3"}},
         "[log]\r\nfile.maxsize=3"},
        {"second key goes right after the header", std::nullopt, {{"a", "first", "1"}, {"a", "second", "2"}},
         "[a]\r\nsecond=2\r\nfirst=1"},
        {"new section after a non-empty last line gets an empty line", "[a]\nk=1", {{"b", "x", "y"}},
         "[a]\r\nk=1\r\n\r\n[b]\r\nx=y"},
        {"new section after an empty last line", "[a]\nk=1\n\n", {{"b", "x", "y"}}, "[a]\r\nk=1\r\n\r\n[b]\r\nx=y"},
        {"existing key: whole line replaced, caller's spelling", "[A]\n  KEY = old ; note\nz=1", {{"a", "key", "new"}},
         "[A]\r\nkey=new\r\nz=1"},
        {"section name kept as the caller spells it", std::nullopt, {{"terminalView", "font.size", "12"}},
         "[terminalView]\r\nfont.size=12"},
        {"writing addr leaves addr2 alone", "[login]\naddr2=two\naddr=one", {{"login", "addr", "new"}},
         "[login]\r\naddr2=two\r\naddr=new"},
        {"key in the right section only", "[a]\nk=1\n[b]\nk=2", {{"b", "k", "3"}}, "[a]\r\nk=1\r\n[b]\r\nk=3"},
        {"empty file", "", {{"s", "k", "v"}}, "[s]\r\nk=v"},
        {"LF file rewritten with CR LF", "[a]\nk=1\nm=2\n", {{"a", "m", "3"}}, "[a]\r\nk=1\r\nm=3"},
    };
    for (const auto& row : rows) {
        // A fresh folder for each row: rows without initial text depend on no file being there
        // yet.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("w.ini"));
        if (row.initial) {
            ASSERT_TRUE(writeFile(path, *row.initial));
        }
        Ini ini(path);
        for (const auto& step : row.steps) {
            EXPECT_TRUE(ini.setValue(QString::fromUtf8(step.section), QString::fromUtf8(step.key),
                                     QString::fromUtf8(step.value)))
                << row.name;
        }
        EXPECT_EQ(readFile(path), QByteArray(row.expected)) << row.name;
    }
}

TEST(IniWriter, RemovesASectionWithItsKeysAndTheLineBeforeIt)
{
    // The sections left over stay separated by one empty line, and none remains at the start or
    // end of the file. A line before the header goes only if it is empty: removing "u1" after
    // "port=10" keeps that line. Section names must match in full, so "u1" does not touch "[u10]".
    const struct {
        const char* name;
        const char* initial;
        const char* section;
        const char* expected;
    } rows[] = {
        {"first of two", "[u1]\r\nport=1\r\ntoken=a\r\n\r\n[u2]\r\nport=2", "u1", "[u2]\r\nport=2"},
        {"middle", "[u1]\r\nport=1\r\n\r\n[u2]\r\nport=2\r\n\r\n[u3]\r\nport=3", "U2",
         "[u1]\r\nport=1\r\n\r\n[u3]\r\nport=3"},
        {"last", "[u1]\r\nport=1\r\n\r\n[u2]\r\nport=2", "u2", "[u1]\r\nport=1"},
        {"the only one", "[u1]\r\nport=1", "u1", ""},
        {"a name that only starts the same", "[u10]\nport=10\n[u1]\nport=1", "u1", "[u10]\r\nport=10"},
    };
    for (const auto& row : rows) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("w.ini"));
        ASSERT_TRUE(writeFile(path, row.initial));
        Ini ini(path);
        EXPECT_TRUE(ini.removeSection(QString::fromUtf8(row.section))) << row.name;
        EXPECT_EQ(readFile(path), QByteArray(row.expected)) << row.name;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.ini"));
    // The LF line ends and the final one matter here. A rewrite would turn them into CR LF and
    // drop the last, so equal bytes show that nothing was written.
    ASSERT_TRUE(writeFile(path, "[a]\nk=1\n"));
    Ini ini(path);
    EXPECT_TRUE(ini.removeSection(QStringLiteral("b"))) << "nothing to remove";
    EXPECT_EQ(readFile(path), QByteArray("[a]\nk=1\n")) << "an untouched file is not rewritten";
    Ini missing(dir.filePath(QStringLiteral("none.ini")));
    EXPECT_TRUE(missing.removeSection(QStringLiteral("a")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.ini"))));
}

TEST(IniWriter, RefusesEmptySectionOrKeyAndKeepsTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.ini"));
    ASSERT_TRUE(writeFile(path, "[a]\nk=1\n"));
    Ini ini(path);
    EXPECT_FALSE(ini.setValue(QString(), QStringLiteral("k"), QStringLiteral("2")));
    EXPECT_FALSE(ini.setValue(QStringLiteral("a"), QString(), QStringLiteral("2")));
    // A line break inside a name or value would add lines of its own, e.g. a
    // server address from a launch link setting another key.
    EXPECT_FALSE(ini.setValue(QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("x\r\n[pallastro]\r\nrecord.key.suffix=y")));
    EXPECT_FALSE(ini.setValue(QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("x\ny")));
    EXPECT_FALSE(ini.setValue(QStringLiteral("a"), QStringLiteral("k\nz"), QStringLiteral("2")));
    EXPECT_FALSE(ini.setValue(QStringLiteral("a]\r\n[b"), QStringLiteral("k"), QStringLiteral("2")));
    EXPECT_EQ(readFile(path), QByteArray("[a]\nk=1\n"));

    // Folders missing from the path are not created, so the write fails and setValue reports it.
    Ini nowhere(dir.filePath(QStringLiteral("no/such/folder/w.ini")));
    EXPECT_FALSE(nowhere.setValue(QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("v")));
}

TEST(IniWriter, SeesHandEditsAndKeepsTheFilePrivate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.ini"));
    Ini ini(path);
    ASSERT_TRUE(ini.setValue(QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("1")));
    // This edit happens behind the back of an Ini object that has already written once. The next
    // setValue has to start from the file as it is now; lines kept from the first call would lose
    // "hand=made".
    ASSERT_TRUE(writeFile(path, "[a]\r\nk=1\r\nhand=made"));
    ASSERT_TRUE(ini.setValue(QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("2")));
    EXPECT_EQ(readFile(path), QByteArray("[a]\r\nk=2\r\nhand=made"));
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

TEST(IniInt, ParsesSignDecimalAndHex)
{
    struct Row {
        const char* text;
        std::optional<int> expected;
    };
    // Blanks around the number and one sign are accepted, and the sign may stand before a hex
    // prefix: "-0x10" gives -16. Anything left over after the digits, a prefix without digits or a
    // value beyond int gives no value rather than a partial or clipped number.
    const Row rows[] = {
        {"42", 42},        {"-5", -5},         {"+7", 7},          {"0x1F", 31},      {"-0x10", -16},
        {"0X0a", 10},      {" 12 ", 12},       {"", std::nullopt}, {"abc", std::nullopt},
        {"1.5", std::nullopt}, {"12abc", std::nullopt}, {"0x", std::nullopt}, {"--1", std::nullopt},
        {"+-1", std::nullopt}, {"99999999999", std::nullopt}, {"2147483647", 2147483647},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parseIniInt(QString::fromUtf8(row.text)), row.expected) << "\"" << row.text << "\"";
    }
}

TEST(ConfigPairTest, UserFileThenDefaultsThenBuiltIn)
{
    QTemporaryDir dir;
    const QString fix = dir.filePath(QStringLiteral("fix.ini"));
    const QString conf = dir.filePath(QStringLiteral("conf.ini"));
    ASSERT_TRUE(writeFile(fix, "[s]\nboth=fix\nfixonly=f\nempty=500\nnum=0x10"));
    // The user file has "empty" with no value, while the defaults have 500 for it. A key present
    // in the user file hides the default even when empty, so getValue returns an empty string, and
    // getInt, unable to parse that, returns the caller's 4096 and not 500.
    ASSERT_TRUE(writeFile(conf, "[s]\nboth=user\nempty=\n"));
    ConfigPair pair(fix, conf);
    pair.load();
    EXPECT_EQ(pair.getValue(QStringLiteral("s"), QStringLiteral("both")), QStringLiteral("user"));
    EXPECT_EQ(pair.getValue(QStringLiteral("s"), QStringLiteral("fixonly")), QStringLiteral("f"));
    EXPECT_EQ(pair.getValue(QStringLiteral("s"), QStringLiteral("none"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(pair.getValue(QStringLiteral("s"), QStringLiteral("empty"), QStringLiteral("d")), QString());
    EXPECT_EQ(pair.getInt(QStringLiteral("s"), QStringLiteral("empty"), 4096), 4096);
    EXPECT_EQ(pair.getInt(QStringLiteral("s"), QStringLiteral("num"), 1), 16);

    EXPECT_TRUE(pair.setInt(QStringLiteral("s"), QStringLiteral("n"), -3));
    // The new key lands under the header of the user file, which also takes on CR LF line ends.
    EXPECT_EQ(readFile(conf), QByteArray("[s]\r\nn=-3\r\nboth=user\r\nempty="));
    EXPECT_EQ(readFile(fix), QByteArray("[s]\nboth=fix\nfixonly=f\nempty=500\nnum=0x10")) << "defaults never written";
}
