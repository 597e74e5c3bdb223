/*
 * Hands launch links from one instance of the application to another on the same machine over a
 * loopback TCP connection. The receiving side listens on a free port and records that port and a
 * random token in a shared ini file under the user's id. The sending side looks both up, connects
 * and sends a challenge; each side then proves with an HMAC over both challenges that it holds the
 * token, the receiver first, so the link leaves the sender after that check. The sender closes the
 * connection to mark the end of the text, and the receiver handles the link at that point.
 */
#include "util/ipc_server.h"

#include "app.h"
#include "launcher.h"
#include "net/login_status.h"
#include "util/coro.h"
#include "util/file_sys.h"
#include "util/ini.h"
#include "util/loger.h"
#include "util/main_channel.h"

#include <QCoro/QCoroAbstractSocket>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

// The limit counts the sender's answer line, 64 hex digits and a line break, together with the
// text, as both gather in one buffer.
constexpr qint64 defaultMaxBytes = LaunchInfoParser::maxLinkLength * 4 + 1024;
constexpr int defaultTimeoutMs = 10000;
// One allowance for connecting, the exchange of challenges and delivery together, not for each
// step.
int g_giveUpMs = 2000;

constexpr qsizetype challengeLength = 64;
// An answer line: a challenge, a blank and an HMAC-SHA256 in hex.
constexpr qsizetype maxAnswerLine = challengeLength + 1 + 64 + 1;

// Eight 32-bit words from the system's generator are 32 bytes, so 64 lowercase hex digits: the
// length and the alphabet isChallenge insists on.
QByteArray randomHex()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

QString newToken()
{
    return QString::fromLatin1(randomHex());
}

