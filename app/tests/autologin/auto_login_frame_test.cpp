// The auto-login engine on the real emulator: which screen lines are offered
// to the scripts, the mode order, and decode challenges answered with a key
// and cipher text made by the openssl command line.
#include "autologin/auto_login_frame.h"
#include "autologin/login_script_builder.h"
#include "autologin/terminal_text_cache.h"
#include "mgr/conndb_env.h"
#include "putty/auto_login_addon.h"

#include <termweave/terminal/terminal.h>

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One session's screen and engine, without plink: output goes to the
// emulator, then to the engine exactly as the add-on hands it on.
struct Screen {
    // The callback adds every batch of lines the emulator drops at the top to removedLines, which
    // feed() passes on so that a line keeps its number while it scrolls.
    explicit Screen(int maxLines = 4096)
        : terminal([this](int n) { removedLines += n; }, options(maxLines))
    {
        terminal.resize(80, 24);
    }
    static termweave::TerminalOptions options(int maxLines)
    {
        termweave::TerminalOptions out;
        out.maxLines = maxLines;
        return out;
    }

    // Takes ownership of the frame and installs a recording handler. A test that needs its own
    // onOutput must set it after this call, or it is overwritten here.
    void attach(std::unique_ptr<AutoLoginFrame> built)
    {
        frame = std::move(built);
        // sent and hidden grow together, so the flag at an index belongs to the text at the same
        // index. Returning true tells the engine that the text went out.
        frame->onOutput = [this](const QString& text, const LoginContext& context) {
            sent << text;
            hidden << context.item.hide;
            return true;
        };
    }

    // Writes one output message and runs the engine on it.
    void feed(const QString& text)
    {
        // The emulator must get the text before the engine does, because the scan below reads the
        // lines from its buffer and not from the message. The view only borrows the string's
        // UTF-16 units.
        terminal.write(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
        // The whole message is tried as a decode challenge first. True means it was consumed, and
        // the screen is then not scanned at all, even if the challenge was not answered.
        if (frame->rawInput(text)) {
            return;
        }
        cache.scan(terminal.buffer(), terminal.viewWidth(), removedLines, AutoLoginAddon::scanLines,
                   [this](const QString& line) {
                       // Lines come padded to the screen's width; the record keeps their text.
                       qsizetype end = line.size();
                       while (end > 0 && line.at(end - 1) == QLatin1Char(' ')) {
                           --end;
                       }
                       // Recorded before the engine sees the line, so offered lists what the scan
                       // handed over, whether or not a step matched.
                       offered << line.left(end);
                       // The engine gets the padded line, not the trimmed copy. A true result ends
                       // this scan, and the lines further up stay unoffered until a later message.
                       return frame->input(line);
                   });
    }

    // Declared before terminal because members are built in this order and the terminal's callback
    // writes to this counter.
    int removedLines = 0;
    termweave::Terminal terminal;
    TerminalTextCache cache;
    std::unique_ptr<AutoLoginFrame> frame;
    QStringList offered;
    QStringList sent;
    QList<bool> hidden;
};

// The three credentials differ, so the text that was sent shows which field a step was filled
// from. Without an argument the shared setting stays empty.
ConnectionData device(const QString& sharedSetting = {})
{
    ConnectionData data;
    data.stDeviceSetting.hostname = QStringLiteral("R1");
    data.stDeviceSetting.manageIp = QStringLiteral("10.1.1.1");
    CliSetting& cli = data.stDeviceSetting.cliSetting;
    cli.AccessMethod = 1;
    cli.UserName = QStringLiteral("admin");
    cli.UserPassword = QStringLiteral("secret");
    cli.EnablePassword = QStringLiteral("enablepw");
    data.devSetting = sharedSetting;
    return data;
}

// A shared device setting with the usual router prompts.
QString routerPrompts()
{
    // Login and enable ask with the same "Password:" text on purpose: only the current mode can
    // decide which of the two passwords is the answer.
    return QStringLiteral(R"({"EnableCmd": "enable", "CliSetting": {"TelnetPort": 23, "SSHPort": 22, 
        "LoginPrompt": "Username:", "PasswordPrompt": "Password:", "EnablePasswordPrompt": "Password:",
        "NonprivilegePrompt": ">", "PrivilegePrompt": "#"}})");
}

