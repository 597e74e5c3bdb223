/*
 * Checks the boxes that UtilWidgets opens for failed web replies and web exceptions, and the
 * log-out that a 401 reply sets off. Plain failures use hand-made WebRsp values, while the 401
 * cases point the web client at a loopback HTTP server, so that log-out requests can be counted.
 * Where a test answers a box itself, it starts the box task, waits for the dialog route, reads it,
 * clicks OK and only then runs the task to its end. A polling timer does the clicking where the
 * test body is held up inside runSync.
 */
#include "widget/kit_test_support.h"

#include "app.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "view/util_functions.h"
#include "widget/util_widgets.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using kit_test::buttonOf;
using kit_test::click;
using kit_test::textOf;
using kit_test::titleOf;
using kit_test::waitForRoutes;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

// Used both as the error of the hand-made 401 reply and as the text expected when the client
// itself meets a 401, so it must match the client's wording exactly.
const QString disconnected = QStringLiteral("Your Tessaro connection has been disconnected. Please log in again.");

// An HTTP server on loopback that answers every request with one status and
// body, and keeps what it was asked.
class LoopbackServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // lower-case names
    };

    explicit LoopbackServer(int status) : _status(status)
    {
        // No port is given, so the system picks a free one; url() reads it back.
        _server.listen(QHostAddress::LocalHost);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                // The server object owns the sockets from here on and keeps them until it is
                // destroyed, even after they disconnect. A socket pointer used as a key in
                // _buffers is therefore not reused for a later connection.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    QList<Request> requests;

private:
    // Runs each time bytes arrive, so one request may take several calls. The bytes gather in the
    // socket's buffer, and a call returns without an answer until both the blank line after the
    // headers and the whole announced body are there.
    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = _buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        Request request;
        // Splitting at the newline leaves a carriage return on each line, which trimmed() removes.
        // A first line "POST /x HTTP/1.1" gives method "POST" and path "/x"; a missing part gives
        // an empty array, because value() does not fail on a bad index.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0) {
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
            }
        }
        // Without this header the length is 0, and the request is complete at the blank line.
        const int length = request.headers.value("content-length", "0").toInt();
        // The 4 is the length of the blank-line mark: with end at 100 and a body of 20 bytes, 124
        // bytes are needed.
        if (buffer.size() < end + 4 + length) {
            return;
        }
        // Emptied before the answer, so that another readyRead on this socket cannot record the
        // same request twice.
        buffer.clear();
        requests.append(request);
        const QByteArray body = _status == 200 ? QByteArray(R"({"operationResult":{"ResultCode":0,"ResultDesc":""},"data":true})")
                                               : QByteArray(R"({"operationResult":{"ResultCode":1,"ResultDesc":"refused"}})");
        socket->write("HTTP/1.1 " + QByteArray::number(_status) + " Status\r\nContent-Type: application/json\r\n"
                      "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Qt sends the bytes still waiting to be written before it closes the connection, so the
        // answer is not cut off.
        socket->disconnectFromHost();
    }

    QTcpServer _server;
    int _status;
    QHash<QTcpSocket*, QByteArray> _buffers;
};

class ServerErrorBoxTest : public kit_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The tests start logged in, so that a later false in isLogin proves that a log-out took
        // place.
        app.loginStatus->isLogin = true;
        app.loginStatus->userId = QStringLiteral("u-1");
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        responder.stop();
    }

    // Answers every box that opens with its only or "OK" button, noting
    // title and text in the order they were shown.
    void answerBoxes()
    {
        // The test body cannot click while runSync waits for the log-out, so this timer does it
        // from the event loop.
        QObject::connect(&responder, &QTimer::timeout, [this] {
            // Only the topmost box takes input; the ones under it wait their turn.
            const QList<DialogRoute*> open = kit_test::openRoutes();
            DialogRoute* top = open.isEmpty() ? nullptr : DialogRoute::topmost(open.first()->host());
            for (DialogRoute* route : open) {
                if (route != top) {
                    continue;
                }
                // A clicked box may still be open at the next tick, 10 ms later; the answered set
                // keeps it from being noted and clicked again.
                if (QPushButton* ok = buttonOf(route, QStringLiteral("OK")); ok && !answered.contains(route)) {
                    answered.insert(route);
                    boxes.append(titleOf(route) + QStringLiteral(": ") + textOf(route));
                    click(ok);
                }
            }
        });
        responder.start(10);
    }

    QTimer responder;
    QSet<DialogRoute*> answered;
    QStringList boxes;
};

