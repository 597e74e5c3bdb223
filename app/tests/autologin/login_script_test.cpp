// Login scripts: the expect and send text languages, step order rules, the
// JSON form, and that no secret send text reaches a log or a dump.
#include "autologin/auto_login_exception.h"
#include "autologin/expect_str_parser.h"
#include "autologin/login_script.h"
#include "autologin/send_str_parser.h"

#include "app.h"
#include "support/test_support.h"
#include "util/loger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One case of the expect language: line is tested against the pattern made from expectStr. Two
// tests read the same rows, one through the C++ matcher and one through Python, so a row must hold
// in both.
struct ExpectRow {
    const char* name;
    QString expectStr;
    QString line;
    bool matches;
};

const QList<ExpectRow>& expectRows()
{
    static const QList<ExpectRow> rows {
        {"lone # ends a prompt", "#", "Router#", true},
        {"lone # with trailing blanks", "#", "Router#   ", true},
        {"lone # alone on the line", "#", "#", true},
        {"## is no prompt", "#", "banner ##", false},
        {"# not at the end", "#", "Router# show", false},
        {"alternative login: ignoring case", "Username:||Login:", "Please login:", true},
        {"first alternative", "Username:||Login:", "Username: ", true},
        {"neither alternative", "Username:||Login:", "Password:", false},
        {"special characters are literal", "[y/n]?", "Continue? [y/n]?", true},
        {"dot is literal", "a.b", "axb", false},
        {"regex with $ used as written", "regex:[a-z]+>$", "host> ", false},
        {"regex with $ at the end", "regex:[a-z]+>$", "host>", true},
        {"regex without $ gets blanks allowed", "regex:[a-z]+>", "host>  ", true},
        {"regex ignores case", "regex:ROUTER#", "router#", true},
        {"hex escape and bracket", "hex:1b5b", QStringLiteral("abc\x1b["), true},
        {"hex without the escape", "hex:1b5b", "abc[", false},
        {"empty expect text matches all", "", "anything at all", true},
        {"empty expect text matches an empty line", "", "", true},
        {"identity escapes of : and ,", "a,b:", "x a,b:", true},
        {"single dollar is literal", "$", "user@host:~$ ", true},
        {"single dollar in a run", "$", "cost $$", false},
    };
    return rows;
}

TEST(LoginScriptTest, ExpectTextsMatchTheEndOfALine)
{
    // The lone # pattern asks for a # at the line's start or after some other character, then
    // blanks up to the end. So "Router#   " matches, while in "banner ##" the last # follows
    // another # and the first is not followed by the end.
    for (const ExpectRow& row : expectRows()) {
        const auto matcher = ExpectStrParser::compile(row.expectStr);
        EXPECT_EQ(matcher(row.line), row.matches) << row.name;
    }
}

// Python's re module reads the same patterns the same way (re.I, search).
TEST(LoginScriptTest, ExpectPatternsAgreeWithPythonRe)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        GTEST_SKIP() << "python3 not available";
    }
    QJsonArray cases;
    for (const ExpectRow& row : expectRows()) {
        // Python gets the pattern text itself, so this checks what buildRegexStr produces apart
        // from the C++ regex engine.
        cases.append(QJsonArray {ExpectStrParser::buildRegexStr(row.expectStr), row.line});
    }
    QProcess process;
    process.start(python, {QStringLiteral("-c"),
                           QStringLiteral("import json,re,sys\n"
                                          "cases=json.load(sys.stdin)\n"
                                          "print(json.dumps([bool(re.search(p,l,re.I)) for p,l in cases]))\n")});
    ASSERT_TRUE(process.waitForStarted());
    process.write(QJsonDocument(cases).toJson());
    // json.load reads until the end of its input. Without closing the channel Python would go on
    // waiting and the next check would run into its 30 second limit.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(30000));
    const QJsonArray results = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    // If the Python program fails, its output is no JSON and the array is empty. Answers are
    // paired with rows by index, so the sizes must agree before the loop.
    ASSERT_EQ(results.size(), expectRows().size());
    for (int i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].toBool(), expectRows()[i].matches) << expectRows()[i].name;
    }
}