// A frame of one mode whose steps come from JSON items.
std::unique_ptr<AutoLoginFrame> frameOf(const char* items)
{
    // The items are pasted in as the value of ExpectItems, so they must be a complete JSON array.
    // Text that does not parse gives an empty object here and no error.
    auto script = std::make_unique<LoginScript>(QStringLiteral("Custom"));
    script->loadFromJson(QJsonDocument::fromJson(QByteArray("{\"ExpectItems\": ") + items + "}").object());
    auto frame = std::make_unique<AutoLoginFrame>();
    frame->addLoginScript(std::move(script));
    return frame;
}

class AutoLoginFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        // Throws away what was logged so far, so that a test which reads the log sees only its own
        // lines.
        conndb_test::logCapture().take();
    }
};

TEST_F(AutoLoginFrameTest, PromptOnTheFirstLineIsAnswered)
{
    Screen screen;
    screen.attach(LoginScriptBuilder::buildLoginScript(device(routerPrompts())));
    screen.feed(QStringLiteral("Username: "));
    EXPECT_EQ(screen.terminal.buffer().lineCount(), 1);
    EXPECT_EQ(screen.sent, QStringList {"admin\r"});
    // The echo turns the first line into "Username: admin", which no longer ends with the prompt,
    // so only the new password line fires.
    screen.feed(QStringLiteral("admin\r\nPassword: "));
    EXPECT_EQ(screen.sent, (QStringList {"admin\r", "secret\r"}));
    EXPECT_EQ(screen.hidden, (QList<bool> {false, true}));
}

TEST_F(AutoLoginFrameTest, OnlyTheLastFiftyLinesAreOffered)
{
    Screen screen;
    screen.attach(frameOf(R"([{"ExpectStr": "never", "SendStr": "x"}])"));
    QString text;
    for (int i = 0; i < 200; ++i) {
        // The last line gets no line end, since that would move the cursor on and the count of 200
        // would no longer be certain.
        text += QStringLiteral("line %1").arg(i) + (i < 199 ? QStringLiteral("\r\n") : QString());
    }
    screen.feed(text);
    ASSERT_EQ(screen.terminal.buffer().lineCount(), 200);
    ASSERT_EQ(screen.offered.size(), 50);
    EXPECT_EQ(screen.offered.first(), "line 199");
    EXPECT_EQ(screen.offered.last(), "line 150");
}

// With MaxExcuteCount 0 the step may fire repeatedly, so a count that stays at 1 means that the
// line was skipped and not that the step was used up.
TEST_F(AutoLoginFrameTest, UnchangedPromptIsAnsweredOnceAlsoAfterScrolling)
{
    // Forty lines at most, so that new lines push old ones out at the top.
    Screen screen(40);
    // A second step keeps the first from ending the mode.
    screen.attach(frameOf(R"([{"ExpectStr": "Password:", "SendStr": "pw", "MaxExcuteCount": 0},
                              {"ExpectStr": "never", "SendStr": "x"}])"));
    QString filler;
    for (int i = 0; i < 39; ++i) {
        filler += QStringLiteral("banner %1\r\n").arg(i);
    }
    // 39 banner lines and the prompt fill the 40 lines exactly, so nothing has been removed yet
    // and the prompt is number 39.
    screen.feed(filler + QStringLiteral("Password: "));
    ASSERT_EQ(screen.terminal.buffer().lineCount(), 40);
    EXPECT_EQ(screen.sent.size(), 1);
    // The bell changes no text but still starts a scan, which must find the prompt already known.
    screen.feed(QStringLiteral("\a"));
    EXPECT_EQ(screen.sent.size(), 1) << "nothing changed";
    // If one line is pushed out, the prompt moves from index 39 to 38, and 38 plus 1 removed line
    // is 39 again. Without the removed count it would look like a new line and be answered twice.
    screen.feed(QStringLiteral("\r\nsome output"));
    EXPECT_GT(screen.removedLines, 0);
    EXPECT_EQ(screen.sent.size(), 1) << "the prompt kept its number while it scrolled";
    screen.feed(QStringLiteral("\r\nPassword: "));
    EXPECT_EQ(screen.sent.size(), 2) << "a new prompt line";
}

