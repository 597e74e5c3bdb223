/*
 * Puts the application's web client into a logged-in state without running a login: the fake
 * server issues the token and the public key, and the fixture writes them into the client and sets
 * the login status by hand. The base set-up has to run first, since the later steps talk to its
 * server. After a test has made its calls, the static helpers turn the server's record of requests
 * into lines, JSON bodies and header values to compare.
 */
#pragma once

// A logged-in server client against the fake server, for the suites of the
// server-data calls and their managers.

#include "mgr/conndb_env.h"
#include "net/login_status.h"
#include "net/net_test_env.h"
#include "net/web_client.h"
#include "net/fake_server_suite.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace server_data_test {

using testing_support::FakeServer;
using testing_support::runSync;

// Two tenants: T1 with domains D1 and D2, T2 with D3.
inline QJsonArray twoTenants()
{
    // A tenant is identified by "ID" but a domain by "guid". No domain is listed under two
    // tenants, so D3 alone points to T2.
    return QJsonArray{
        QJsonObject{{"ID", "T1"}, {"name", "Tenant One"},
                    {"domains", QJsonArray{QJsonObject{{"guid", "D1"}, {"name", "Core"}},
                                           QJsonObject{{"guid", "D2"}, {"name", "Edge"}}}}},
        QJsonObject{{"ID", "T2"}, {"name", "Tenant Two"},
                    {"domains", QJsonArray{QJsonObject{{"guid", "D3"}, {"name", "Lab"}}}}},
    };
}

class ServerDataTest : public testing_support::FakeServerSuite {
protected:
    void SetUp() override
    {
        FakeServerSuite::SetUp();
        server->set(QStringLiteral("tenants"), twoTenants());
        app.web->setApiServerUrl(server->httpBase() + QStringLiteral("/api/"));
        // The token is issued for the same user id that the login status gets below, so client and
        // server agree on who is logged in.
        app.web->accessToken =
            server->command({{"cmd", "token"}, {"userId", "alice-id"}, {"userName", "alice"}})["token"].toString();
        const QJsonObject key = server->command({{"cmd", "key"}});
        app.web->publicKeyModulus = key["modulus"].toString();
        app.web->publicKeyExponent = key["exponent"].toString();
        app.web->setTenantDomain(QString(), QString());
        app.loginStatus->isLogin = true;
        app.loginStatus->userId = QStringLiteral("alice-id");
    }

    // The requests whose path contains the text, as "METHOD path" lines.
    static QStringList requestLines(const QString& pathPart = QStringLiteral("/api/"))
    {
        QStringList lines;
        for (const QJsonValue& entry : server->requests(pathPart)) {
            const QJsonObject request = entry.toObject();
            lines.append(request["method"].toString() + QLatin1Char(' ') + request["path"].toString());
        }
        return lines;
    }
    // The request's body as JSON.
    static QJsonObject bodyOf(const QJsonValue& entry)
    {
        // A body that is not a JSON object, an array included, comes back as an empty object.
        return QJsonDocument::fromJson(entry.toObject()["body"].toString().toUtf8()).object();
    }
    static QString header(const QJsonValue& entry, const char* name)
    {
        // The lookup is case-sensitive, so the name must be spelled as the server recorded it; a
        // missing header gives an empty text.
        return entry.toObject()["headers"].toObject()[QLatin1String(name)].toString();
    }

};

} // namespace server_data_test
