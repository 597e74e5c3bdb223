#pragma once

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct LaunchInfo;
class QTcpServer;
class QTcpSocket;

// The single-instance hand-over. Each instance listens on a loopback port;
// after a login it records that port for the user in ipc.ini, together with a
// random token that only this instance knows. A later instance started with a
// link for that user connects, sends the token as its first line and the link
// after it, and closes; anything without the right token is ignored.
class IpcServer : public QObject {
    Q_OBJECT
public:
    explicit IpcServer(QObject* parent = nullptr);
    ~IpcServer() override;

    // Binds 127.0.0.1 on a free port; a failure is logged and leaves no port.
    QCoro::Task<bool> start();
    int getPort() const;
    // Records this instance's port and token under the user id in ipc.ini.
    bool declare(const QString& userId);
    void setLaunchInfo(std::shared_ptr<LaunchInfo> info);
    QCoro::Task<> onReceive(QString text);

    // The secret that a hand-over to this instance begins with.
    QString token() const { return _token; }

    // Bounds of one incoming hand-over: a connection that sends more, or is
    // not closed by its peer in time, is dropped.
    void setReceiveLimits(qint64 maxBytes, int timeoutMs);

    std::shared_ptr<LaunchInfo> launchInfo;

signals:
    void changed();

private:
    struct Pending {
        QByteArray bytes;
    };

    void acceptConnections();
    void drop(QTcpSocket* socket);
    void finish(QTcpSocket* socket);
    bool writeDeclaration(const QString& userId);

    QTcpServer* _server = nullptr;
    bool _startDone = false;
    QString _token;
    QStringList _declareWhenBound;
    QHash<QTcpSocket*, Pending> _pending;
    qint64 _maxBytes;
    int _timeoutMs;
};

// The sending side of one hand-over.
class IpcClient {
public:
    explicit IpcClient(int giveUpMs);
    ~IpcClient();
    IpcClient(const IpcClient&) = delete;
    IpcClient& operator=(const IpcClient&) = delete;

    // Connects to 127.0.0.1 (never "localhost", which may be ::1 first).
    QCoro::Task<bool> connect(int port);
    // Writes the text as UTF-8 and closes the connection, so the peer knows
    // the text is complete; false when that did not finish in time.
    QCoro::Task<bool> sendData(QString text);

private:
    QDeadlineTimer _deadline;
    std::unique_ptr<QTcpSocket> _socket;
};

class Ipc {
public:
    // The recorded hand-over port of a user's running instance.
    static std::optional<QString> findServer(const QString& userId);
    // The token recorded beside it; empty when there is none.
    static QString findToken(const QString& userId);
    // Delivers a link: the token as the first line, then the text.
    static QCoro::Task<bool> sendData(QString portText, QString text, QString token);

    // How long a sender keeps trying before it gives up.
    static int giveUpMs();
    static void setGiveUpMs(int ms);
};