TEST_F(AutoLoginFrameTest, PromptRedrawnInPlaceIsNotAnsweredAgain)
{
    Screen screen;
    // A second step keeps the first from ending the mode; the first may run again.
    screen.attach(frameOf(R"([{"ExpectStr": "Password:", "SendStr": "pw", "MaxExcuteCount": 0},
                              {"ExpectStr": "never", "SendStr": "x"}])"));
    screen.feed(QStringLiteral("Password: "));
    ASSERT_EQ(screen.sent.size(), 1);
    // Devices redraw a prompt with CR and erase-line: the erase fills the
    // line to the screen's width, the text stays the same.
    screen.feed(QStringLiteral("\r\x1b[KPassword: "));
    EXPECT_EQ(screen.sent.size(), 1) << "the same prompt on the same line";
    screen.feed(QStringLiteral("\r\nPassword: "));
    EXPECT_EQ(screen.sent.size(), 2) << "a prompt on a new line is answered";
}

// The first line was only written to, while the second was erased to the full width before its
// text came. Both must read as two letters and ten spaces, 12 in all. A width below the text's
// length pads nothing and cuts nothing.
TEST(TerminalTextCacheTest, LineTextReadsToTheScreenWidth)
{
    termweave::Terminal terminal([](int) {});
    terminal.resize(12, 4);
    terminal.write(std::string_view("ab\r\n\x1b[Kcd"));
    EXPECT_EQ(TerminalTextCache::textOf(terminal.buffer().line(0), 12), QStringLiteral("ab          "));
    EXPECT_EQ(TerminalTextCache::textOf(terminal.buffer().line(1), 12), QStringLiteral("cd          "));
    EXPECT_EQ(TerminalTextCache::textOf(terminal.buffer().line(0), 1), QStringLiteral("ab")) << "never cut";
}

TEST_F(AutoLoginFrameTest, LinesAboveTheOneThatFiredWaitForALaterMessage)
{
    Screen screen;
    screen.attach(frameOf(R"([{"ExpectStr": ">", "SendStr": "x", "MaxExcuteCount": 0}])"));
    screen.feed(QStringLiteral("first\r\nsecond\r\nRouter>"));
    EXPECT_EQ(screen.offered, QStringList {"Router>"});
    screen.offered.clear();
    // Moves the cursor without changing any line. "Router>" was offered before and is skipped, so
    // the scan now reaches the two lines it had left out, still from the bottom up.
    screen.feed(QStringLiteral("\r\n"));
    EXPECT_EQ(screen.offered, (QStringList {"second", "first"})) << "the cursor's new row has no line yet";
    screen.offered.clear();
    screen.feed(QStringLiteral("\a"));
    EXPECT_TRUE(screen.offered.isEmpty()) << "unwanted lines are not offered twice";
}

TEST_F(AutoLoginFrameTest, NonPrivilegedPromptStartsTheEnableAtOnce)
{
    Screen screen;
    screen.attach(LoginScriptBuilder::buildLoginScript(device(routerPrompts())));
    screen.feed(QStringLiteral("Username: "));
    screen.feed(QStringLiteral("admin\r\nPassword: "));
    // One line does two jobs: it completes the login mode and, without any further output, also
    // matches the first step of the enable mode, which types the command.
    screen.feed(QStringLiteral("\r\nRouter>"));
    EXPECT_EQ(screen.sent, (QStringList {"admin\r", "secret\r", "enable\r"}));
    EXPECT_EQ(screen.frame->modeIndex, 1);
    // The same prompt text as at login now gets the enable password, because the frame has moved
    // on to mode 1.
    screen.feed(QStringLiteral("enable\r\nPassword: "));
    screen.feed(QStringLiteral("\r\nRouter#"));
    EXPECT_EQ(screen.sent.last(), "enablepw\r");
    EXPECT_TRUE(screen.frame->isFinished());
}

