/*
 * Writes small ini files into a temporary directory, loads them into a fresh Config and compares
 * what the getters return with fixed texts. A table of keys drives the common cases: no file, a
 * defaults file, and a user file laid over the defaults. Further tests cover lists, setters, dates
 * and the trusted server list, which is kept in a JSON file of its own. The release tests call
 * static parsers and take some of their expected dates from Python and git, so that the parser is
 * not measured against itself.
 */
#include "util/config.h"

#include "app.h"
#include "support/test_support.h"
#include "util/loger.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

// These overloads turn each getter result into text, so that one table can hold getters of
// different types. The getter's return type picks the overload at compile time.
QString str(int v) { return QString::number(v); }
QString str(qint64 v) { return QString::number(v); }
// Without this overload a bool would be converted to a number and print as 1 or 0, which the table
// does not expect.
QString str(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString str(const QString& v) { return v; }
// An empty list becomes empty text, which is why list rows have "" as their built-in value. The
// items "#" and ">" become "#|>".
QString str(const QStringList& v) { return v.join(QLatin1Char('|')); }

// One setting and one sample value. A key may appear in several rows when more than one input
// matters, such as a normal and an overflowing number.
struct KeyRow {
    const char* section;
    const char* key;
    std::function<QString(const Config&)> get;
    // Given in the unit of the getter, not of the file: a connection timeout without a file is
    // 30000, while the file would say 30.
    const char* builtIn;   // neither file holds the key
    const char* written;   // the value text put into a file
    const char* expected;  // what the getter gives for it
};

// Makes a lambda without captures that calls the getter on whichever Config the test has just
// loaded.
#define GET(expr) [](const Config& c) { return str(c.expr); }

// Function-local so that the table is built once, on first use, and then shared by the tests that
// loop over it.
const std::vector<KeyRow>& keyRows()
{
    // Several rows pin a conversion. A savecmd size of 2 becomes 2 * 1024 * 1024 = 2097152, and
    // 4096 becomes 4294967296, which needs more than 32 bits. Network timeouts are multiplied by
    // 1000, and 9999999 is capped at 2147483647 instead of overflowing. An audit log timeout of 1
    // is raised to 3. Flags differ: font.bold takes 700 as true, while license.agreed and
    // ssl.renegotiation.enable take 2 as false. The login password reads as empty even when a file
    // holds one.
    static const std::vector<KeyRow> rows = {
        {"localcmd", "savecmd.data.maxsize", GET(getSavecmdMaxSize()), "16777216", "2", "2097152"},
        {"localcmd", "savecmd.data.maxsize", GET(getSavecmdMaxSize()), "16777216", "4096", "4294967296"},
        {"compare", "spaces_of_tab", GET(getSpacesOfTab()), "4", "8", "8"},
        {"compare", "maxrow", GET(getCompareMaxRow()), "4096", "-5", "-5"},
        {"net", "timeout.conn", GET(getConnectTimeout()), "30000", "5", "5000"},
        {"net", "timeout.conn", GET(getConnectTimeout()), "30000", "9999999", "2147483647"},
        {"net", "timeout.recv", GET(getRecvTimeout()), "30000", "7", "7000"},
        {"net", "bigdata.timeout.recv", GET(getBigdataRecvTimeout()), "60000", "90", "90000"},
        {"net", "bigdata.timeout.send", GET(getBigdataSendTimeout()), "60000", "1", "1000"},
        {"net", "ssl.renegotiation.enable", GET(getSSLRenegotiationEnable()), "false", "2", "false"},
        {"terminalView", "font.name", GET(getTerminalFontName()), "", "DejaVu Sans Mono", "DejaVu Sans Mono"},
        {"terminalView", "font.size", GET(getTerminalFontSize()), "0", "13", "13"},
        {"terminalView", "font.bold", GET(isTerminalFontBold()), "false", "700", "true"},
        {"terminalView", "font.compareView", GET(isEnableCompareViewFont()), "false", "1", "true"},
        {"terminalView", "lineNumber.visible", GET(getTerminalLineNumberVisible()), "false", "-1", "true"},
        {"terminalView", "recv.end.delay", GET(getCliRecvEndDelay()), "1", "3", "3"},
        {"terminalView", "columns", GET(getTerminalColumns()), "0", "132", "132"},
        {"terminalView", "maxrow", GET(getTerminalMaxRow()), "4096", "500", "500"},
        {"terminalView", "log.auto.save", GET(getEnableExecutionLog()), "false", "1", "true"},
        {"cli_log", "export_folder", GET(getExecutionFolder()), "", "/tmp/out", "/tmp/out"},
        {"auditlog", "login.timeout.seconds", GET(getAuditLogTimeout()), "120", "1", "3"},
        {"pallastro", "debug", GET(isDebugMode()), "false", "1", "true"},
        {"pallastro", "prefer-known-hostkeys", GET(getPreferKnownHostkeys()), "false", "1", "true"},
        {"pallastro", "terminal.timeout", GET(getTerminalTimeout()), "60", "15", "15"},
        {"pallastro", "testjumpbox.timeout", GET(getJumpboxTestTimeout()), "10", "20", "20"},
        {"generic", "ProductVersion", GET(getProductVersion()), "", "12.3", "12.3"},
        {"generic", "SoftwareVersion", GET(getSoftwareVersion()), "", "12.3.1", "12.3.1"},
        {"generic", "license.agreed", GET(isLicenseAgreed()), "false", "1", "true"},
        {"generic", "license.agreed", GET(isLicenseAgreed()), "false", "2", "false"},
        {"url", "license", GET(getLicenseUrl()), "https://www.tessaro.example/legal/terms", "https://l", "https://l"},
        {"deviceicon", "expireday", GET(getIconExpireDay()), "30", "7", "7"},
        {"login", "addr", GET(getUrl()), "", "https://kelvane.example", "https://kelvane.example"},
        {"login", "user.name", GET(getUsername()), "", "alice", "alice"},
        {"login", "password", GET(getPassword()), "", "secret", ""},
        {"login", "apiServer.addr", GET(getApiServer()), "", "https://api.example", "https://api.example"},
        {"login", "kl.versions", GET(getCompatibilityKLVersions()), "", R"([" 1.0 ","2.0"])", "1.0|2.0"},
        {"url", "help", GET(getHelpUrl()), "", "https://help", "https://help"},
        {"url", "website.compatibility", GET(getCompatibilityWebsiteUrl()), "", "https://c", "https://c"},
        {"url", "website.download", GET(getDownloadWebsiteUrl()), "", "https://d", "https://d"},
        {"identifing", "spliters", GET(getPromptSpliters()), "", R"(["#",">"])", "#|>"},
        {"identifing", "mores", GET(getMorePrompts()), "", R"(["--More--"])", "--More--"},
        {"publish", "map.note.length.max", GET(getMapNoteMaxLength()), "70", "10", "10"},
        {"publish", "incident.message.length.max", GET(getIncidentMessageMaxLength()), "4096", "9", "9"},
        {"confirm", "tab.close", GET(confirmCloseTab()), "true", "2", "true"},
        {"autocommand", "notsend", GET(getNotSendCommands()), "", R"(["reload"])", "reload"},
        {"log", "file.maxsize", GET(getLogFileMaxSize()), "2", "0", "0"},
    };
    return rows;
}

// GoogleTest builds a new fixture for each test, so each one gets its own temporary directory and
// leaves no files for the next.
class ConfigFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object has to exist before a Config is used, and the logging test below
        // reaches into it as well.
        testing_support::ensureAppCreated();
        fixPath = dir.filePath(QStringLiteral("fix_pallastro.ini"));
        confPath = dir.filePath(QStringLiteral("pallastro.ini"));
    }
    // Builds a Config from exactly the given contents. A null array means that the file does not
    // exist, while an empty but non-null array creates an empty file.
    Config load(const QByteArray& fix, const QByteArray& conf)
    {
        // Both files go first, because one test calls this many times in the same directory and an
        // older file would otherwise still be read.
        QFile::remove(fixPath);
        QFile::remove(confPath);
        if (!fix.isNull()) {
            EXPECT_TRUE(writeFile(fixPath, fix));
        }
        if (!conf.isNull()) {
            EXPECT_TRUE(writeFile(confPath, conf));
        }
        // A new object for each load keeps values of an earlier load out of the result.
        Config config;
        config.init(fixPath, confPath);
        return config;
    }

    QTemporaryDir dir;
    QString fixPath;
    QString confPath;
};

