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
// link for that user connects and the two prove to each other that they know
// the token without sending it (challenge and answer, below); only then does
// the link go, and the sender closes. Whatever listens on a stale port gets
// neither token nor link, and a connection without the proof is ignored.
//
// One hand-over, each line ending in "\n":
//   sender:   its challenge (64 hex digits)
//   receiver: its own challenge, a blank, and its answer
//             HMAC-SHA256(token, "receiver\n" + sender's + "\n" + receiver's)
//   sender:   checks that answer; then its own answer
//             HMAC-SHA256(token, "sender\n" + receiver's + "\n" + sender's),
//             the link after it, and closes
//   receiver: checks the sender's answer, then takes the link.
class IpcServer : public QObject {
    Q_OBJECT
public:
    explicit IpcServer(QObject* parent = nullptr);
    ~IpcServer() override;

    // Binds 127.0.0.1 on a free port; a failure is logged and leaves no port.
    QCoro::Task<bool> start();
    int getPort() const;
    // Records this instance's port and token under the user id in ipc.ini,
    // and withdraws the entries of any other user this instance recorded: a
    // link for that user must not come here any more.
    bool declare(const QString& userId);
    // Removes the user's entry when it still names this instance (a later
    // instance may have recorded its own since); at log-out.
    void withdraw(const QString& userId);
    // Every entry this instance recorded; when it quits.
    void withdrawAll();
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
        QByteArray senderChallenge; // empty until the sender's first line came
        QByteArray ownChallenge;
    };

    void acceptConnections();
    void drop(QTcpSocket* socket);
    void finish(QTcpSocket* socket);
    // Answers the sender's challenge once its line is complete.
    void answerChallenge(QTcpSocket* socket, Pending& pending);
    bool writeDeclaration(const QString& userId);

    QTcpServer* _server = nullptr;
    bool _startDone = false;
    QString _token;
    QStringList _declareWhenBound;
    QStringList _declared;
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

    // Connects to 127.0.0.1 (never "localhost", which may be ::1 first) and
    // has the peer prove that it holds the token; false when it does not.
    QCoro::Task<bool> connect(int port, QString token);
    // Writes this side's proof and the text as UTF-8 and closes the
    // connection, so the peer knows the text is complete; false when that did
    // not finish in time.
    QCoro::Task<bool> sendData(QString text);

private:
    QCoro::Task<bool> checkPeer();

    QDeadlineTimer _deadline;
    std::unique_ptr<QTcpSocket> _socket;
    QByteArray _token;
    QByteArray _ownChallenge;
    QByteArray _peerChallenge;
};

class Ipc {
public:
    // The recorded hand-over port of a user's running instance.
    static std::optional<QString> findServer(const QString& userId);
    // The token recorded beside it; empty when there is none.
    static QString findToken(const QString& userId);
    // Delivers a link to the instance that proves it holds the token.
    static QCoro::Task<bool> sendData(QString portText, QString text, QString token);

    // The proofs of one hand-over (see IpcServer).
    static QByteArray newChallenge();
    static QByteArray receiverAnswer(const QByteArray& token, const QByteArray& senderChallenge,
                                     const QByteArray& receiverChallenge);
    static QByteArray senderAnswer(const QByteArray& token, const QByteArray& senderChallenge,
                                   const QByteArray& receiverChallenge);

    // How long a sender keeps trying before it gives up.
    static int giveUpMs();
    static void setGiveUpMs(int ms);
};