TEST_F(AutoLoginFrameTest, NotSendListBlocksTheStepAndItsDependents)
{
    AutoLoginAddon addon;
    addon.notSendCommands = {QString(), QStringLiteral("reload")};
    // The entry matches despite the capital letter and the trailing carriage return.
    EXPECT_TRUE(addon._isNotSend(QStringLiteral("Reload\r")));
    EXPECT_FALSE(addon._isNotSend(QStringLiteral("show version\r"))) << "the empty entry blocks nothing";

    Screen screen;
    screen.attach(frameOf(R"([{"ExpectStr": "a>", "SendStr": "Reload"},
                              {"ExpectStr": "b>", "SendStr": "next", "Dependencies": [0]}])"));
    // Replaces the handler from attach(). Returning false reports the text as not sent, so the
    // step is not entered in completedItems.
    screen.frame->onOutput = [&](const QString& text, const LoginContext&) {
        if (addon._isNotSend(text)) {
            return false;
        }
        screen.sent << text;
        return true;
    };
    screen.feed(QStringLiteral("a>"));
    // The line matches the second step, but that step depends on step 0, which never completed, so
    // it stays blocked too.
    screen.feed(QStringLiteral("\r\nb>"));
    EXPECT_TRUE(screen.sent.isEmpty());
    EXPECT_TRUE(screen.frame->modeScripts[0]->completedItems.isEmpty());
}

TEST(TerminalTextCacheTest, BaseMovesUpBeyondAHundredLines)
{
    TerminalTextCache cache;
    cache.store(0, QStringLiteral("zero"));
    cache.store(100, QStringLiteral("hundred"));
    EXPECT_EQ(cache.baseIndex, 0) << "100 past the base is still within";
    EXPECT_EQ(cache.lines.size(), 101u);
    // 151 is more than 100 past base 0, so the base moves to 151 - 50 = 101. The cache then spans
    // 101 to 151, which is 51 entries, and older lines are gone.
    cache.store(151, QStringLiteral("far"));
    EXPECT_EQ(cache.baseIndex, 101);
    EXPECT_EQ(cache.lines.size(), 51u);
    EXPECT_EQ(cache.find(0), nullptr);
    ASSERT_NE(cache.find(151), nullptr);
    EXPECT_EQ(cache.find(151)->text, "far");
    // 120 lies between the base 101 and the last line, so it fills an existing entry and the base
    // stays.
    cache.store(120, QStringLiteral("inside"));
    EXPECT_EQ(cache.find(120)->text, "inside");
    cache.store(50, QStringLiteral("below"));
    EXPECT_EQ(cache.find(50), nullptr) << "a line below the base is never cached";
    // 300 - 101 = 199 is over 100 again, so the base jumps to 300 - 50 = 250.
    cache.store(300, QStringLiteral("jump"));
    EXPECT_EQ(cache.baseIndex, 250);
    EXPECT_EQ(cache.lines.size(), 51u);
}

// Key, cipher text and the expected code made by the openssl command.
struct Challenge {
    QTemporaryDir dir;
    QString keyText;
    QString cipherBase64;
    // What openssl wrote to its error output. On failure keyText stays empty, and the tests check
    // that before they use the challenge.
    QString error;
    static inline const QString code = QStringLiteral("c0de-42");