TEST(LoginScriptTest, BuildsPatternsFromPlainTexts)
{
    // A plain text is escaped, || becomes a | inside one group, and trailing blanks are allowed. A
    // lone # or $ gets the two-branch form that rules out a doubled character. hex:4142 is read as
    // the bytes 0x41 and 0x42, giving AB.
    EXPECT_EQ(ExpectStrParser::buildRegexStr("#"), "([^#]#|^#)\\s*$");
    EXPECT_EQ(ExpectStrParser::buildRegexStr("Username:||Login:"), "(Username\\:|Login\\:)\\s*$");
    EXPECT_EQ(ExpectStrParser::buildRegexStr("$"), "([^\\$]\\$|^\\$)\\s*$");
    EXPECT_EQ(ExpectStrParser::buildRegexStr("regex:a$"), "a$");
    EXPECT_EQ(ExpectStrParser::buildRegexStr("hex:4142"), "(AB)\\s*$");
}

TEST(LoginScriptTest, RefusesBadExpectTexts)
{
    try {
        // With no $ at its end the text gets \s*$ appended, so the pattern that fails is (abc\s*$.
        // The message must quote that built pattern as well as the text it came from.
        ExpectStrParser::compile("regex:(abc");
        FAIL() << "an unbalanced pattern compiled";
    } catch (const AutoLoginException& e) {
        EXPECT_TRUE(e.message().startsWith("invalid regex pattern:'(abc\\s*$', build by:'regex:(abc'\nError:"))
            << e.message().toStdString();
        EXPECT_TRUE(e.toString().startsWith("Compile Autologin Script Error:\ninvalid regex pattern:"));
    }
    // An odd digit count, two letters outside the hex range, one bad digit after a good one, and a
    // sign, which common number parsers would accept.
    for (const char* bad : {"hex:1", "hex:zz", "hex:1g", "hex:+1"}) {
        EXPECT_THROW(ExpectStrParser::compile(bad), AutoLoginException) << bad;
    }
}

TEST(LoginScriptTest, ParsesSendTexts)
{
    const struct {
        const char* name;
        QString sendStr;
        QString sent;
    } rows[] = {
        {"empty sends nothing", "", ""},
        {"plain text gets a carriage return", "admin", "admin\r"},
        {"ctrl+c alone", "[ctrl+c]", QString(QChar(3))},
        {"Ctrl-Z upper case", "[Ctrl-Z]", QString(QChar(26))},
        {"caret z", "[^z]", QString(QChar(26))},
        {"escape without return", "[ESC]", QString(QChar(27))},
        {"escape with a forced return", "[ESC]+\\r", QStringLiteral("\x1b\r")},
        {"dropped return", "abc-\\r", "abc"},
        {"shift gives nothing", "[shift+a]", ""},
        {"DEL is 16", "[DEL]", QString(QChar(16))},
        {"enter is one return", "[enter]", "\r"},
        {"NUT is code 0", "[nut]", QString(QChar(0))},
        {"plus token inside is typed", "a+\\rb", "a+\\rb\r"},
        {"minus token inside is typed", "a-\\rb", "a-\\rb\r"},
        {"tokens inside text", "y[ctrl+c]n", QStringLiteral("y\x03n")},
        {"unknown bracket word is typed", "[foo]", "[foo]\r"},
    };
    // Plain text gets a carriage return added, but a text with a known bracket token gets none:
    // "y[ctrl+c]n" sends just y, code 3 and n. A typed +\r or -\r at the very end forces or drops
    // the return; further in it is sent as it stands. Ctrl with a letter gives its place in the
    // alphabet, so z is 26.
    for (const auto& row : rows) {
        EXPECT_EQ(SendStrParser::parseSendStr(row.sendStr), row.sent) << row.name;
    }
}

// A script whose sends are recorded; `refuse` lists send texts the output
// callback turns down.
struct Recorder {
    QStringList sent;
    QStringList modeChanges;
    QStringList refuse;

