// pallastro_test_runner: the pallastro executable as process tests start it.
// It is the shipped runner plus start-up hooks that only tests need, so that
// none of them is in the shipped program:
//   PALLASTRO_TEST_LOGIN_USER  once started, the instance counts as logged in
//                              locally as this user (several, comma-separated:
//                              one after the other) and records its hand-over
//                              port, as a server login does.
//   PALLASTRO_TEST_LICENSE      "accept" or "decline": answers the licence
//                              agreement as a user would once it is shown.
//   PALLASTRO_TEST_LINK_READ_MS how long a link handed over on standard input
//                              may take to arrive.
//   PALLASTRO_TEST_COMMANDS     "1": once started, reads commands, one a line,
//                              from standard input and does what a user or
//                              the desktop would; answers on standard output
//                              in lines that begin "test> ":
//     login <server> <user> <password>  logs in to the server with a password
//     open <port>                        opens a direct SSH session to the
//                                        simulated device, its session log on
//                                        in <data folder>/session.log
//     send <text>                        types the text and Enter into it
//     screen <text>                      whether its screen shows the text
//     close                              the desktop's request to close the
//                                        main window
//     press <button>                     presses the button of the open
//                                        message box

#include "app.h"
#include "launcher.h"
#include "mgr/connection_mgr.h"
#include "net/login_model.h"
#include "net/login_status.h"
#include "putty/putty_client.h"
#include "putty/putty_terminal.h"
#include "putty/session_log_addon.h"
#include "runner_main.h"
#include "util/coro.h"
#include "util/file_sys.h"
#include "util/ipc_server.h"
#include "view/license_agreement_page.h"
#include "widget/dialog_route.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <QCoro/QCoroTimer>

#include <termweave/frontend/xterm_helper.h>

#include <cstdio>

#include <unistd.h>

namespace {

void answerLicense(const QString& answer)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* page = qobject_cast<LicenseAgreementPage*>(widget)) {
                timer->stop();
                timer->deleteLater();
                if (answer == QLatin1String("decline")) {
                    page->onDonotAccept();
                } else {
                    page->onAccept();
                }
                return;
            }
        }
    });
    timer->start();
}

void reply(const QString& text)
{
    std::fprintf(stdout, "test> %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

Connection* firstSession()
{
    const QList<Connection*>& connections = app.connectionMgr->connections();
    return connections.isEmpty() ? nullptr : connections.first();
}

QString screenOf(Connection* connection)
{
    QString text;
    PuttyTerminal& term = *connection->terminal;
    for (int i = 0; i < term.getLineCount(); ++i) {
        text += QString::fromStdString(termweave::XtermHelper(term.terminal()).getLineText(i)) + QLatin1Char('\n');
    }
    return text;
}

QCoro::Task<> shortPause()
{
    auto sleeping = QCoro::sleepFor(std::chrono::milliseconds(50));
    co_await std::move(sleeping);
}

QCoro::Task<> logIn(QString server, QString user, QString password)
{
    LoginModel model;
    model.url = server;
    model.userName = user;
    model.password = password;
    auto login = model.login();
    const std::shared_ptr<WebRsp> rsp = co_await std::move(login);
    if (!rsp || rsp->hasError()) {
        reply(QStringLiteral("login failed ") + (rsp ? rsp->errorText() : QString()));
        co_return;
    }
    reply(QStringLiteral("logged in ") + app.loginStatus->userId);
}

QCoro::Task<> openSession(int port)
{
    ConnectionData data;
    data.isLocal = true;
    data.name = QStringLiteral("R1");
    data.stDeviceSetting.hostname = QStringLiteral("R1");
    data.stDeviceSetting.manageIp = QStringLiteral("127.0.0.1");
    CliSetting& cli = data.stDeviceSetting.cliSetting;
    cli.AccessMethod = 1;
    cli.UserName = QStringLiteral("admin");
    cli.UserPassword = QStringLiteral("secret");
    cli.SSHPort = port;
    cli.TelnetPort = port;
    auto opening = app.connectionMgr->openConnection(data);
    Connection* connection = co_await std::move(opening);
    if (!connection) {
        reply(QStringLiteral("open failed"));
        co_return;
    }
    connection->sessionLogAddon->turnOnSessionLog(app.fileSys->getUserDataDir() + QStringLiteral("session.log"));
    reply(QStringLiteral("opened"));
}

QCoro::Task<> waitForScreen(QString text)
{
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        Connection* connection = firstSession();
        if (connection && screenOf(connection).contains(text)) {
            reply(QStringLiteral("screen has ") + text);
            co_return;
        }
        auto pausing = shortPause();
        co_await std::move(pausing);
    }
    Connection* connection = firstSession();
    reply(QStringLiteral("screen lacks ") + text + QStringLiteral(": ")
          + (connection ? screenOf(connection).replace(QLatin1Char('\n'), QLatin1Char('|')) : QString()));
}

QPushButton* buttonOfOpenBox(const QString& label, QString* text)
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* route = qobject_cast<DialogRoute*>(widget);
        if (!route || !route->isVisible() || route->isClosing()) {
            continue;
        }
        for (QPushButton* button : route->findChildren<QPushButton*>()) {
            if (button->text() == label && button->isVisible()) {
                auto* message = route->findChild<QLabel*>(QStringLiteral("msgBoxText"));
                *text = message ? message->text() : QString();
                return button;
            }
        }
    }
    return nullptr;
}

