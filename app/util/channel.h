#pragma once

#include <pallastro/runner_api.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <stdexcept>

// Named channels between the application and the executable that hosts it.
// A method call goes to the handler that the executable registered for the
// channel's name and is answered before the call returns.

// A call that the other side did not answer with success.
class ChannelException : public std::runtime_error {
public:
    ChannelException(QString code, QString message);
    QString code;
    QString message;
};

class MethodChannel {
public:
    explicit MethodChannel(QString name);

    const QString& name() const { return _name; }

    // The reply's value; throws ChannelException for an error reply, a method
    // that is not implemented, or a channel nobody serves.
    QCoro::Task<QVariant> invokeMethod(const QString& method, const QVariant& arguments = {}) const;

    // Registers (or, with an empty handler, removes) the server side of a channel.
    static void setMethodCallHandler(const QString& channel, pallastro::MethodCallHandler handler);

private:
    QString _name;
};

// Events from the executable; every EventChannel of a name receives what is
// sent on that name.
class EventChannel : public QObject {
    Q_OBJECT
public:
    explicit EventChannel(QString name, QObject* parent = nullptr);
    ~EventChannel() override;

    const QString& name() const { return _name; }

    static void send(const QString& channel, const QVariant& event);

signals:
    void received(const QVariant& event);

private:
    QString _name;
};