    // The callbacks hold a pointer to this recorder, so it must stay alive and in place while the
    // script takes input. refuse is read at each call and may be filled before or after attaching.
    void attach(LoginScript& script)
    {
        script.onOutput = [this](const QString& text, const LoginContext&) {
            if (refuse.contains(text)) {
                return false;
            }
            sent << text;
            return true;
        };
        script.onChangeMode = [this](const QString& name, const LoginContext& context) {
            modeChanges << name + "<-" + context.item.expectStr;
            return true;
        };
    }
};

TEST(LoginScriptTest, MaxExcuteCountLimitsFiring)
{
    // Zero means no limit: four matching inputs fire four times, whereas a count of 2 fires twice
    // and ignores the other two.
    for (const auto& [count, fires] : {std::pair {0, 4}, std::pair {1, 1}, std::pair {2, 2}}) {
        LoginScript script;
        Recorder recorder;
        recorder.attach(script);
        // addExpectItem returns the stored item, and its limit is set after the item was added, so
        // the steps are compiled again before any input.
        script.addExpectItem("More", "x").maxExcuteCount = count;
        script.reCompileExpectItems();
        // This second step does not match "--More". It keeps the first step from being the last
        // one, whose match would ask for a mode change.
        script.addExpectItem("never", "y");
        for (int i = 0; i < 4; ++i) {
            script.input("--More");
        }
        EXPECT_EQ(recorder.sent.size(), fires) << "MaxExcuteCount " << count;
    }
}

TEST(LoginScriptTest, DependenciesAndAvoidItemsOrderSteps)
{
    LoginScript script;
    Recorder recorder;
    recorder.attach(script);
    script.addExpectItem("Username:", "admin");
    // Steps name each other by index, so 0 is the Username step. A dependency must have completed
    // before the step may fire; an avoid item blocks the step once it has completed.
    script.addExpectItem("Password:", "secret").dependencies = {0};
    script.addExpectItem("Login:", "other").avoidItems = {0};
    script.addExpectItem("end#", "");
    script.reCompileExpectItems();

    EXPECT_FALSE(script.input("Password:")) << "before the user name";
    EXPECT_TRUE(script.input("Username:"));
    EXPECT_FALSE(script.input("Login:")) << "avoided once item 0 completed";
    EXPECT_TRUE(script.input("Password:"));
    EXPECT_EQ(recorder.sent, (QStringList {"admin\r", "secret\r"}));
    EXPECT_TRUE(script.input("end#"));
    EXPECT_EQ(recorder.modeChanges, QStringList {"<-end#"});
}

TEST(LoginScriptTest, RefusedSendUsesTheStepUpWithoutCompletingIt)
{
    LoginScript script;
    Recorder recorder;
    // The callback sees the parsed text, so the entry needs the carriage return; "reload" alone
    // would refuse nothing.
    recorder.refuse = {"reload\r"};
    recorder.attach(script);
    script.addExpectItem("a>", "reload");
    script.addExpectItem("b>", "next").dependencies = {0};
    script.addExpectItem("c>", "last");
    script.reCompileExpectItems();

    // The refused send makes input return false but still spends the step's one match, as no other
    // limit was set. The step is not marked completed, so b> stays blocked.
    EXPECT_FALSE(script.input("a>"));
    EXPECT_FALSE(script.input("a>")) << "used up after one match";
    EXPECT_FALSE(script.input("b>")) << "its dependency never completed";
    EXPECT_TRUE(recorder.sent.isEmpty());
    EXPECT_FALSE(script.completedItems.contains(0));
}

TEST(LoginScriptTest, LastStepChangesModeUnlessCmModeIsAllowed)
{
    for (const bool cmMode : {false, true}) {
        // A single step is both first and last. With couldEnterCmMode set its text is still sent,
        // but input returns false, no mode change is asked for and the step is not marked
        // completed.
        LoginScript script;
        Recorder recorder;
        recorder.attach(script);
        script.addExpectItem(">", "enable");
        script.couldEnterCmMode = cmMode;
        EXPECT_EQ(script.input("host>"), !cmMode);
        EXPECT_EQ(recorder.sent, QStringList {"enable\r"}) << "sent either way";
        EXPECT_EQ(recorder.modeChanges.size(), cmMode ? 0 : 1);
        EXPECT_EQ(script.completedItems.contains(0), !cmMode);
    }
}