QCoro::Task<> press(QString label)
{
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QString text;
        if (QPushButton* button = buttonOfOpenBox(label, &text)) {
            QPointer<DialogRoute> route(DialogRoute::of(button));
            button->click();
            // Answered once the box has faded out, as a user sees it.
            while (route && route->isVisible() && !deadline.hasExpired()) {
                auto pausing = shortPause();
                co_await std::move(pausing);
            }
            reply(QStringLiteral("pressed ") + label + QStringLiteral(": ") + text);
            co_return;
        }
        auto pausing = shortPause();
        co_await std::move(pausing);
    }
    QStringList routes;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* route = qobject_cast<DialogRoute*>(widget)) {
            QStringList buttons;
            for (QPushButton* button : route->findChildren<QPushButton*>()) {
                buttons.append(button->text());
            }
            routes.append(QStringLiteral("%1%2[%3]")
                              .arg(route->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"),
                                   route->isClosing() ? QStringLiteral(" closing") : QString(), buttons.join(QLatin1Char(','))));
        }
    }
    reply(QStringLiteral("no box with ") + label + QStringLiteral(" among ") + routes.join(QLatin1Char(' ')));
}

// What a window manager does: a close event to the top-level window.
void requestClose()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits("EngineWindow") && widget->windowHandle()) {
            QCloseEvent event;
            QCoreApplication::sendEvent(widget->windowHandle(), &event);
            reply(QStringLiteral("close requested"));
            return;
        }
    }
    reply(QStringLiteral("no window to close"));
}

void runCommand(const QString& line)
{
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1);
    if (command == QLatin1String("login")) {
        const QStringList words = rest.split(QLatin1Char(' '));
        detach(logIn(words.value(0), words.value(1), words.value(2)));
    } else if (command == QLatin1String("open")) {
        detach(openSession(rest.toInt()));
    } else if (command == QLatin1String("send")) {
        if (Connection* connection = firstSession()) {
            connection->terminal->puttyClient().send(rest + QLatin1Char('\r'));
            reply(QStringLiteral("sent"));
        } else {
            reply(QStringLiteral("no session"));
        }
    } else if (command == QLatin1String("screen")) {
        detach(waitForScreen(rest));
    } else if (command == QLatin1String("close")) {
        requestClose();
    } else if (command == QLatin1String("press")) {
        detach(press(rest));
    } else {
        reply(QStringLiteral("unknown command ") + command);
    }
}

void readCommands()
{
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        static QByteArray pending;
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            notifier->setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(newline)).trimmed();
            pending.remove(0, newline + 1);
            if (!line.isEmpty()) {
                runCommand(line);
            }
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    runnerMain(argc, argv, [](pallastro::RunnerHost& host) {
        const QStringList users = qEnvironmentVariable("PALLASTRO_TEST_LOGIN_USER").split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QString license = qEnvironmentVariable("PALLASTRO_TEST_LICENSE");
        const bool commands = qEnvironmentVariable("PALLASTRO_TEST_COMMANDS") == QLatin1String("1");
        if (qEnvironmentVariableIsSet("PALLASTRO_TEST_LINK_READ_MS")) {
            Launcher::setLinkReadLimitMsForTests(qEnvironmentVariableIntValue("PALLASTRO_TEST_LINK_READ_MS"));
        }
        if (users.isEmpty() && license.isEmpty() && !commands) {
            return;
        }
        host.onStarted = [users, license, commands] {
            if (!license.isEmpty()) {
                answerLicense(license);
            }
            for (const QString& user : users) {
                app.loginStatus->isLogin = true;
                app.loginStatus->userId = user;
                app.ipcServer->declare(user);
            }
            if (commands) {
                readCommands();
                reply(QStringLiteral("ready"));
            }
        };
    });
}