// Gives a one-key file such as "[net]\r\ntimeout.conn=5". There is no line end after the value, so
// the reader must also accept an unfinished last line.
QByteArray iniWith(const KeyRow& row, const char* value)
{
    return QByteArray("[") + row.section + "]\r\n" + row.key + "=" + value;
}

} // namespace

TEST_F(ConfigFixture, EveryKeyFromNoFileDefaultsFileAndUserFile)
{
    // Three loads per row, each with its own expectation, and the row name in the message tells
    // which key and which stage failed.
    for (const auto& row : keyRows()) {
        const std::string name = std::string(row.section) + "." + row.key;
        EXPECT_EQ(row.get(load(QByteArray(), QByteArray())), QString::fromUtf8(row.builtIn)) << name << " no file";
        EXPECT_EQ(row.get(load(iniWith(row, row.written), QByteArray())), QString::fromUtf8(row.expected))
            << name << " defaults file";
        // The defaults file holds a value that would give a different result, so a getter that
        // read it instead of the user file would be noticed in nearly every row.
        EXPECT_EQ(row.get(load(iniWith(row, "junk-in-defaults"), iniWith(row, row.written))),
                  QString::fromUtf8(row.expected))
            << name << " user file over defaults";
    }
}

TEST_F(ConfigFixture, NumbersThatDoNotParseGiveTheBuiltInDefault)
{
    // Number rows are picked by their built-in value: if that text parses as an int, the key is
    // numeric. Flags print as true or false and unset texts are empty, so both are skipped.
    for (const auto& row : keyRows()) {
        const QString builtIn = row.get(load(QByteArray(), QByteArray()));
        bool isInt = false;
        builtIn.toInt(&isInt);
        if (!isInt) {
            continue;
        }
        // The fallback is compared after unit conversion, so a broken timeout must give 30000
        // again and not 30 or 0.
        EXPECT_EQ(row.get(load(QByteArray(), iniWith(row, "not a number"))), builtIn) << row.section << "." << row.key;
    }
}