    Challenge()
    {
        QProcess shell;
        shell.setWorkingDirectory(dir.path());
        // printf adds no line end, which would otherwise become part of the decrypted code, and
        // base64 -w0 keeps the cipher text on one line. The code stands in single quotes, so it
        // must not contain one.
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem "
                                    "&& openssl pkey -in key.pem -pubout -out pub.pem "
                                    "&& printf %s '%1' | openssl pkeyutl -encrypt -pubin -inkey pub.pem "
                                    "-pkeyopt rsa_padding_mode:pkcs1 | base64 -w0")
                         .arg(code)});
        if (!shell.waitForFinished(60000) || shell.exitCode() != 0) {
            error = QString::fromUtf8(shell.readAllStandardError());
            return;
        }
        cipherBase64 = QString::fromLatin1(shell.readAllStandardOutput());
        keyText = QString::fromUtf8(testing_support::readFile(dir.filePath(QStringLiteral("key.pem"))));
    }
};

// The tests share this object, so they must not change it.
Challenge& challenge()
{
    // Made once per program; its folder (with the key) goes when the program ends.
    static Challenge made;
    return made;
}

ConnectionData challengedDevice(const QString& response = QStringLiteral("$(challenge code)$(password)"))
{
    ConnectionData data = device();
    data.stDeviceSetting.cliSetting.decodeChallengeEnable = true;
    auto key = std::make_shared<NsSshPrivateKey>();
    key->ID = QStringLiteral("k1");
    key->keyContent = challenge().keyText;
    // The setter also affects the key id in the CLI setting, as the "no key" row of the failure
    // test relies on.
    data.setDecodeChallengePrivateKey(key);
    DecodeChallengeRule empty;
    DecodeChallengeRule rule;
    rule.challengeFormat = QStringLiteral("Challenge: $(challenge text) Response:");
    rule.challengeResponse = response;
    // The rule with an empty format comes first: it must not swallow the message.
    data.globalCliSetting.decodeChallengeRule = {empty, rule};
    return data;
}

TEST_F(AutoLoginFrameTest, DecodeChallengeIsAnsweredWithCodeAndPassword)
{
    ASSERT_FALSE(challenge().keyText.isEmpty()) << challenge().error.toStdString();
    Screen screen;
    screen.attach(LoginScriptBuilder::buildLoginScript(device(routerPrompts())));
    // Set after the build, so the challenge data reaches only the frame's raw input handling and
    // the scripts keep the steps made from the plain device.
    screen.frame->connectionData = challengedDevice();
    // A 2048-bit key gives 256 bytes of cipher text, which is 344 base64 characters. That is more
    // than an 80-column row holds, so the challenge is matched on the raw message and not on a
    // screen line.
    screen.feed(QStringLiteral("Challenge: ") + challenge().cipherBase64 + QStringLiteral(" Response:"));
    EXPECT_EQ(screen.sent, QStringList {Challenge::code + QStringLiteral("secret\r")});
    EXPECT_EQ(screen.hidden, QList<bool> {true}) << "the response carries the password";
    EXPECT_TRUE(screen.offered.isEmpty()) << "a challenge message is not scanned";
    const QStringList logs = conndb_test::logCapture().take();
    EXPECT_TRUE(conndb_test::linesWith(logs, Challenge::code).isEmpty()) << logs.join('\n').toStdString();
    EXPECT_TRUE(conndb_test::linesWith(logs, QStringLiteral("secret")).isEmpty());
    EXPECT_FALSE(conndb_test::linesWith(logs, QStringLiteral("challenge response valid")).isEmpty());

    screen.feed(QStringLiteral("\r\nChallenge: ") + challenge().cipherBase64 + QStringLiteral(" Response:"));
    EXPECT_EQ(screen.sent.size(), 2) << "every challenge is answered anew";
}