bool isChallenge(const QByteArray& text)
{
    if (text.size() != challengeLength) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// The role is part of the message, so the two sides' answers to the same pair of challenges differ
// and one cannot be returned as the other. The challenges are hex, so the line breaks separate the
// parts without ambiguity.
QByteArray answer(const QByteArray& token, const char* role, const QByteArray& first, const QByteArray& second)
{
    const QByteArray message = QByteArray(role) + '\n' + first + '\n' + second;
    return QMessageAuthenticationCode::hash(message, token, QCryptographicHash::Sha256).toHex();
}

bool sameSecret(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    // Differences are gathered over the full length instead of stopping at the first, so the time
    // taken does not tell how many leading bytes were right.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

std::optional<int> parsePort(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    int port = 0;
    const char* end = bytes.constData() + bytes.size();
    // The whole text has to be digits: from_chars stops at the blank in "8080 ", ptr then falls
    // short of end, and the port is refused.
    const auto [ptr, ec] = std::from_chars(bytes.constData(), end, port, 10);
    // Port 0 is what an instance whose server never bound would have.
    if (bytes.isEmpty() || ec != std::errc() || ptr != end || port <= 0 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

} // namespace

IpcServer::IpcServer(QObject* parent)
    : QObject(parent), _maxBytes(defaultMaxBytes), _timeoutMs(defaultTimeoutMs)
{
}

IpcServer::~IpcServer() = default;

QCoro::Task<bool> IpcServer::start()
{
    app.log->info(Logs::main, QStringLiteral("start ipc server"));
    // The token is made once and kept, so entries already written to the file stay valid if start
    // is called again.
    if (_token.isEmpty()) {
        _token = newToken();
    }
    if (!_server) {
        // Asking for port 0 lets the system pick a free one, which is why the port has to be
        // published. When listening fails, _server stays null, getPort gives 0 and a later start
        // tries again.
        auto* server = new QTcpServer(this);
        // Loopback only: nothing outside this machine can hand links over.
        if (server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
            _server = server;
            connect(_server, &QTcpServer::newConnection, this, &IpcServer::acceptConnections);
            app.log->info(Logs::main, QStringLiteral("ipc server listen port ") + QString::number(getPort()));
        } else {
            app.log->error(Logs::main, QStringLiteral("ipc server start fail ") + server->errorString());
            delete server;
        }
    }
    _startDone = true;
    // A login that came before the socket was bound records the real port now.
    const QStringList waiting = std::exchange(_declareWhenBound, {});
    // The list was emptied by the exchange above, so these ids now live in _declared alone, and
    // there once a port exists.
    for (const QString& userId : waiting) {
        writeDeclaration(userId);
    }
    co_return true;
}

int IpcServer::getPort() const
{
    return _server ? _server->serverPort() : 0;
}

// Makes this instance the receiver for one user at a time. Ids are compared without regard to
// case, as the ini sections they become are matched the same way.
bool IpcServer::declare(const QString& userId)
{
    app.log->info(Logs::main, QStringLiteral("ipc server declare ") + userId);
    if (userId.isEmpty()) {
        return false;
    }
    // Another user logged in here: links of the earlier one go elsewhere now.
    const QStringList earlier = _declared + _declareWhenBound;
    for (const QString& other : earlier) {
        if (other.compare(userId, Qt::CaseInsensitive) != 0) {
            withdraw(other);
        }
    }
    // Before start has run there is no port to write, so the id waits. True then means noted, not
    // yet written.
    if (!_startDone) {
        if (!_declareWhenBound.contains(userId, Qt::CaseInsensitive)) {
            _declareWhenBound.append(userId);
        }
        return true;
    }
    return writeDeclaration(userId);
}

void IpcServer::withdraw(const QString& userId)
{
    const auto same = [&userId](const QString& id) { return id.compare(userId, Qt::CaseInsensitive) == 0; };
    _declareWhenBound.removeIf(same);
    if (_declared.removeIf(same) == 0) {
        return;
    }
    Ini ini(app.fileSys->getIpcFile());
    // Another instance may have declared the same user since and replaced the token. The entry is
    // then its own and stays; it is removed here only while it still holds this instance's token.
    if (!ini.load() || ini.getValue(userId, QStringLiteral("token")) != _token) {
        return;
    }
    app.log->info(Logs::main, QStringLiteral("ipc server withdraw ") + userId);
    ini.removeSection(userId);
}

void IpcServer::withdrawAll()
{
    _declareWhenBound.clear();
    // Iterates over a copy, since withdraw takes each id out of _declared.
    const QStringList declared = _declared;
    for (const QString& userId : declared) {
        withdraw(userId);
    }
}

bool IpcServer::writeDeclaration(const QString& userId)
{
    // Without a bound server there is no port to hand links to.
    if (getPort() == 0) {
        app.log->warn(Logs::main, QStringLiteral("ipc server has no port to declare"));
        return false;
    }
    // The token goes first: a sender that reads the new port then also reads
    // the token that belongs to it.
    Ini ini(app.fileSys->getIpcFile());
    // Noted before the writes, so that if the token is written and the port is not, withdraw still
    // knows to take the entry out.
    if (!_declared.contains(userId, Qt::CaseInsensitive)) {
        _declared.append(userId);
    }
    return ini.setValue(userId, QStringLiteral("token"), _token)
           && ini.setValue(userId, QStringLiteral("port"), QString::number(getPort()));
}

void IpcServer::setReceiveLimits(qint64 maxBytes, int timeoutMs)
{
    _maxBytes = maxBytes;
    _timeoutMs = timeoutMs;
}

// Each connection gets an entry in _pending for as long as it is open to a hand-over. Whichever
// ends it first, a limit, an error, a bad challenge or the close, removes the entry, and later
// signals from the same socket find none and do nothing.
void IpcServer::acceptConnections()
{
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        socket->setParent(this);
        _pending.insert(socket, Pending{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            auto it = _pending.find(socket);
            if (it == _pending.end()) {
                return;
            }
            // Once the challenge has been answered, bytes just pile up here until the peer closes;
            // finish takes them apart.
            it->bytes += socket->readAll();
            if (it->bytes.size() > _maxBytes) {
                drop(socket);
                return;
            }
            if (it->senderChallenge.isEmpty()) {
                answerChallenge(socket, *it);
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { finish(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
            // The peer closing is how a hand-over ends; anything else drops it.
            if (error != QAbstractSocket::RemoteHostClosedError) {
                drop(socket);
            }
        });
        // Runs from acceptance and is not restarted by incoming data, so a slow sender is cut off
        // as well. With the socket as context, the timer goes away when the socket does.
        QTimer::singleShot(_timeoutMs, socket, [this, socket] { drop(socket); });
    }
}

void IpcServer::answerChallenge(QTcpSocket* socket, Pending& pending)
{
    const qsizetype newline = pending.bytes.indexOf('\n');
    // Up to 64 bytes without a line break may still grow into a challenge, so wait for more. At 65
    // bytes the break is overdue and the connection is refused below.
    if (newline < 0 && pending.bytes.size() <= challengeLength) {
        return;
    }
    const QByteArray challenge = pending.bytes.left(newline);
    if (newline < 0 || !isChallenge(challenge)) {
        app.log->warn(Logs::main, QStringLiteral("ipc server ignore connection without token"));
        // This destroys the entry that pending refers to, so the reference must not be used after
        // this line.
        _pending.remove(socket);
        socket->abort();
        socket->deleteLater();
        return;
    }
    pending.senderChallenge = challenge;
    pending.ownChallenge = Ipc::newChallenge();
    // Cuts off the challenge line alone; whatever followed it in the same read already belongs to
    // the sender's answer.
    pending.bytes.remove(0, newline + 1);
    socket->write(pending.ownChallenge + ' '
                  + Ipc::receiverAnswer(_token.toLatin1(), pending.senderChallenge, pending.ownChallenge) + '\n');
}

void IpcServer::drop(QTcpSocket* socket)
{
    // Has to come before abort, which can emit disconnected at once and so call finish; with the
    // entry gone, finish leaves the partial text alone.
    if (_pending.remove(socket) == 0) {
        return;
    }
    app.log->warn(Logs::main, QStringLiteral("ipc server drop connection"));
    socket->abort();
    socket->deleteLater();
}

void IpcServer::finish(QTcpSocket* socket)
{
    auto it = _pending.find(socket);
    if (it == _pending.end()) {
        return;
    }
    // Moved out before the erase, which invalidates the iterator, and taken off the table so that
    // drop can no longer act on this socket.
    Pending pending = std::move(*it);
    _pending.erase(it);
    socket->deleteLater();
    // Bytes may have arrived with the close and not been read yet, so the rest is fetched here and
    // the size limit applied once more.
    QByteArray bytes = std::move(pending.bytes) + socket->readAll();
    if (bytes.size() > _maxBytes) {
        app.log->warn(Logs::main, QStringLiteral("ipc server drop connection"));
        return;
    }

    // A sender that closed before it had this side's challenge cannot have
    // answered it.
    const qsizetype newline = bytes.indexOf('\n');
    if (pending.senderChallenge.isEmpty() || newline < 0
        || !sameSecret(bytes.left(newline),
                       Ipc::senderAnswer(_token.toLatin1(), pending.senderChallenge, pending.ownChallenge))) {
        app.log->warn(Logs::main, QStringLiteral("ipc server ignore connection without token"));
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Decoded in one go from the complete bytes, so a character split between two reads is no
    // error.
    const QString text = decoder.decode(bytes.mid(newline + 1));
    if (decoder.hasError()) {
        app.log->warn(Logs::main, QStringLiteral("ipc server ignore malformed text"));
        return;
    }
    // Nothing waits for the result. onReceive takes the text by value, so it keeps its own copy
    // after this function returns.
    detach(onReceive(text));
}

void IpcServer::setLaunchInfo(std::shared_ptr<LaunchInfo> info)
{
    launchInfo = std::move(info);
    emit changed();
}

QCoro::Task<> IpcServer::onReceive(QString text)
{
    app.log->info(Logs::main, QStringLiteral("ipc server recv ") + LaunchInfoParser::masked(text));
    const std::shared_ptr<LaunchInfo> info = LaunchInfoParser::parserUrl(text);
    if (!info) {
        co_return;
    }
    const QString loggedIn = app.loginStatus->userId;
    // With nobody logged in, a link for any user is taken here. With someone logged in, a link for
    // a different id goes to a new instance and leaves launchInfo as it was.
    if (!loggedIn.isEmpty() && info->userId != loggedIn) {
        app.log->info(Logs::main, QStringLiteral("user id different, start new app"));
        const QStringList args{text};
        auto start = Launcher::startNewApp(args, getPort());
        co_await std::move(start);
        co_return;
    }
    // This object may be destroyed while the coroutine is suspended below; the QPointer turns null
    // then, and no member is touched afterwards.
    QPointer<IpcServer> self(this);
    co_await app.mainChannel->foregroundWindow();
    if (!self) {
        co_return;
    }
    app.log->info(Logs::main, QStringLiteral("user id same"));
    setLaunchInfo(info);
}

// The deadline starts at construction, so connect and sendData draw on the same time: 1500 ms
// spent connecting out of 2000 leave 500 for the rest.
IpcClient::IpcClient(int giveUpMs) : _deadline(giveUpMs) {}

IpcClient::~IpcClient() = default;

QCoro::Task<bool> IpcClient::connect(int port, QString token)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
    // Waited in short slices: a refused connection ends the wait at once
    // instead of at the deadline.
    bool connected = socket->state() == QAbstractSocket::ConnectedState;
    auto waiter = qCoro(socket.get());
    while (!connected && socket->state() != QAbstractSocket::UnconnectedState && !_deadline.hasExpired()) {
        // The remaining time, held between 1 and 20 ms: 300 left gives 20, 7 left gives 7. The
        // lower bound keeps a deadline that runs out after the loop's check from giving a zero
        // wait.
        const qint64 slice = std::clamp<qint64>(_deadline.remainingTime(), 1, 20);
        auto wait = waiter.waitForConnected(std::chrono::milliseconds(slice));
        connected = co_await std::move(wait);
    }
    if (!connected) {
        const QString error = socket->state() == QAbstractSocket::UnconnectedState
                                  ? socket->errorString()
                                  : QStringLiteral("no answer in time");
        socket->abort();
        app.log->info(Logs::main, QStringLiteral("Unable to connect ipc server, ") + error);
        co_return false;
    }
    // The socket and token become members first because checkPeer works on them. If the check
    // fails the socket is reset, and sendData then returns false at once.
    _socket = std::move(socket);
    _token = token.toLatin1();
    auto checking = checkPeer();
    if (!co_await std::move(checking)) {
        _socket->abort();
        _socket.reset();
        co_return false;
    }
    co_return true;
}

// Makes the listener prove that it holds the token before any link is sent, as the recorded port
// may by now belong to another program.
QCoro::Task<bool> IpcClient::checkPeer()
{
    _ownChallenge = Ipc::newChallenge();
    _socket->write(_ownChallenge + '\n');
    auto waiter = qCoro(_socket.get());
    // Ends on a full line, on 130 bytes without one, on a closed connection or at the deadline.
    // The test below the loop tells the first case from the others.
    while (!_socket->canReadLine() && _socket->bytesAvailable() < maxAnswerLine
           && _socket->state() == QAbstractSocket::ConnectedState && !_deadline.hasExpired()) {
        const qint64 slice = std::clamp<qint64>(_deadline.remainingTime(), 1, 20);
        auto wait = waiter.waitForReadyRead(std::chrono::milliseconds(slice));
        co_await std::move(wait);
    }
    if (!_socket->canReadLine()) {
        app.log->info(Logs::main, QStringLiteral("Unable to connect ipc server, no answer to the challenge"));
        co_return false;
    }
    const QByteArray line = _socket->readLine(maxAnswerLine + 1).trimmed();
    const qsizetype blank = line.indexOf(' ');
    const QByteArray peerChallenge = line.left(blank);
    // The peer's challenge is checked for its form before it goes into the HMAC; then the second
    // half of the line must equal the answer computed here from the same token.
    if (blank < 0 || !isChallenge(peerChallenge)
        || !sameSecret(line.mid(blank + 1), Ipc::receiverAnswer(_token, _ownChallenge, peerChallenge))) {
        // Whatever listens there does not hold the token: it gets no link.
        app.log->warn(Logs::main, QStringLiteral("Unable to connect ipc server, wrong answer to the challenge"));
        co_return false;
    }
    // Kept for sendData, whose answer has to cover this challenge.
    _peerChallenge = peerChallenge;
    co_return true;
}

// Needs a connect that returned true. It sends this side's proof and the text in one write, then
// waits for the connection to close within what is left of the deadline.
QCoro::Task<bool> IpcClient::sendData(QString text)
{
    if (!_socket) {
        co_return false;
    }
    const QByteArray bytes = Ipc::senderAnswer(_token, _ownChallenge, _peerChallenge) + '\n' + text.toUtf8();
    if (_socket->write(bytes) != bytes.size()) {
        _socket->abort();
        co_return false;
    }
    // Closing after the last byte is what tells the peer the text is whole.
    _socket->disconnectFromHost();
    // The socket may already be closed at this point, and waiting for a disconnect that has
    // happened would end in failure.
    if (_socket->state() != QAbstractSocket::UnconnectedState) {
        const qint64 left = _deadline.remainingTime();
        bool closed = false;
        if (left > 0) {
            auto waiter = qCoro(_socket.get());
            auto wait = waiter.waitForDisconnected(std::chrono::milliseconds(left));
            closed = co_await std::move(wait);
        }
        if (!closed) {
            _socket->abort();
            co_return false;
        }
    }
    // UnknownSocketError is the value a socket holds while no error has occurred. Any error other
    // than that or the peer's close means the text may not have arrived whole.
    co_return _socket->error() == QAbstractSocket::UnknownSocketError
        || _socket->error() == QAbstractSocket::RemoteHostClosedError;
}

std::optional<QString> Ipc::findServer(const QString& userId)
{
    IniReader reader(app.fileSys->getIpcFile());
    if (!reader.load()) {
        return std::nullopt;
    }
    // Returned as the text stands in the file; sendData checks that it is a usable port.
    return reader.getValue(userId, QStringLiteral("port"));
}

QString Ipc::findToken(const QString& userId)
{
    IniReader reader(app.fileSys->getIpcFile());
    if (!reader.load()) {
        return {};
    }
    // No entry gives an empty token, which sendData treats as no instance.
    return reader.getValue(userId, QStringLiteral("token")).value_or(QString());
}

// True means the bytes went out and the connection closed in order; the receiver sends no verdict
// on the text. The arguments are taken by value, so they outlast the caller's own across each
// wait.
QCoro::Task<bool> Ipc::sendData(QString portText, QString text, QString token)
{
    const std::optional<int> port = parsePort(portText);
    // Without a token the peer would ignore the link while this side took it
    // as delivered; such an entry counts as no instance at all.
    if (!port || token.isEmpty()) {
        app.log->info(Logs::main, QStringLiteral("conn ipc server fail"));
        co_return false;
    }
    IpcClient client(g_giveUpMs);
    auto connecting = client.connect(*port, token);
    if (!co_await std::move(connecting)) {
        app.log->info(Logs::main, QStringLiteral("conn ipc server fail"));
        co_return false;
    }
    auto send = client.sendData(text);
    if (co_await std::move(send)) {
        app.log->info(Logs::main, QStringLiteral("send to ipc server succ"));
        co_return true;
    }
    app.log->error(Logs::main, QStringLiteral("send to ipc server fail"));
    co_return false;
}

QByteArray Ipc::newChallenge()
{
    return randomHex();
}

// Each side puts the other's challenge first: sender then receiver here, the reverse in
// senderAnswer. Both programs must build the message in exactly this order, or the comparison
// fails.
QByteArray Ipc::receiverAnswer(const QByteArray& token, const QByteArray& senderChallenge,
                               const QByteArray& receiverChallenge)
{
    return answer(token, "receiver", senderChallenge, receiverChallenge);
}

QByteArray Ipc::senderAnswer(const QByteArray& token, const QByteArray& senderChallenge,
                             const QByteArray& receiverChallenge)
{
    return answer(token, "sender", receiverChallenge, senderChallenge);
}

int Ipc::giveUpMs()
{
    return g_giveUpMs;
}

// Applies to calls of sendData that start later; a client already built keeps the deadline it was
// given.
void Ipc::setGiveUpMs(int ms)
{
    g_giveUpMs = ms;
}