TEST(LoginScriptTest, PlaceholdersAreFilledInMapOrder)
{
    LoginScript script;
    Recorder recorder;
    recorder.attach(script);
    script.addExpectItem("$(prompt)", "$(a)");
    // Keys are filled in sorted order, and a value may hold a later key: $(a) becomes $(b), which
    // the next key turns into done. Taking $(b) first would leave "$(b)" to be sent. The expect
    // text is filled and recompiled too, or host# would not match.
    script.processPlaceHolder({{"$(a)", "$(b)"}, {"$(b)", "done"}, {"$(prompt)", "host#"}});
    EXPECT_TRUE(script.input("host#"));
    EXPECT_EQ(recorder.sent, QStringList {"done\r"});
}

QJsonObject fromText(const char* text)
{
    // Text that is not valid JSON gives an empty object here instead of an error, so a malformed
    // case must still parse to reach the check it is meant for.
    return QJsonDocument::fromJson(text).object();
}

TEST(LoginScriptTest, JsonRoundTripWithAndWithoutWrapper)
{
    // The first item leaves out the optional keys and the second writes them. The equality below
    // therefore needs saving to add no defaults and yet keep an explicit MaxExcuteCount of 0.
    const QJsonObject content = fromText(R"({"couldEnterCmMode": true, "ExpectItems": [
        {"Hide": false, "ExpectStr": "Username:", "SendStr": "admin", "Type": "user", "cliMode": 2},
        {"Hide": false, "ExpectStr": "#", "SendStr": "", "Type": "", "cliMode": 0, "MaxExcuteCount": 0, "Dependencies": [0], "AvoidItems": [3]}]})");
    for (const bool wrapped : {false, true}) {
        LoginScript script;
        const QJsonObject input = wrapped ? QJsonObject {{"name", "Custom"}, {"content", content}} : content;
        script.loadFromJson(input);
        ASSERT_EQ(script.expectItems.size(), 2);
        EXPECT_EQ(script.actions.size(), 2u);
        EXPECT_TRUE(script.couldEnterCmMode);
        EXPECT_EQ(script.name, wrapped ? "Custom" : "");
        QJsonObject saved;
        script.saveToJson(saved);
        EXPECT_EQ(saved.value("content").toObject(), content) << "wrapped " << wrapped;
        EXPECT_EQ(saved.value("name").toString(), script.name);
    }
}

