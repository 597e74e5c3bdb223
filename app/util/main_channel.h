#pragma once

#include "util/channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

// The application's end of the channels to the executable: a method channel
// to bring the main window to the front and to list the installed fonts, and
// an event channel on which a new launch link may arrive.
class MainChannel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* methodChannelName = "channel.method.main";
    static constexpr const char* eventChannelName = "channel.event.main";

    explicit MainChannel(QObject* parent = nullptr);

    void init();
    QCoro::Task<bool> foregroundWindow();
    QCoro::Task<QStringList> getFontList();
    QCoro::Task<> onGotNewUrl(QString url);
    QCoro::Task<> sendDataToOwnerIpc(QString url);

private:
    void onEvent(const QVariant& event);

    MethodChannel _methodChannel;
    EventChannel _eventChannel;
    bool _listening = false;
};
