#pragma once

// Suites of dialogs that talk to the fake server: a logged-in client over
// loopback, a shown window to cover, and readers of what the server saw and
// of the boxes that came up.

#include "app.h"
#include "mgr/conndb_env.h"
#include "net/fake_server_suite.h"
#include "net/command_rsp.h"
#include "net/login_status.h"
#include "net/net_test_env.h"
#include "net/web_client.h"
#include "support/data_connection.h"
#include "support/test_support.h"
#include "util/url_launcher.h"
#include "widget/kit_test_support.h"
#include "widget/util_widgets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace view_test {

using testing_support::FakeServer;
using testing_support::waitUntil;

// A task the test starts and later reads the end of.
template<typename T>
struct Running {
    explicit Running(QCoro::Task<T> task)
        : runner(testing_support::detail::capture(std::move(task), &result, &error, &done))
    {
    }
    ~Running() { kit_test::endBeforeGoing(done); }
    bool finish(int timeoutMs = 10000) { return waitUntil([this] { return done; }, timeoutMs); }
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<> runner;
};

struct RunningVoid {
    explicit RunningVoid(QCoro::Task<> task) : runner(testing_support::detail::captureVoid(std::move(task), &error, &done)) {}
    ~RunningVoid() { kit_test::endBeforeGoing(done); }
    bool finish(int timeoutMs = 10000) { return waitUntil([this] { return done; }, timeoutMs); }
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<> runner;
};

// The open layer whose content (a dialog frame) holds a widget of that
// object name, newest first; none when there is no such layer.
inline DialogRoute* routeWith(const QString& objectName)
{
    const QList<DialogRoute*> routes = kit_test::openRoutes();
    for (auto it = routes.crbegin(); it != routes.crend(); ++it) {
        if ((*it)->findChild<QWidget*>(objectName)) {
            return *it;
        }
    }
    return nullptr;
}

inline DialogRoute* waitForRouteWith(const QString& objectName, int timeoutMs = 10000)
{
    waitUntil([&] { return routeWith(objectName) != nullptr; }, timeoutMs);
    return routeWith(objectName);
}

template<typename W>
W* waitForPage(const QString& objectName, int timeoutMs = 10000)
{
    DialogRoute* route = waitForRouteWith(objectName, timeoutMs);
    return route ? route->findChild<W*>(objectName) : nullptr;
}

// A show command defined for every device type.
inline FullCmdInfo definition(const QString& cmd)
{
    FullCmdInfo info;
    info.cmd = cmd;
    info.cmdRaw = cmd;
    info.mode = CommandModeType::showCommand;
    info.isAllDevcieType = true;
    return info;
}

class ServerViewTest : public testing_support::FakeServerSuite {
protected:
    void SetUp() override
    {
        FakeServerSuite::SetUp();
        app.web->setApiServerUrl(server->httpBase() + QStringLiteral("/api/"));
        app.web->clientServerUrl = server->httpBase();
        app.web->initOption();
        app.web->accessToken =
            server->command({{"cmd", "token"}, {"userId", "alice-id"}, {"userName", "alice"}})["token"].toString();
        app.web->setTenantDomain(QString(), QString());
        app.loginStatus->isLogin = true;
        app.loginStatus->userId = QStringLiteral("alice-id");
        app.loginStatus->userName = QStringLiteral("alice");
        UrlLauncher::setHandlerForTests([this](const QUrl& url) { opened.append(url); });
        window = kit_test::shownWindow();
        boxes.clear();
        answers.clear();
        QObject::connect(&responder, &QTimer::timeout, [this] { answerBoxes(); });
        responder.start(10);
    }
    void TearDown() override
    {
        responder.stop();
        responder.disconnect();
        EXPECT_TRUE(kit_test::closeOpenLayers());
        window.reset();
        // Layers closed by the window's end go with their deferred deletions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testing_support::DataConnections::clear();
        UrlLauncher::setHandlerForTests({});
    }

    // Message boxes are answered as they come: with the next scripted button
    // text ("Yes", "No"), else "OK"; each noted as "title: text". The boxes of
    // code without a screen of its own (shown over the home context) only
    // when the suite asks for them: some suites answer those themselves.
    void answerBoxes()
    {
        const QList<DialogRoute*> open = kit_test::openRoutes();
        if (open.isEmpty()) {
            return;
        }
        DialogRoute* top = DialogRoute::topmost(open.first()->host());
        if (!top || top->property("answered").toBool() || !isAnsweredBox(top)) {
            return;
        }
        const QString button = answers.isEmpty() ? QStringLiteral("OK") : answers.takeFirst();
        QPushButton* b = kit_test::buttonOf(top, button);
        if (!b) {
            return;
        }
        top->setProperty("answered", true);
        boxes.append(kit_test::titleOf(top) + QStringLiteral(": ") + kit_test::textOf(top));
        kit_test::click(b);
    }

    // Until no layer holds a widget of that name, closing ones included (a
    // closing layer still holds back the input to the layers under it).
    static bool waitLayerGone(const QString& objectName)
    {
        return waitUntil([&] {
            for (QWidget* w : QApplication::allWidgets()) {
                if (qobject_cast<DialogRoute*>(w) && w->findChild<QWidget*>(objectName)) {
                    return false;
                }
            }
            return true;
        });
    }
    bool isAnsweredBox(DialogRoute* route) const
    {
        return route->findChild<QWidget*>(QStringLiteral("msgBox"))
               || (answerHomeBoxes && route->findChild<QWidget*>(QStringLiteral("messageBox")));
    }
    bool waitBoxesGone() const
    {
        return waitLayerGone(QStringLiteral("msgBox"))
               && (!answerHomeBoxes || waitLayerGone(QStringLiteral("messageBox")));
    }
    static QJsonArray requests(const QString& pathPart) { return server->requests(pathPart); }
    static QJsonValue bodyOf(const QJsonValue& entry)
    {
        const QJsonDocument doc = QJsonDocument::fromJson(entry.toObject()["body"].toString().toUtf8());
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    static QString header(const QJsonValue& entry, const char* name)
    {
        return entry.toObject()["headers"].toObject()[QLatin1String(name)].toString();
    }
    // A scripted failure of the requests whose path ends with the text.
    static void failNext(const QString& pathEnd, const QString& desc, int times = 1, int status = 200)
    {
        server->override({{"path", ".*" + pathEnd},
                          {"times", times},
                          {"status", status},
                          {"body", QJsonObject{{"operationResult",
                                                QJsonObject{{"ResultCode", 42}, {"ResultDesc", desc}}}}}});
    }
    static void delayNext(const QString& pathEnd, int ms)
    {
        server->override({{"path", ".*" + pathEnd}, {"times", 1}, {"delayMs", ms}});
    }

    std::unique_ptr<QWidget> window;
    QTimer responder;
    QStringList boxes;
    QStringList answers;
    QList<QUrl> opened;
    // Whether the responder also answers the boxes shown over the home context.
    bool answerHomeBoxes = false;
};

// A server device session of tenant T1, domain D1, device DEV, host R1.
inline ConnectionData deviceData(const QString& hostname = QStringLiteral("R1"), int subType = 5)
{
    ConnectionData data;
    data.isLocal = false;
    data.name = hostname;
    data.tenantId = QStringLiteral("T1");
    data.domainId = QStringLiteral("D1");
    data.subType = subType;
    data.stDeviceSetting.devId = QStringLiteral("DEV");
    data.stDeviceSetting.hostname = hostname;
    return data;
}

} // namespace view_test
