#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testing_support {

// The fake management server (tests/fixtures/fakeserver) as a child process
// on loopback: plain HTTP, HTTPS with a self-signed certificate made by the
// openssl command for this run, and a port that accepts and never answers.
// Scripted through its command channel; see the fixture's README.
class FakeServer {
public:
    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // Empty on success, else what went wrong.
    QString start();

    QString httpBase() const;  // http://127.0.0.1:port
    QString httpsBase() const; // https://127.0.0.1:port
    QString https6Base() const; // https://[::1]:port; https6Port is 0 without an IPv6 loopback
    QString stallBase(const char* scheme) const;
    QString compatBase() const; // the maker's compatibility site

    // One command and its answer (an object with "ok").
    QJsonObject command(const QJsonObject& command);
    void set(const QString& key, const QJsonValue& value);
    // A scripted reply for requests whose path matches the regular expression.
    void override(const QJsonObject& item);
    QJsonArray log();
    // The requests whose path contains the text.
    QJsonArray requests(const QString& pathPart);
    void reset();
    // Makes a new self-signed certificate and serves it from now on.
    QString rotateCertificate();

    // A self-signed certificate for 127.0.0.1 in dir as name.crt / name.key.
    static QString makeCertificate(const QString& dir, const QString& name);

    int httpPort = 0;
    int httpsPort = 0;
    int stallPort = 0;
    int https6Port = 0;

private:
    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _process;
    int _certificates = 0;
};

} // namespace testing_support