TEST_F(ConfigFixture, EmptyUserValueHidesTheDefaultsFile)
{
    // The user line is present, so its empty value wins over 500. It then fails to parse as a
    // number, and the built-in 4096 is used.
    const Config config = load("[terminalView]\nmaxrow=500", "[terminalView]\nmaxrow=");
    EXPECT_EQ(config.getTerminalMaxRow(), 4096);
}

// Stored rows are encrypted with this suffix: only the shipped settings may
// set it, and never to nothing.
TEST_F(ConfigFixture, RecordKeySuffixComesFromTheShippedFileOnly)
{
    // A user value changes nothing in these rows, with or without a shipped one. A shipped value
    // that is empty counts as absent and falls back to the built-in text.
    const struct {
        const char* name;
        QByteArray fix;
        QByteArray conf;
        const char* expected;
    } rows[] = {
        {"no file", QByteArray(), QByteArray(), "@$^*)qz"},
        {"shipped", "[pallastro]\r\nrecord.key.suffix=#fix", QByteArray(), "#fix"},
        {"user over shipped", "[pallastro]\r\nrecord.key.suffix=#fix", "[pallastro]\r\nrecord.key.suffix=#user", "#fix"},
        {"user alone", QByteArray(), "[pallastro]\r\nrecord.key.suffix=#user", "@$^*)qz"},
        {"user empty", "[pallastro]\r\nrecord.key.suffix=#fix", "[pallastro]\r\nrecord.key.suffix=", "#fix"},
        {"shipped empty", "[pallastro]\r\nrecord.key.suffix=", QByteArray(), "@$^*)qz"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(load(row.fix, row.conf).getRecordKeySuffix(), QString::fromUtf8(row.expected)) << row.name;
    }
}

TEST_F(ConfigFixture, KeysMatchWithOtherCapitalsAndIndent)
{
    // Section and key ignore case, and blanks around key and value are trimmed. The lookup of addr
    // stops at the earlier addr2 line, so the order of these two lines decides the expected "two".
    const Config config = load(QByteArray(), "[TerminalView]\r\n   MAXROW =  321  \r\n[login]\r\naddr2=two\r\naddr=one");
    EXPECT_EQ(config.getTerminalMaxRow(), 321);
    EXPECT_EQ(config.getUrl(), QStringLiteral("two"));
}

TEST_F(ConfigFixture, ListsKeepItemsReadBeforeAFailureAndWarn)
{
    QList<QByteArray> console;
    // The sink holds a reference to a local list, so it must be replaced before this function
    // returns. The last statement does that.
    app.log->setConsole([&console](const QByteArray& line) { console.append(line); });
    QTemporaryDir logDir;
    app.log->init(logDir.path(), 2);

    struct Row {
        const char* name;
        QByteArray ini;
        std::function<QStringList(const Config&)> get;
        QStringList expected;
        const char* warning; // none: nothing logged
    };
    // The lists treat a bad item differently. For the prompt terminators ["#", 5, ">"] keeps "#"
    // and loses everything from the 5 on. For notsend one bad item empties the whole list, and no
    // warning is written.
    const Row rows[] = {
        {"unset spliters warn", "", [](const Config& c) { return c.getPromptSpliters(); }, {},
         "parser prompt spliters fail "},
        {"bad item keeps the items before it", "[identifing]\nspliters=[\"#\", 5, \">\"]",
         [](const Config& c) { return c.getPromptSpliters(); }, {QStringLiteral("#")}, "parser prompt spliters fail "},
        {"mores not a list", "[identifing]\nmores={\"a\":1}", [](const Config& c) { return c.getMorePrompts(); }, {},
         "parser more prompts fail "},
        {"kl.versions broken JSON", "[login]\nkl.versions=[\"1\"", [](const Config& c) {
             return c.getCompatibilityKLVersions();
         },
         {}, "parser config kl.versions fail "},
        {"notsend failure is silent", "[autocommand]\nnotsend=\"reload\"",
         [](const Config& c) { return c.getNotSendCommands(); }, {}, nullptr},
        {"notsend with a bad item is empty", "[autocommand]\nnotsend=[\"a\",1]",
         [](const Config& c) { return c.getNotSendCommands(); }, {}, nullptr},
    };
    for (const auto& row : rows) {
        // An empty text is turned into a null array, so the first row runs without a user file
        // rather than with an empty one.
        const Config config = load(QByteArray(), row.ini.isEmpty() ? QByteArray() : row.ini);
        // Cleared after the load and before the getter, so that only lines written by the getter
        // are counted.
        console.clear();
        EXPECT_EQ(row.get(config), row.expected) << row.name;
        if (row.warning) {
            // ASSERT rather than EXPECT, because first() must not be called on an empty list.
            ASSERT_EQ(console.size(), 1) << row.name;
            EXPECT_TRUE(console.first().contains(QByteArray("[WARN]"))) << row.name;
            EXPECT_TRUE(console.first().contains(row.warning)) << row.name;
        } else {
            EXPECT_TRUE(console.isEmpty()) << row.name;
        }
    }
    // From here on the sink no longer refers to the local list, which is about to be destroyed.
    app.log->setConsole([](const QByteArray&) {});
}

TEST_F(ConfigFixture, SettersWriteTheUserFileOnly)
{
    // The defaults file starts with a font size of 9, so a setter that wrote to the wrong file
    // would change it.
    Config config = load("[terminalView]\nfont.size=9", QByteArray());
    EXPECT_FALSE(QFile::exists(confPath)) << "init never creates the user file";
    ASSERT_TRUE(config.setTerminalFontSize(14));
    ASSERT_TRUE(config.setEnableCompareViewFont(true));
    ASSERT_TRUE(config.setEnableExecutionLog(false));
    // The second item contains quotes, which must be escaped in the stored JSON and come back
    // unescaped from the getter.
    ASSERT_TRUE(config.setPromptSpliters({QStringLiteral("#"), QStringLiteral("\"q\"")}));
    ASSERT_TRUE(config.setCompatibilityKLVersions({QStringLiteral("1.2")}));
    // Reports success although nothing about the password reaches the user file, as the exact file
    // comparison below shows.
    EXPECT_TRUE(config.setPassword(QStringLiteral("secret")));
    // The exact bytes also pin the layout. A new key goes to the top of its section, so font.size,
    // set first, ends up last. New sections are appended after a blank line, lines end with CRLF,
    // and flags are stored as 0 or 1.
    EXPECT_EQ(readFile(confPath), QByteArray("[terminalView]\r\nlog.auto.save=0\r\nfont.compareView=1\r\nfont.size=14"
                                             "\r\n\r\n[identifing]\r\nspliters=[\"#\",\"\\\"q\\\"\"]"
                                             "\r\n\r\n[login]\r\nkl.versions=[\"1.2\"]"));
    EXPECT_FALSE(readFile(confPath).contains("secret"));
    // Read from the same object, which shows that a setter updates the values in memory without
    // another init.
    EXPECT_EQ(config.getTerminalFontSize(), 14);
    EXPECT_EQ(config.getPromptSpliters(), QStringList({QStringLiteral("#"), QStringLiteral("\"q\"")}));
    EXPECT_EQ(readFile(fixPath), QByteArray("[terminalView]\nfont.size=9"));
}

TEST_F(ConfigFixture, DatesRoundTrip)
{
    Config config = load(QByteArray(), QByteArray());
    // The 67 milliseconds need a leading zero in the file, ".067". Written as ".67" they would
    // read back as 670.
    const QDateTime when(QDate(2024, 1, 31), QTime(15, 4, 5, 67));
    ASSERT_TRUE(config.setIconLastUpdate(when));
    ASSERT_TRUE(config.setCompatibilityRequestTime(when));
    ASSERT_TRUE(config.setCheckVersionTime(when));
    const QByteArray file = readFile(confPath);
    EXPECT_TRUE(file.contains("lastupdate=2024-01-31 15:04:05.067"));
    EXPECT_TRUE(file.contains("klVersions.time=2024-01-31 15:04:05.067"));
    EXPECT_TRUE(file.contains("checkVersion.time=2024-01-31 15:04:05.067"));
    // Checked first, because dereferencing an empty optional is undefined.
    ASSERT_TRUE(config.getIconLastUpdate().has_value());
    EXPECT_EQ(*config.getIconLastUpdate(), when);

    struct Row {
        const char* text;
        std::optional<QDateTime> expected;
    };
    // Digits beyond the milliseconds are cut, so .123456 becomes 123. A "T" may separate date and
    // time, and a date alone means midnight. February 30 is rejected and not moved into March.
    const Row rows[] = {
        {"2024-01-31 15:04:05.123456", QDateTime(QDate(2024, 1, 31), QTime(15, 4, 5, 123))},
        {"2024-01-31T15:04:05", QDateTime(QDate(2024, 1, 31), QTime(15, 4, 5))},
        {"2024-01-31", QDateTime(QDate(2024, 1, 31), QTime(0, 0))},
        {"2024-02-30 10:00:00", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Config::parseConfigTime(QString::fromUtf8(row.text)), row.expected) << row.text;
    }
    // A key that is present but empty, or that holds no date, gives no value, just like text the
    // parser rejects.
    EXPECT_FALSE(load(QByteArray(), "[deviceicon]\nlastupdate=").getIconLastUpdate().has_value());
    EXPECT_FALSE(load(QByteArray(), "[deviceicon]\nlastupdate=soon").getIconLastUpdate().has_value());
}

TEST_F(ConfigFixture, TrustedServers)
{
    // One Config serves the whole test while the trust file changes underneath it, so the list has
    // to be read from the file at each call.
    Config config = load(QByteArray(), QByteArray());
    const QString trust = dir.filePath(QStringLiteral("trust.json"));
    struct Row {
        const char* name;
        // No value stands for a missing file, which differs from a file with empty content. Both
        // must give an empty list.
        std::optional<QByteArray> content;
        QStringList expected;
    };
    // Unusable content gives an empty list instead of an error. Entries that differ only in case
    // count once, and the first spelling is kept. The number and the empty text are skipped.
    const Row rows[] = {
        {"missing file", std::nullopt, {}},
        {"empty file", QByteArray(""), {}},
        {"not JSON", QByteArray("[oops"), {}},
        {"not a list", QByteArray("{\"a\":1}"), {}},
        {"lower first, capitals, number, empty",
         QByteArray(R"(["https://srv.example","HTTPS://SRV.EXAMPLE",3,""])"), {QStringLiteral("https://srv.example")}},
        {"capitals only, listed as written", QByteArray(R"(["https://Big.Example"])"),
         {QStringLiteral("https://Big.Example")}},
    };
    for (const auto& row : rows) {
        QFile::remove(trust);
        if (row.content) {
            ASSERT_TRUE(writeFile(trust, *row.content));
        }
        EXPECT_EQ(config.getTrustServers(trust), row.expected) << row.name;
    }

    // Capitals in the file: never "trusted" by lookup; trusting adds the lower-case form.
    EXPECT_FALSE(config.iSTrustServer(QStringLiteral("https://Big.Example"), trust));
    // These lookups rely on the last row having left its single capitalised entry in the file. The
    // entry is listed, yet even its lower-case form does not match it.
    EXPECT_FALSE(config.iSTrustServer(QStringLiteral("https://big.example"), trust));
    // The name is lower-cased before it is stored, and the older entry stays in front of it
    // unchanged.
    config.trustServer(QStringLiteral("https://BIG.example"), trust);
    EXPECT_EQ(readFile(trust), QByteArray(R"(["https://Big.Example","https://big.example"])"));
    EXPECT_TRUE(config.iSTrustServer(QStringLiteral("HTTPS://big.EXAMPLE"), trust));
    // Trusting a name that is already stored in lower case adds nothing, so the size stays at 2.
    config.trustServer(QStringLiteral("https://big.example"), trust);
    EXPECT_EQ(config.getTrustServers(trust).size(), 2);
    // The mask keeps only the read bits of group and others, and none of them may be set.
    EXPECT_EQ(QFile(trust).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

TEST(ReleaseInfoTest, ParsesTheReleaseFile)
{
    QString error;
    // The input has a one-digit day and hour, and the stored date is reduced to year, month and
    // day with zeros filled in.
    ReleaseInfo info = Config::parseReleaseInfo(
        R"({"ProductVersion":"12.3","SoftwareVersion":"12.3.0","GitVersion":"abc1234","Date":"Tue Jan 9 7:05:00 2024 -0500"})",
        &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(info.softwareVersion, QStringLiteral("12.3.0"));
    EXPECT_EQ(info.gitVersion, QStringLiteral("abc1234"));
    EXPECT_EQ(info.date, QStringLiteral("2024-01-09"));

    struct Row {
        const char* name;
        const char* json;
        const char* software;
        const char* git;
    };
    // Fields are read in the order product, software, git, date, and reading stops at the first
    // bad one. What was read before stays: without GitVersion the software version "s" is kept,
    // but without ProductVersion even a valid SoftwareVersion is not taken.
    const Row failures[] = {
        {"ProductVersion missing", R"({"SoftwareVersion":"1","GitVersion":"g","Date":"x"})", "", ""},
        {"SoftwareVersion not a text", R"({"ProductVersion":"1","SoftwareVersion":2,"GitVersion":"g"})", "", ""},
        {"GitVersion missing keeps SoftwareVersion", R"({"ProductVersion":"1","SoftwareVersion":"s"})", "s", ""},
        {"bad date keeps the rest", R"({"ProductVersion":"1","SoftwareVersion":"s","GitVersion":"g","Date":"today"})",
         "s", "g"},
        {"not JSON", "{", "", ""},
    };
    for (const auto& row : failures) {
        QString rowError;
        const ReleaseInfo partial = Config::parseReleaseInfo(row.json, &rowError);
        EXPECT_FALSE(rowError.isEmpty()) << row.name;
        EXPECT_EQ(partial.softwareVersion, QString::fromUtf8(row.software)) << row.name;
        EXPECT_EQ(partial.gitVersion, QString::fromUtf8(row.git)) << row.name;
        EXPECT_TRUE(partial.date.isEmpty()) << row.name;
    }
}

// Four texts are valid. The others have February 29 in a common year, an unknown weekday, an
// unknown month and no offset, and must be rejected.
TEST(ReleaseInfoTest, DatesAgreeWithPython)
{
    // Python's strptime reads the same texts independently.
    const QStringList texts = {
        QStringLiteral("Thu Dec 17 11:02:16 2026 +0000"), QStringLiteral("Mon Feb 29 23:59:59 2016 +0530"),
        QStringLiteral("Sun Mar 1 0:0:0 2020 -1200"),      QStringLiteral("Wed Jan 1 01:02:03 2025 +0100"),
        QStringLiteral("Fri Feb 29 10:00:00 2019 +0000"), QStringLiteral("Xyz Jan 1 01:02:03 2025 +0100"),
        QStringLiteral("Thu Foo 17 11:02:16 2026 +0000"), QStringLiteral("Thu Dec 17 11:02:16 2026"),
    };
    // Rejected texts print "-" so that each input gives one output line. An empty line would be
    // dropped by the split below and shift the later results.
    const QString script = QStringLiteral(
        "import sys, datetime\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    try:\n"
        "        print(datetime.datetime.strptime(line, '%a %b %d %H:%M:%S %Y %z').strftime('%Y-%m-%d'))\n"
        "    except ValueError:\n"
        "        print('-')\n");
    const auto out = testing_support::runPython(script, texts.join(QLatin1Char('\n')).toUtf8());
    ASSERT_TRUE(out.has_value()) << "python3 is needed for this test";
    const QStringList expected = QString::fromUtf8(*out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The loop indexes both lists with the same number, so a short answer from Python has to stop
    // the test here.
    ASSERT_EQ(expected.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Python's "-" corresponds to the empty text that parseReleaseDate returns for a date it
        // rejects.
        const QString want = expected[i] == QStringLiteral("-") ? QString() : expected[i];
        EXPECT_EQ(Config::parseReleaseDate(texts[i]), want) << texts[i].toStdString();
    }
}

TEST(ReleaseInfoTest, ParsesGitCommitDate)
{
    const QString source = testing_support::sourceDir();
    QProcess git;
    // The format prints the commit date twice, on two lines, and only the first line is used
    // further down.
    git.start(QStringLiteral("git"), {QStringLiteral("-C"), source, QStringLiteral("log"), QStringLiteral("-1"),
                                      QStringLiteral("--format=%cd%n%cd"), QStringLiteral("--date=default")});
    // Without a source directory, without git or outside a repository the test is skipped, since
    // that says nothing about the parser. A program that does not start also makes waitForFinished
    // return false.
    if (source.isEmpty() || !git.waitForFinished(60000) || git.exitCode() != 0) {
        GTEST_SKIP() << "no git history here";
    }
    const QString text = QString::fromUtf8(git.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
    QProcess gitDate;
    // The same commit is printed again, this time formatted by git itself, which gives an expected
    // date that owes nothing to the parser.
    gitDate.start(QStringLiteral("git"), {QStringLiteral("-C"), source, QStringLiteral("log"), QStringLiteral("-1"),
                                          QStringLiteral("--format=%cd"), QStringLiteral("--date=format:%Y-%m-%d")});
    ASSERT_TRUE(gitDate.waitForFinished(60000));
    const QString expected = QString::fromUtf8(gitDate.readAllStandardOutput()).trimmed();
    EXPECT_EQ(Config::parseReleaseDate(text), expected) << text.toStdString();
}
