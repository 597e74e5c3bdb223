/*
 * Carries method calls and events between two sides that know each other only by channel name,
 * using one process-wide map of handlers and one list of live EventChannel objects. invokeMethod
 * runs the handler directly and turns any reply but success into a ChannelException; send emits on
 * each channel of the name. Neither registry is locked, so they must not be used from several
 * threads at once.
 */
#include "util/channel.h"

#include <QHash>
#include <QList>

namespace {

QHash<QString, pallastro::MethodCallHandler>& handlers()
{
    static QHash<QString, pallastro::MethodCallHandler> map;
    return map;
}

QList<EventChannel*>& eventChannels()
{
    static QList<EventChannel*> list;
    return list;
}

} // namespace

// The base class is initialised first, so both texts are read before they are moved into the
// members.
ChannelException::ChannelException(QString code_, QString message_)
    : std::runtime_error((code_ + QStringLiteral(": ") + message_).toStdString()),
      code(std::move(code_)),
      message(std::move(message_))
{
}

MethodChannel::MethodChannel(QString name) : _name(std::move(name)) {}

void MethodChannel::setMethodCallHandler(const QString& channel, pallastro::MethodCallHandler handler)
{
    if (handler) {
        handlers().insert(channel, std::move(handler));
    } else {
        handlers().remove(channel);
    }
}

// Being a coroutine, it delivers its exceptions when the task is awaited, not at the call.
QCoro::Task<QVariant> MethodChannel::invokeMethod(const QString& method, const QVariant& arguments) const
{
    const auto it = handlers().constFind(_name);
    if (it == handlers().constEnd()) {
        throw ChannelException(QStringLiteral("MissingPluginException"),
                               QStringLiteral("No handler for channel %1").arg(_name));
    }
    const pallastro::MethodReply reply = (*it)(method, arguments);
    switch (reply.status) {
    case pallastro::MethodReply::Status::Success:
        co_return reply.value;
    case pallastro::MethodReply::Status::Error:
        throw ChannelException(reply.errorCode, reply.errorMessage);
    case pallastro::MethodReply::Status::NotImplemented:
        break;
    }
    throw ChannelException(QStringLiteral("MissingPluginException"),
                           QStringLiteral("No implementation found for method %1 on channel %2").arg(method, _name));
}

EventChannel::EventChannel(QString name, QObject* parent) : QObject(parent), _name(std::move(name))
{
    eventChannels().append(this);
}

EventChannel::~EventChannel()
{
    eventChannels().removeAll(this);
}

void EventChannel::send(const QString& channel, const QVariant& event)
{
    // A copy, so that a listener creating another channel does not disturb the loop.
    const QList<EventChannel*> targets = eventChannels();
    for (EventChannel* target : targets) {
        if (target->name() == channel) {
            emit target->received(event);
        }
    }
}
