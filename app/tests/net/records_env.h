#pragma once

// Shared by the suites of the record endpoints: a client logged in to the
// fake server over loopback, and readers of what the server saw.

#include "mgr/conndb_env.h"
#include "net/http_client.h"
#include "net/net_test_env.h"
#include "net/web_client.h"
#include "net/fake_server_suite.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace records_test {

// Runs a throwing call; the WebExeption, if one came.
template<typename T>
std::optional<WebExeption> failureOf(QCoro::Task<T> task, T* out = nullptr)
{
    try {
        T rsp = testing_support::runSync(std::move(task));
        if (out) {
            *out = std::move(rsp);
        }
        return std::nullopt;
    } catch (const WebExeption& e) {
        return e;
    }
}

class RecordsTest : public testing_support::FakeServerSuite {
protected:
    void SetUp() override
    {
        FakeServerSuite::SetUp();
        web = std::make_unique<WebClient>();
        web->setApiServerUrl(server->httpBase() + QStringLiteral("/api/"));
        web->initOption();
        const QJsonObject answer =
            server->command({{"cmd", "token"}, {"userId", "u-1"}, {"userName", "alice"}});
        web->accessToken = answer.value("token").toString();
        web->setTenantDomain(QStringLiteral("tenant-1"), QStringLiteral("domain-1"));
        conndb_test::logCapture().take();
    }

    // The last request whose path contains the text.
    static QJsonObject lastRequest(const QString& pathPart)
    {
        const QJsonArray found = server->requests(pathPart);
        return found.isEmpty() ? QJsonObject() : found.last().toObject();
    }
    static QJsonValue lastBody(const QString& pathPart)
    {
        const QByteArray text = lastRequest(pathPart).value("body").toString().toUtf8();
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    static QJsonObject serverState()
    {
        return server->command({{"cmd", "state"}}).value("state").toObject();
    }
    // The web-channel lines logged since the last call.
    static QStringList logLines() { return conndb_test::logCapture().take(); }
    static bool logged(const QStringList& lines, const QString& text)
    {
        for (const QString& line : lines) {
            if (line.contains(text)) {
                return true;
            }
        }
        return false;
    }
    // A scripted "data" answer for requests whose path ends with the text.
    static void answerData(const QString& pathEnd, const QJsonValue& data, int times = 1)
    {
        server->override({{"path", ".*" + pathEnd},
                          {"times", times},
                          {"body", QJsonObject{{"operationResult", QJsonObject{{"ResultCode", 0}, {"ResultDesc", ""}}},
                                               {"data", data}}}});
    }
    static void answerRaw(const QString& pathEnd, const QString& raw, int times = 1)
    {
        server->override({{"path", ".*" + pathEnd}, {"times", times}, {"raw", raw}});
    }
    static void answerError(const QString& pathEnd, const QString& desc, int times = 1)
    {
        server->override({{"path", ".*" + pathEnd},
                          {"times", times},
                          {"body", QJsonObject{{"operationResult",
                                                QJsonObject{{"ResultCode", 42}, {"ResultDesc", desc}}}}}});
    }

    std::unique_ptr<WebClient> web;
};

} // namespace records_test