TEST_F(AutoLoginFrameTest, ChallengeFailuresAreLoggedAndSendNothing)
{
    ASSERT_FALSE(challenge().keyText.isEmpty()) << challenge().error.toStdString();
    const QString message = QStringLiteral("Challenge: ") + challenge().cipherBase64 + QStringLiteral(" Response:");
    // The consumed column follows from where the handling stops. Before a rule has matched, a
    // failure returns false and the message goes on to the scripts; once a rule matches, it
    // returns true even though nothing is sent.
    const struct {
        const char* name;
        std::function<void(ConnectionData&)> change;
        QString text;
        bool consumed;
        QString log; // empty: nothing logged
    } rows[] = {
        {"direct connection", [](ConnectionData& d) { d.isLocal = true; }, message, false, {}},
        {"not enabled", [](ConnectionData& d) { d.stDeviceSetting.cliSetting.decodeChallengeEnable = false; },
         message, false, {}},
        {"no key id", [](ConnectionData& d) { d.stDeviceSetting.cliSetting.decodeChallengePrivateKeyID.clear(); },
         message, false, "the decode challenge key id is empty"},
        {"no key", [](ConnectionData& d) {
             // Clearing the key also disturbs the id, so the id is put back afterwards. Otherwise
             // the check for an empty id would stop the handling before the null key is noticed.
             d.setDecodeChallengePrivateKey(nullptr);
             d.stDeviceSetting.cliSetting.decodeChallengePrivateKeyID = QStringLiteral("k1");
         }, message, false, "the decode challenge key is null"},
        {"no rules", [](ConnectionData& d) { d.globalCliSetting.decodeChallengeRule.clear(); }, message, false,
         "the decode challenge rule list is empty"},
        {"no rule matches", [](ConnectionData&) {}, QStringLiteral("Router>"), false, {}},
        {"no challenge text", [](ConnectionData&) {}, QStringLiteral("Challenge: Response:"), true,
         "get challenge text failed"},
        {"cipher of another key", [](ConnectionData&) {}, QStringLiteral("Challenge: AAAA Response:"), true,
         "decode challenge failed, "},
        {"empty response", [](ConnectionData& d) { d.globalCliSetting.decodeChallengeRule[1].challengeResponse.clear(); },
         message, true, "challenge response is empty"},
    };
    for (const auto& row : rows) {
        AutoLoginFrame frame;
        // Built anew for each row, so that one row's change cannot reach the next.
        ConnectionData data = challengedDevice();
        row.change(data);
        frame.connectionData = data;
        QStringList sent;
        frame.onOutput = [&sent](const QString& text, const LoginContext&) {
            sent << text;
            return true;
        };
        conndb_test::logCapture().take();
        EXPECT_EQ(frame.rawInput(row.text), row.consumed) << row.name;
        EXPECT_TRUE(sent.isEmpty()) << row.name;
        const QStringList logs = conndb_test::logCapture().take();
        // A row without a log text is a normal case and not a failure, so no error line may
        // appear.
        if (row.log.isEmpty()) {
            EXPECT_TRUE(conndb_test::linesWith(logs, QStringLiteral("ERROR")).isEmpty())
                << row.name << ": " << logs.join('\n').toStdString();
        } else {
            EXPECT_FALSE(conndb_test::linesWith(logs, row.log).isEmpty())
                << row.name << ": " << logs.join('\n').toStdString();
        }
    }
}

TEST_F(AutoLoginFrameTest, DumpShowsSecretsAsAsterisks)
{
    ConnectionData data = device(routerPrompts());
    auto key = std::make_shared<NsSshPrivateKey>();
    key->passwordPhrase = QStringLiteral("phrase!");
    data.setPrivateKey(key);
    const auto frame = LoginScriptBuilder::buildLoginScript(data);
    QJsonArray dump;
    frame->saveToJson(dump);
    // The preprocess script comes first, followed by the non-privilege and the privilege mode.
    ASSERT_EQ(dump.size(), 3);
    EXPECT_EQ(dump[0].toObject().value("name").toString(), "Preprocess Script Mode");
    const QString text = QString::fromUtf8(QJsonDocument(dump).toJson());
    for (const char* secret : {"phrase!", "secret", "enablepw"}) {
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
    }
    // The quotes are part of the search, so the eight asterisks of "enablepw" cannot pass for the
    // seven of "phrase!".
    EXPECT_TRUE(text.contains(QStringLiteral("\"*******\""))) << "the pass phrase as seven asterisks";
}

} // namespace