// The error text is the same in all three rows, so only httpStatus varies. A 500, a 404 and a
// missing status must all give the same box and leave the login alone.
TEST_F(ServerErrorBoxTest, OtherFailuresShowTheTextThenTheError)
{
    const struct {
        const char* name;
        std::optional<int> status;
    } rows[] = {{"500", 500}, {"no status", std::nullopt}, {"404", 404}};
    QSignalSpy loggedOut(app.loginStatus, &LoginStatus::changed);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WebRsp reply;
        reply.error = QStringLiteral("Http status error [500]");
        reply.httpStatus = row.status;
        auto box = UtilWidgets::webMsgbox(window.get(), QStringLiteral("Failed to save the tags."), reply);
        DialogRoute* route = waitForRoutes(1);
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(titleOf(route), QStringLiteral("Error"));
        EXPECT_EQ(textOf(route), QStringLiteral("Failed to save the tags.\nHttp status error [500]"));
        EXPECT_EQ(kit_test::buttonTexts(route), QStringList{"OK:default"});
        // The click has to come before runSync, which would otherwise wait for a box that nobody
        // answers.
        click(buttonOf(route, QStringLiteral("OK")));
        runSync(std::move(box));
    }
    EXPECT_EQ(loggedOut.count(), 0);
}

TEST_F(ServerErrorBoxTest, ExceptionWithoutTextShowsItsDescription)
{
    WebRsp reply;
    reply.error = QStringLiteral("Key not found");
    reply.httpStatus = 500;
    const WebExeption exception(reply.errorText(), QStringLiteral("Failed to load SSH Private Key."), std::make_shared<WebRsp>(reply));
    // An empty text falls back on the exception's description, and a given text takes its place.
    // The error follows on its own line in both cases.
    const struct {
        const char* name;
        QString text;
        QString shown;
    } rows[] = {
        {"empty text", QString(), QStringLiteral("Failed to load SSH Private Key.\nKey not found")},
        {"own text", QStringLiteral("Failed to load device group."), QStringLiteral("Failed to load device group.\nKey not found")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto box = UtilWidgets::webExeptionMsgbox(window.get(), row.text, exception);
        DialogRoute* route = waitForRoutes(1);
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(textOf(route), row.shown);
        click(buttonOf(route, QStringLiteral("OK")));
        runSync(std::move(box));
    }
}

TEST_F(ServerErrorBoxTest, UnauthorisedReplyLogsOutFirstThenShowsOnlyTheError)
{
    // The log-out this reply starts succeeds, so it adds no box of its own.
    LoopbackServer server(200);
    app.web->setClientServerUrl(server.url());
    QSignalSpy loggedOut(app.loginStatus, &LoginStatus::changed);
    WebRsp reply;
    reply.error = disconnected;
    reply.httpStatus = 401;
    // The log-out comes first: no box is open when the client is logged out.
    QList<int> boxesAtLogout;
    QObject::connect(app.loginStatus, &LoginStatus::changed, window.get(),
                     [&] { boxesAtLogout.append(int(kit_test::openRoutes().size())); });
    auto box = UtilWidgets::webMsgbox(window.get(), QStringLiteral("Failed to save the tags."), reply);
    DialogRoute* route = waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    // A single 0 means one change signal so far, sent while no box was open.
    EXPECT_EQ(boxesAtLogout, QList<int>{0});
    // For a 401 the caller's own "Failed to save the tags." line is left out.
    EXPECT_EQ(textOf(route), disconnected);
    EXPECT_FALSE(app.loginStatus->isLogin);
    click(buttonOf(route, QStringLiteral("OK")));
    runSync(std::move(box));
    EXPECT_EQ(loggedOut.count(), 1);
}

// Against a server that answers every request with 401: the menu's log-out
// shows the 401 box, which logs out once more with a plain failure box.
TEST_F(ServerErrorBoxTest, MenuLogoutAnsweredWith401LogsOutTwiceAtMost)
{
    LoopbackServer server(401);
    app.web->setClientServerUrl(server.url());
    // Must be running before the log-out starts, because that call does not return to the test
    // until its box is answered.
    answerBoxes();
    runSync(UtilFunctions::logout(window.get()));
    EXPECT_FALSE(app.loginStatus->isLogin);
    ASSERT_TRUE(waitUntil([&] { return boxes.size() == 2 && kit_test::openRoutes().isEmpty(); }))
        << boxes.join(u'|').toStdString();
    QTest::qWait(50); // a third log-out would have been sent by now
    ASSERT_EQ(server.requests.size(), 2);
    // Equal paths show that the second request was a log-out again and not some other call.
    EXPECT_EQ(server.requests.at(0).path, server.requests.at(1).path);
    EXPECT_EQ(boxes.filter(QStringLiteral("Failed to log out.")).size(), 1) << boxes.join(u'|').toStdString();
    EXPECT_TRUE(boxes.contains(QStringLiteral("Error: Failed to log out.\n") + disconnected))
        << boxes.join(u'|').toStdString();
    EXPECT_TRUE(boxes.contains(QStringLiteral("Error: ") + disconnected)) << boxes.join(u'|').toStdString();
    EXPECT_FALSE(app.loginStatus->isLogin);

    // The access token went with the first log-out request.
    runSync(app.web->logout());
    ASSERT_EQ(server.requests.size(), 3);
    // The names were stored in lower case, so the lookup has to use lower case too. Index 2 is the
    // request just sent.
    EXPECT_FALSE(server.requests.at(2).headers.contains("authorization"));
}

} // namespace
