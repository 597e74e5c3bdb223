/*
 * Receives launch links from the executable and passes each to the instance that should open it,
 * and forwards two window and font requests the other way. A link event goes through onEvent() to
 * onGotNewUrl(), which looks up a recorded instance for the link's user and falls back to this
 * instance's own IpcServer. init() has to be called before events are handled, since the signal is
 * connected there.
 */
#include "util/main_channel.h"

#include "app.h"
#include "launcher.h"
#include "util/coro.h"
#include "util/ipc_server.h"
#include "util/loger.h"

#include <cstdio>

MainChannel::MainChannel(QObject* parent)
    : QObject(parent),
      _methodChannel(QLatin1String(methodChannelName)),
      _eventChannel(QLatin1String(eventChannelName), this)
{
}

void MainChannel::init()
{
    app.log->info(Logs::main, QStringLiteral("init main channel"));
    // The flag keeps a repeated init() from connecting twice, which would handle each link twice.
    if (!_listening) {
        _listening = true;
        connect(&_eventChannel, &EventChannel::received, this, &MainChannel::onEvent);
    }
}

void MainChannel::onEvent(const QVariant& event)
{
    QStringList shown;
    const QVariantList items = event.toList();
    for (const QVariant& item : items) {
        // Items are printed only in the form that masked() returns, not as they arrived.
        shown.append(LaunchInfoParser::masked(item.toString()));
    }
    std::printf("main channel event [%s]\n", shown.join(QStringLiteral(", ")).toUtf8().constData());
    std::fflush(stdout);
    if (event.typeId() != QMetaType::QVariantList && event.typeId() != QMetaType::QStringList) {
        return;
    }
    // The one accepted event is a list of two, the name "onGotNewUrl" and a string; anything else
    // has been printed above and is ignored.
    if (items.size() != 2 || items.at(0).toString() != QStringLiteral("onGotNewUrl")
        || items.at(1).typeId() != QMetaType::QString) {
        return;
    }
    detach(onGotNewUrl(items.at(1).toString()));
}

QCoro::Task<bool> MainChannel::foregroundWindow()
{
    app.log->info(Logs::main, QStringLiteral("foreground window"));
    auto call = _methodChannel.invokeMethod(QStringLiteral("foregroundWindow"));
    const QVariant reply = co_await std::move(call);
    // A reply that is empty or cannot be converted counts as false.
    co_return reply.toBool();
}

QCoro::Task<QStringList> MainChannel::getFontList()
{
    app.log->info(Logs::main, QStringLiteral("get font list"));
    auto call = _methodChannel.invokeMethod(QStringLiteral("getFontList"));
    const QVariant reply = co_await std::move(call);
    co_return reply.toStringList();
}

// The url is taken by value, so the coroutine owns it: onEvent() detaches the call and returns
// while the sending may still be waiting.
QCoro::Task<> MainChannel::onGotNewUrl(QString url)
{
    app.log->info(Logs::main, QStringLiteral("event channel got new url"));
    const auto info = LaunchInfoParser::parserUrl(url);
    if (!info) {
        app.log->error(Logs::main, QStringLiteral("parser launch info fail"));
        co_return;
    }
    app.log->info(Logs::main, QStringLiteral("logined, load ipc port"));
    const auto port = Ipc::findServer(info->userId);
    // An empty port entry is treated like a missing one.
    if (port && !port->isEmpty()) {
        app.log->info(Logs::main, QStringLiteral("send url to ipc server"));
        auto send = Ipc::sendData(*port, url, Ipc::findToken(info->userId));
        const bool sent = co_await std::move(send);
        // The recorded port may be stale or its listener may fail the proof; the link then goes to
        // this instance and is not lost.
        if (!sent) {
            app.log->info(Logs::main, QStringLiteral("send url to owner ipc"));
            co_await sendDataToOwnerIpc(url);
        }
        co_return;
    }
    app.log->info(Logs::main, QStringLiteral("can't find ipc server, use owner's"));
    co_await sendDataToOwnerIpc(url);
}

// Goes over loopback to this process's own server, with its own port and token, so the link
// arrives the same way as one from another instance. The result is not passed on to the caller.
QCoro::Task<> MainChannel::sendDataToOwnerIpc(QString url)
{
    auto send = Ipc::sendData(QString::number(app.ipcServer->getPort()), url, app.ipcServer->token());
    co_await std::move(send);
}