TEST(LoginScriptTest, MalformedJsonFailsTheBuild)
{
    const char* rows[] = {
        R"({"ExpectItems": [{"ExpectStr": "a"}]})",
        R"({"ExpectItems": [{"SendStr": "a"}]})",
        R"({"ExpectItems": [{"ExpectStr": 1, "SendStr": "a"}]})",
        R"({"ExpectItems": [{"ExpectStr": "a", "SendStr": "b", "Dependencies": ["0"]}]})",
        R"({"ExpectItems": [{"ExpectStr": "a", "SendStr": "b", "AvoidItems": [0.5]}]})",
        R"({"ExpectItems": ["x"]})",
        R"({"couldEnterCmMode": true})",
        R"({"name": "x", "content": 5})",
        R"({"ExpectItems": [{"ExpectStr": "hex:1", "SendStr": "b"}]})",
        R"({"ExpectItems": [{"ExpectStr": "regex:(", "SendStr": "b"}]})",
    };
    // The rows cover missing fields, wrong types, indexes that are no whole numbers, and expect
    // texts that do not compile. Each row gets a new script, so a half-loaded one cannot affect
    // the next.
    for (const char* row : rows) {
        LoginScript script;
        EXPECT_THROW(script.loadFromJson(fromText(row)), AutoLoginException) << row;
    }
}

TEST(LoginScriptTest, SecretsAreMaskedInSavesAndDumps)
{
    LoginScript script;
    // The js delimiter is needed because the JSON contains )" after password, which would end a
    // plain raw string. Passcode and Enable do not contain the word password, so their masking has
    // to come from the placeholders; Phrase relies on Hide and literal9 on its expect text.
    script.loadFromJson(fromText(R"js({"ExpectItems": [
        {"ExpectStr": "Passcode:", "SendStr": "$(password)"},
        {"ExpectStr": "Enable:", "SendStr": "$(privilege password)"},
        {"ExpectStr": "Phrase:", "SendStr": "phrase1", "Hide": true},
        {"ExpectStr": "Password:", "SendStr": "literal9"},
        {"ExpectStr": "Username:", "SendStr": "admin"}]})js"));

    QJsonObject beforeFill;
    script.saveToJson(beforeFill);
    const QJsonArray templates = beforeFill.value("content").toObject().value("ExpectItems").toArray();
    EXPECT_EQ(templates[0].toObject().value("SendStr").toString(), "$(password)") << "a placeholder is no secret";

    script.processPlaceHolder({{"$(password)", "pw-one"}, {"$(privilege password)", "pw-two"}});
    // The debug form adds the parsed texts, a second way out for a secret: the user name step
    // shows "admin\r", while the hidden one has no SendStrParsed at all.
    for (const bool debug : {false, true}) {
        QJsonObject saved;
        script.saveToJson(saved, debug);
        const QByteArray text = QJsonDocument(saved).toJson();
        for (const char* secret : {"pw-one", "pw-two", "phrase1", "literal9"}) {
            EXPECT_FALSE(text.contains(secret)) << secret << " debug " << debug;
        }
        const QJsonArray items = saved.value("content").toObject().value("ExpectItems").toArray();
        EXPECT_EQ(items[0].toObject().value("SendStr").toString(), "******");
        EXPECT_EQ(items[4].toObject().value("SendStr").toString(), "admin");
        if (debug) {
            EXPECT_EQ(items[4].toObject().value("SendStrParsed").toString(), "admin\r");
            EXPECT_FALSE(items[2].toObject().contains("SendStrParsed"));
            EXPECT_EQ(items[0].toObject().value("expectStrParsed").toString(), "(Passcode\\:)\\s*$");
        }
    }
}

// The compile log names each step; secret send texts appear as "***", in
// the console and in the log files alike.
TEST(LoginScriptTest, CompileLogMasksSecrets)
{
    testing_support::ensureAppCreated();
    QByteArray console;
    // The callback refers to a local variable, so it has to be replaced before the test ends, as
    // is done once the placeholders are filled.
    app.log->setConsole([&console](const QByteArray& line) { console += line; });
    QTemporaryDir logDir;
    app.log->init(logDir.path(), 2);

    LoginScript script;
    script.loadFromJson(fromText(R"js({"ExpectItems": [
        {"ExpectStr": "Passcode:", "SendStr": "$(password)"},
        {"ExpectStr": "Enable:", "SendStr": "$(privilege password)"},
        {"ExpectStr": "Phrase:", "SendStr": "phrase1", "Hide": true},
        {"ExpectStr": "PASSWORD:", "SendStr": "literal9"},
        {"ExpectStr": "Username:", "SendStr": "admin"}]})js"));
    script.processPlaceHolder({{"$(password)", "pw-one"}, {"$(privilege password)", "pw-two"}});
    app.log->setConsole([](const QByteArray&) {});

    QByteArray files;
    QDirIterator it(logDir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        files += file.readAll();
    }
    for (const QByteArray& text : {console, files}) {
        // Loading compiles the steps once and filling the placeholders compiles them again, each
        // time writing this line. Both are masked, even the first, where the text was still the
        // placeholder.
        EXPECT_EQ(text.count("add login script: Passcode: ***"), 2) << "on load and after filling in";
        EXPECT_TRUE(text.contains("add login script: Username: admin"));
        for (const char* secret : {"pw-one", "pw-two", "phrase1", "literal9"}) {
            EXPECT_FALSE(text.contains(secret)) << secret;
        }
    }
}

} // namespace
