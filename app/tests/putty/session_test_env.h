/*
 * Prepares the shared app object and supplies the data with which a suite can open a PuttyTerminal
 * to a loopback device and examine the outcome. The two setup functions work on members of app, so
 * app must be set up before they are called, and their changes outlast a single test. A terminal
 * built from the connection data then passes its events to the recording add-on, which writes them
 * to a list the test holds as well. The text readers look at the emulator's buffer directly,
 * independent of that list.
 */
#pragma once

// Shared by the session terminal suites: connection data for loopback, an
// add-on that records every hook it sees, and plain-text reads of the
// session's emulator.

#include "mgr/local_cmd_db.h"
#include "net/login_model.h"
#include "net/web_client.h"
#include "putty/cli_recorder.h"
#include "putty/putty_terminal.h"
#include "putty/putty_test_env.h"
#include "support/fake_server.h"
#include "util/command_line_parser.h"
#include "util/config.h"
#include "util/ini.h"

#include <termweave/frontend/xterm_helper.h>
#include <termweave/terminal/terminal.h>

#include <QStringList>

#include <memory>

namespace session_test {

// A device on loopback; AccessMethod 1 is SSH, 0 Telnet.
inline ConnectionData deviceData(int port, int accessMethod = 1, const QString& password = QStringLiteral("secret"))
{
    ConnectionData data;
    data.name = QStringLiteral("R1");
    data.tenantId = QStringLiteral("t1");
    data.tenantName = QStringLiteral("Tenant");
    data.domainId = QStringLiteral("d1");
    data.domainName = QStringLiteral("Domain");
    data.stDeviceSetting.hostname = QStringLiteral("R1");
    data.stDeviceSetting.manageIp = QStringLiteral("127.0.0.1");
    // A reference, so the assignments below change data itself.
    CliSetting& cli = data.stDeviceSetting.cliSetting;
    cli.AccessMethod = accessMethod;
    cli.UserName = QStringLiteral("admin");
    cli.UserPassword = password;
    // Both ports get the same number, so the caller's port is used whichever access method is
    // chosen.
    cli.SSHPort = port;
    cli.TelnetPort = port;
    return data;
}

// Records "<name>.<hook>:<text>" for every hook call.
class RecordingAddon : public PuttyTerminalAddon {
public:
    // The journal is shared, so several add-ons can append to one list and a test can check the
    // order of calls across them. It also outlives the add-on, which keeps the "release" entry
    // readable afterwards.
    RecordingAddon(QString name, std::shared_ptr<QStringList> journal) : _name(std::move(name)), _journal(std::move(journal)) {}

    // The comma operator records the text first and then returns an empty optional. The level is
    // not recorded.
    std::optional<QString> onBeforeMessage(int, const QString& text) override { return note("before", text), std::nullopt; }
    void onAfterMessage(int, const QString& text) override { note("after", text); }
    void onBeforeInputData(const QString& text) override { note("beforeInput", text); }
    void onAfterInputData(const QString& text) override { note("afterInput", text); }
    void onPaste(const QString& text) override { note("paste", text); }
    void onConnected(bool success, const QString& message) override
    {
        // Success and message share one entry: a connection named a that fails with "x" gives
        // "a.connected:failed x".
        note("connected", (success ? QStringLiteral("ok ") : QStringLiteral("failed ")) + message);
    }
    void onDisConnected() override { note("disconnected", {}); }
    void onError(int code, const QString& message) override { note("error", QString::number(code) + ' ' + message); }
    void onBufferChange(int n) override { note("bufferChange", QString::number(n)); }
    void release() override { note("release", {}); }

private:
    void note(const char* hook, const QString& text)
    {
        _journal->append(_name + QLatin1Char('.') + QLatin1String(hook) + QLatin1Char(':') + text);
    }
    QString _name;
    std::shared_ptr<QStringList> _journal;
};

// Lines are counted from 0 at the top of the buffer, the same numbering screenText walks through.
inline QString lineText(PuttyTerminal& term, int line)
{
    return QString::fromStdString(termweave::XtermHelper(term.terminal()).getLineText(line));
}

// Every buffer line, each followed by "\n".
inline QString screenText(PuttyTerminal& term)
{
    QString text;
    // Unused rows are included and give bare line ends, so tests usually search this text for a
    // part instead of comparing it whole.
    for (int i = 0; i < term.getLineCount(); ++i) {
        text += lineText(term, i) + QLatin1Char('\n');
    }
    return text;
}

// The prompt rules and a fresh command-history database.
inline void setUpRecording()
{
    // These signs end a prompt, so both "R1>" and "R1#" are recognized.
    app.config->setPromptSpliters({QStringLiteral(">"), QStringLiteral("#")});
    CommandLineParser::loadParserRule();
    // Waits for the database to be ready, since recording a command relies on it.
    testing_support::runSync(app.localCmdDb->init(), 10000);
}

// The server client talks to the fake server, logged in as u1 ("bob").
inline void useFakeServer(testing_support::FakeServer& server)
{
    // The reset comes first, so that the token requested below belongs to the server state the
    // test will use.
    server.reset();
    LoginModel model;
    model.url = server.httpBase();
    model.initWeb();
    app.web->setApiServerUrl(server.httpBase() + QStringLiteral("/api/"));
    // The token is issued by the fake server itself, so the client's later requests carry one that
    // the server knows.
    app.web->accessToken =
        server.command({{"cmd", "token"}, {"userId", "u1"}, {"userName", "bob"}}).value("token").toString();
}

} // namespace session_test
