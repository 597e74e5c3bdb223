/*
 * Runs a Python server as a child process and talks to it in lines of JSON over its standard input
 * and output. start() makes a certificate, launches the script and reads the ports from its first
 * line; the addresses and the commands depend on it having succeeded. The scripting calls all go
 * through command(), which writes one line and reads one line back, so requests and answers stay
 * paired by order alone. The destructor closes the input and kills the process if it does not end
 * soon.
 */
#include "support/fake_server.h"

#include "support/test_support.h"

#include <QJsonDocument>

namespace testing_support {

namespace {

// Waits in steps of 100 ms so that the end of the process or the time limit is noticed. Both give
// an empty array, which callers parse into an empty JSON object.
QByteArray readLine(QProcess& process, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!process.canReadLine()) {
        if (process.state() == QProcess::NotRunning || timer.elapsed() > timeoutMs) {
            return {};
        }
        process.waitForReadyRead(100);
    }
    return process.readLine();
}

} // namespace

FakeServer::FakeServer() = default;

FakeServer::~FakeServer()
{
    // Closing the input asks the server to end. It gets two seconds before it is killed.
    if (_process && _process->state() != QProcess::NotRunning) {
        _process->closeWriteChannel();
        if (!_process->waitForFinished(2000)) {
            _process->kill();
            _process->waitForFinished(2000);
        }
    }
}

QString FakeServer::makeCertificate(const QString& dir, const QString& name)
{
    QProcess openssl;
    // The address is also given as subjectAltName, since clients that connect to an IP address
    // look for it there and not in the common name.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1", "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".crt"});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        return QStringLiteral("openssl req failed: ") + QString::fromUtf8(openssl.readAllStandardError());
    }
    return {};
}

QString FakeServer::start()
{
    const QString made = makeCertificate(_dir.path(), QStringLiteral("server"));
    if (!made.isEmpty()) {
        return made;
    }
    _process = std::make_unique<QProcess>();
    // Errors of the server go straight to the test's own error output, so standard output carries
    // nothing but answers.
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process->start(QStringLiteral("python3"),
                    {sourceDir() + QStringLiteral("/tests/fixtures/fakeserver/fakeserver.py"), "--cert",
                     _dir.filePath("server.crt"), "--key", _dir.filePath("server.key")});
    const QByteArray line = readLine(*_process, 60000);
    const QJsonObject ports = QJsonDocument::fromJson(line).object();
    httpPort = ports.value(QLatin1String("http")).toInt();
    httpsPort = ports.value(QLatin1String("https")).toInt();
    stallPort = ports.value(QLatin1String("stall")).toInt();
    https6Port = ports.value(QLatin1String("https6")).toInt();
    // https6Port is left out, because it is 0 on a machine without IPv6 loopback. A line that is
    // no JSON makes the ports 0 and ends here too.
    if (httpPort == 0 || httpsPort == 0 || stallPort == 0) {
        return QStringLiteral("fake server did not start: ") + QString::fromUtf8(line);
    }
    return {};
}

QString FakeServer::httpBase() const { return QStringLiteral("http://127.0.0.1:%1").arg(httpPort); }
QString FakeServer::httpsBase() const { return QStringLiteral("https://127.0.0.1:%1").arg(httpsPort); }
QString FakeServer::https6Base() const { return QStringLiteral("https://[::1]:%1").arg(https6Port); }
QString FakeServer::stallBase(const char* scheme) const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(stallPort);
}
QString FakeServer::compatBase() const { return httpBase() + QStringLiteral("/compat"); }

QJsonObject FakeServer::command(const QJsonObject& command)
{
    // Compact JSON contains no line break, so the added '\n' marks the end of the command.
    _process->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    _process->waitForBytesWritten(5000);
    return QJsonDocument::fromJson(readLine(*_process, 30000)).object();
}

void FakeServer::set(const QString& key, const QJsonValue& value)
{
    command({{"cmd", "set"}, {"state", QJsonObject{{key, value}}}});
}

void FakeServer::override(const QJsonObject& item)
{
    QJsonObject cmd = item;
    cmd.insert(QStringLiteral("cmd"), QStringLiteral("override"));
    command(cmd);
}

QJsonArray FakeServer::log()
{
    return command({{"cmd", "log"}}).value(QLatin1String("log")).toArray();
}

QJsonArray FakeServer::requests(const QString& pathPart)
{
    QJsonArray out;
    for (const QJsonValue& entry : log()) {
        if (entry.toObject().value(QLatin1String("path")).toString().contains(pathPart)) {
            out.append(entry);
        }
    }
    return out;
}

void FakeServer::reset()
{
    command({{"cmd", "reset"}});
}

QString FakeServer::rotateCertificate()
{
    // A new name each time, rotated1, then rotated2, so the files of the certificate in use are
    // not overwritten.
    const QString name = QStringLiteral("rotated%1").arg(++_certificates);
    const QString made = makeCertificate(_dir.path(), name);
    if (!made.isEmpty()) {
        return made;
    }
    const QJsonObject answer =
        command({{"cmd", "cert"}, {"cert", _dir.filePath(name + ".crt")}, {"key", _dir.filePath(name + ".key")}});
    return answer.value(QLatin1String("ok")).toBool() ? QString() : answer.value(QLatin1String("error")).toString();
}

} // namespace testing_support
