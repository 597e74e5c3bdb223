// The server client's transport and reply model: reply bodies turned into
// error texts, URL joining, the web-log line with its masking, time-outs, and
// TLS failures, against the fake server on loopback.

#include "autologin/login_script.h"
#include "mgr/conndb_env.h"
#include "model/json_read.h"
#include "model/shared_device_setting.h"
#include "net/net_test_env.h"
#include "net/http_client.h"
#include "net/web_call.h"
#include "net/web_client.h"
#include "net/fake_server_suite.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using testing_support::FakeServer;
using testing_support::runSync;

namespace {

// Builds a reply without any network. A body that does not parse keeps its bytes but leaves isJson
// and data at their defaults, and an array body is stored as an array.
std::shared_ptr<const HttpReply> jsonReply(const QByteArray& body, int status = 200)
{
    auto reply = std::make_shared<HttpReply>();
    reply->status = status;
    reply->bytes = body;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError) {
        reply->isJson = true;
        reply->data = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    }
    return reply;
}

TEST(WebReplyModelTest, ReplyBodiesBecomeErrorTexts)
{
    conndb_test::setUpApp();
    // Code 0 succeeds unless data is required and missing. Another code, or none, fails with the
    // description, or with "Unknown error." when that is empty. Two long codes have fixed texts
    // that replace the server's "x". When operationResult is missing or holds a wrong type, the
    // whole body becomes the error text, written with sorted keys: the mistyped row sends
    // operationResult first and expects data first.
    const struct {
        const char* name;
        QByteArray body;
        bool dataRequired;
        std::optional<QString> error;
        // The codes need 64 bits: 100000111100075 does not fit into an int. No value means that no
        // usable code was read, which differs from code 0. In the last row the code 3 is kept
        // although the description beside it is unusable.
        std::optional<qint64> code;
    } rows[] = {
        {"success with data", R"({"operationResult":{"ResultCode":0,"ResultDesc":""},"data":1})", true, std::nullopt, 0},
        {"no data where required", R"({"operationResult":{"ResultCode":0,"ResultDesc":""}})", true,
         QStringLiteral("No data."), 0},
        {"no data where not required", R"({"operationResult":{"ResultCode":0,"ResultDesc":""}})", false,
         std::nullopt, 0},
        {"code with description", R"({"operationResult":{"ResultCode":7,"ResultDesc":"Denied."}})", true,
         QStringLiteral("Denied."), 7},
        {"code 5 with empty description", R"({"operationResult":{"ResultCode":5,"ResultDesc":""}})", false,
         QStringLiteral("Unknown error."), 5},
        {"missing code with empty description", R"({"operationResult":{"ResultDesc":""},"data":1})", true,
         QStringLiteral("Unknown error."), std::nullopt},
        {"modify password", R"({"operationResult":{"ResultCode":100000111100075,"ResultDesc":"x"}})", true,
         QStringLiteral("Please modify your password in Kelvane first."), 100000111100075},
        {"more information", R"({"operationResult":{"ResultCode":100000110101011,"ResultDesc":"x"},"data":{}})",
         true, QStringLiteral("More information is required for logging in to Tessaro."), 100000110101011},
        {"no operationResult", R"({"data":{"a":1}})", true, QStringLiteral(R"({"data":{"a":1}})"), std::nullopt},
        {"mistyped code", R"({"operationResult":{"ResultCode":"0","ResultDesc":""},"data":1})", true,
         QStringLiteral(R"({"data":1,"operationResult":{"ResultCode":"0","ResultDesc":""}})"), std::nullopt},
        {"description not a text", R"({"operationResult":{"ResultCode":3,"ResultDesc":5}})", true,
         QStringLiteral(R"({"operationResult":{"ResultCode":3,"ResultDesc":5}})"), 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WebRsp rsp;
        const bool failed = WebClient::handleResponseError(jsonReply(row.body), rsp, row.dataRequired);
        // The returned flag and the error text must agree, so a caller may test either one.
        EXPECT_EQ(failed, row.error.has_value());
        EXPECT_EQ(rsp.error, row.error);
        EXPECT_EQ(rsp.resultCode, row.code);
        // The reply stays attached to the result after a failure as well as after a success.
        EXPECT_TRUE(rsp.response);
    }
}

TEST(WebReplyModelTest, PlainTextSuccessIsUnknownError)
{
    conndb_test::setUpApp();
    auto reply = std::make_shared<HttpReply>();
    reply->status = 200;
    // isJson is not set here, as for a body that is not JSON. Status 200 does not make that a
    // success, and the text "hello" is not passed on as the error.
    reply->bytes = "hello";
    WebRsp rsp;
    EXPECT_TRUE(WebClient::handleResponseError(reply, rsp));
    EXPECT_EQ(rsp.error, QStringLiteral("Unknown error."));
}

TEST(WebReplyModelTest, TransportFailuresBecomeErrorTexts)
{
    conndb_test::setUpApp();
    const struct {
        const char* name;
        int status;
        QString error;
    } rows[] = {
        {"401", 401, QStringLiteral("Your Tessaro connection has been disconnected. Please log in again.")},
        {"500", 500, QStringLiteral("Http status error [500]")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The reply body carries a description of its own, "x", which must not reach the error
        // text. For 500 the failure's message is passed on as it is, while 401 gets a fixed text
        // that asks for a new login.
        HttpFailure failure(QStringLiteral("Http status error [%1]").arg(row.status),
                            jsonReply(R"({"operationResult":{"ResultCode":1,"ResultDesc":"x"}})", row.status));
        WebRsp rsp;
        WebClient::onTransportError(rsp, failure);
        EXPECT_EQ(rsp.error, row.error);
        EXPECT_EQ(rsp.httpStatus, row.status);
    }
    // This failure has no reply, so there is no status to copy and httpStatus stays unset. With
    // socketTimeout set, the fixed text about the Web Server takes the place of the message.
    HttpFailure timedOut(QStringLiteral("Socket operation timed out"));
    timedOut.socketTimeout = true;
    WebRsp rsp;
    WebClient::onTransportError(rsp, timedOut);
    EXPECT_EQ(rsp.error, QStringLiteral("Connection to Web Server timed out."));
    EXPECT_FALSE(rsp.httpStatus);
}

TEST(WebReplyModelTest, CheckAndThrowOnlyForAnErrorText)
{
    conndb_test::setUpApp();
    StringWebRsp ok;
    // The error is set here but holds an empty text. That counts as no error, so having a value is
    // not enough to throw.
    ok.error = QString();
    EXPECT_NO_THROW(WebClient::checkResponseErrorAndThrow(ok, QStringLiteral("Failed.")));
    StringWebRsp bad;
    bad.error = QStringLiteral("Denied.");
    try {
        WebClient::checkResponseErrorAndThrow(bad, QStringLiteral("Failed to load SSH Private Key."));
        FAIL() << "no exception";
    } catch (const WebExeption& e) {
        // The two texts must not be swapped: error is what the response said, description is what
        // the caller was trying to do.
        EXPECT_EQ(e.error, QStringLiteral("Denied."));
        EXPECT_EQ(e.description, QStringLiteral("Failed to load SSH Private Key."));
        // The exception holds the response under its own type, so a handler can still get at the
        // StringWebRsp and not just its base part.
        ASSERT_TRUE(std::dynamic_pointer_cast<StringWebRsp>(e.rsp));
    }
}

TEST(WebUrlTest, PathsJoinTheBase)
{
    const struct {
        const char* base;
        const char* path;
        const char* url;
    } rows[] = {
        {"https://h:8443/api/", "/admin/getPublicKey", "https://h:8443/api/admin/getPublicKey"},
        {"https://h:8443/api/", "admin/getPublicKey", "https://h:8443/api/admin/getPublicKey"},
        {"https://h/api", "admin/x", "https://h/apiadmin/x"},
        {"https://h/api/", "/a//b", "https://h/api/a/b"},
        {"https://h/api/", "https://other:1/x", "https://other:1/x"},
        {"https://h/api/", "http://other/y", "http://other/y"},
        {"https://h/a/b/", "../c/./d", "https://h/a/c/d"},
        {"https://h/api/", "x?next=http://z//w", "https://h/api/x?next=http://z//w"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(HttpClient::resolve(QLatin1String(row.base), QLatin1String(row.path)).toString(),
                  QLatin1String(row.url));
    }
}

TEST(WebLogTextTest, KeysAndSecretsAreMasked)
{
    // Both key values are masked, not just the first, and the parameter between them stays
    // readable.
    EXPECT_EQ(WebClient::maskPath(QStringLiteral("jump/list?key=0a1b2c&x=1&key=ffee")),
              QStringLiteral("jump/list?key=...&x=1&key=..."));
    // This body is shorter than the 128 characters after which a text is cut, so the secrets can
    // only be gone because they were masked. The name "bob" must survive, which shows that the
    // body was not dropped as a whole.
    const QString body = WebClient::overview(QStringLiteral(
        R"({"data":{"accessToken":"x.abc.y","ticket":"T1","userPassword":"p\"w","name":"bob"}})"));
    EXPECT_FALSE(body.contains(QLatin1String("x.abc.y")));
    EXPECT_FALSE(body.contains(QLatin1String("T1")));
    // The password contains a quote, so the check looks for it in its escaped form, as it stands
    // in the JSON text.
    EXPECT_FALSE(body.contains(QLatin1String("p\\\"w")));
    EXPECT_TRUE(body.contains(QLatin1String("bob")));
    // A text of 200 characters keeps its first 128 and gets three dots, which makes 131 in the
    // result.
    EXPECT_EQ(WebClient::overview(QString(200, QLatin1Char('a'))), QString(128, QLatin1Char('a')) + "...");
}

// Lets a test start a request and go on while it is under way. A QCoro task begins to run when it
// is called, so nobody has to await this one. The flag is set after the result is stored, so
// whoever sees it may read the result. Both pointers must outlive the task, and if the awaited
// call throws, the flag stays false.
template <typename T>
QCoro::Task<> awaitInto(QCoro::Task<T> task, T* out, bool* done)
{
    *out = co_await std::move(task);
    *done = true;
}

// Requests through the real transport against the fake server.
class WebTransportTest : public testing_support::FakeServerSuite {
protected:
    // The tests get a client of their own with no access token set; asking for the public key
    // works without one.
    void SetUp() override
    {
        FakeServerSuite::SetUp();
        web = std::make_unique<WebClient>();
        web->setApiServerUrl(server->httpBase() + QStringLiteral("/api/"));
        web->initOption();
    }

    std::unique_ptr<WebClient> web;
};

TEST_F(WebTransportTest, WebLogLineNamesMethodPathStatusAndDuration)
{
    auto call = web->getPublicKey();
    RspGetPublicKey rsp = runSync(std::move(call));
    ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    // The file name is appended without a separator, so the directory has to end with one.
    const QString log = QString::fromUtf8(testing_support::readFile(app.fileSys->getUserDataDir() + "log/web.log"));
    // The logged path is relative to the API base, without host or "/api". The duration differs
    // from run to run, so the pattern accepts any number of digits.
    const QRegularExpression line(QStringLiteral(R"(Post /admin/getPublicKey, 200 - OK in \d+ ms)"));
    EXPECT_TRUE(line.match(log).hasMatch()) << log.right(500).toStdString();
}

TEST_F(WebTransportTest, StatusFailuresKeepStatusAndText)
{
    // These are the same texts as in the test of onTransportError, but here the status travels
    // over a real connection. getPublicKey does not throw on such a failure; it puts the text and
    // the status into its response. The body "oops" does not appear in the error.
    const struct {
        const char* name;
        int status;
        QString error;
    } rows[] = {
        {"500", 500, QStringLiteral("Http status error [500]")},
        {"401", 401, QStringLiteral("Your Tessaro connection has been disconnected. Please log in again.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server->override({{"path", ".*/getPublicKey"}, {"status", row.status}, {"raw", "oops"},
                          {"contentType", "text/plain"}, {"times", 1}});
        auto call = web->getPublicKey();
        RspGetPublicKey rsp = runSync(std::move(call));
        EXPECT_EQ(rsp.error, row.error);
        EXPECT_EQ(rsp.httpStatus, row.status);
    }
}

TEST_F(WebTransportTest, UnknownPathIsRefusedByTheServer)
{
    // A plain get has no response object to fill, so the failure reaches the caller as an
    // HttpFailure. It still carries the server's reply, from which the status can be read.
    auto call = web->get(QStringLiteral("no/such/thing"));
    try {
        runSync(std::move(call));
        FAIL() << "no failure";
    } catch (const HttpFailure& failure) {
        ASSERT_TRUE(failure.reply);
        EXPECT_EQ(failure.reply->status, 404);
        EXPECT_EQ(failure.message, QStringLiteral("Http status error [404]"));
    }
}

TEST_F(WebTransportTest, BadBodiesGiveClearErrors)
{
    // The rows fail at different stages: the first body is not JSON, the second is valid JSON with
    // code 0 but has numbers where two texts are expected, the third breaks off in the middle of
    // an object, and the last is cut short by the server.
    const struct {
        const char* name;
        QJsonObject override;
        const char* errorPart;
    } rows[] = {
        {"plain text 2xx", {{"raw", "hello"}, {"contentType", "text/plain"}}, "Unknown error."},
        {"mistyped member",
         {{"body", QJsonObject{{"operationResult", QJsonObject{{"ResultCode", 0}, {"ResultDesc", ""}}},
                               {"data", QJsonArray{1, 2}}}}},
         "a list of two texts"},
        {"broken JSON", {{"raw", "{\"operationResult\":"}}, "Invalid JSON reply"},
        {"truncated body", {{"truncate", true}}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row is const, so the path and the limit of one use are added to a copy.
        QJsonObject item = row.override;
        item.insert("path", ".*/getPublicKey");
        item.insert("times", 1);
        server->override(item);
        auto call = web->getPublicKey();
        RspGetPublicKey rsp = runSync(std::move(call));
        // This has to stop the test on failure, because the next line reads the error text, which
        // must exist for that.
        ASSERT_TRUE(rsp.hasError());
        EXPECT_TRUE(rsp.error->contains(QLatin1String(row.errorPart))) << rsp.error->toStdString();
        // A failed reading must not leave a half-filled key behind.
        EXPECT_TRUE(rsp.publicKeyModulus.isEmpty());
    }
}

TEST_F(WebTransportTest, RequestUnderWayOutlivesAFreshStart)
{
    // A second login flow starts while the first waits for its reply: the
    // reply still arrives instead of being cut off with its connection.
    server->override({{"path", ".*/getPublicKey"}, {"delayMs", 300}, {"times", 1}});
    bool done = false;
    RspGetPublicKey rsp;
    // The task is kept in a variable while the test goes on; its result arrives through the two
    // pointers.
    auto waiting = awaitInto(web->getPublicKey(), &rsp, &done);
    // The restart below proves something only if the request is already on its way, so the test
    // first waits until the server has seen it. The reply is held back for 300 ms, which leaves
    // time to restart before it arrives.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !server->requests(QStringLiteral("getPublicKey")).isEmpty(); },
                                           10000));
    web->initOption();
    ASSERT_TRUE(testing_support::waitUntil([&] { return done; }, 15000));
    EXPECT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    EXPECT_FALSE(rsp.publicKeyModulus.isEmpty());
    // Idle connections are still dropped: the next request connects anew.
    auto next = web->getPublicKey();
    RspGetPublicKey again = runSync(std::move(next));
    EXPECT_FALSE(again.hasError()) << again.errorText().toStdString();
}

TEST_F(WebTransportTest, TimeOutsAreMeasuredPerPhase)
{
    // Connecting: the TLS handshake is never answered.
    web->httpClient->options.connectTimeoutMs = 200;
    // The three limits are equal, so only the wording of the message tells which phase ran out of
    // time.
    web->httpClient->options.receiveTimeoutMs = 200;
    web->httpClient->options.sendTimeoutMs = 200;
    {
        // The full address bypasses the API base and leads to the port that never answers. The
        // time for the TLS handshake counts as connecting, so the connect limit applies.
        auto call = web->get(server->stallBase("https") + QStringLiteral("/x"));
        // The inner handler checks the message and then throws again; without that, EXPECT_THROW
        // would see no exception.
        EXPECT_THROW(
            {
                try {
                    runSync(std::move(call));
                } catch (const HttpFailure& failure) {
                    EXPECT_EQ(failure.message, QStringLiteral("Connecting timed out [200ms]"));
                    throw;
                }
            },
            HttpFailure);
    }
    // Receiving: the reply comes far later than the limit.
    {
        // The delay of 3000 ms is fifteen times the limit of 200 ms. Unlike the plain get above,
        // getPublicKey reports the time-out in its response instead of throwing.
        server->override({{"path", ".*/getPublicKey"}, {"delayMs", 3000}, {"times", 1}});
        auto call = web->getPublicKey();
        RspGetPublicKey rsp = runSync(std::move(call));
        EXPECT_EQ(rsp.error, QStringLiteral("Receiving data timeout[200ms]"));
    }
    // Sending: the server never reads a body far larger than the socket buffers.
    {
        server->override({{"path", ".*/UploadLiveAuditLog"}, {"neverRead", true}, {"holdMs", 5000}, {"times", 1}});
        // The text is 32 * 1024 * 1024 = 33,554,432 characters long. A small body would fit into
        // the socket buffers and count as sent even though the server reads nothing.
        const QJsonObject big{{"blob", QString(32 * 1024 * 1024, QLatin1Char('z'))}};
        auto call = web->post(QStringLiteral("Pallastro/UploadLiveAuditLog"), big);
        try {
            // The wait is given 20 seconds, far more than the send limit, so that the transport's
            // own time-out ends the call.
            runSync(std::move(call), 20000);
            FAIL() << "no failure";
        } catch (const HttpFailure& failure) {
            EXPECT_EQ(failure.message, QStringLiteral("Sending timeout[200ms]"));
        }
    }
}

TEST_F(WebTransportTest, SelfSignedCertificateFailsWithMarker)
{
    web->setApiServerUrl(server->httpsBase() + QStringLiteral("/api/"));
    auto call = web->getPublicKey();
    RspGetPublicKey rsp = runSync(std::move(call));
    ASSERT_TRUE(rsp.isCertError()) << rsp.errorText().toStdString();
    // The origin is scheme, host and port only; the "/api/" of the base address is not part of it.
    EXPECT_EQ(rsp.certificateOrigin, QStringLiteral("https://127.0.0.1:%1").arg(server->httpsPort));
    // A SHA-256 digest has 32 bytes, which makes 64 hexadecimal digits.
    EXPECT_EQ(rsp.certificateSha256.size(), 64);
}

} // namespace

// A reply is read as exactly as a local file: a whole number written as a
// real keeps its value, so a record read from a reply equals the one read
// from the same text, and an integer member written 3.0 loads.
TEST_F(WebTransportTest, NumbersInRepliesKeepTheirWrittenValue)
{
    const QByteArray setting = testing_support::readFile(
        testing_support::sourceDir() + QStringLiteral("/app/tests/fixtures/records/shared_device_setting_reply.json"));
    // The test depends on the fixture spelling this number as a real. If the file were saved again
    // with a plain 10, the comparison below would pass without testing anything, so that is caught
    // here.
    ASSERT_TRUE(setting.contains("\"timeout\": 10.0"));
    const QByteArray script = R"({"content": {"ExpectItems": [
        {"Hide": false, "ExpectStr": "#", "SendStr": "", "Type": "", "cliMode": 0, "MaxExcuteCount": 3.0}]}})";
    // Both texts go through the same path and request; the branch below picks the record type that
    // fits the text.
    for (const QByteArray& text : {setting, script}) {
        server->override({{"path", ".*/numbers"}, {"raw", QString::fromUtf8(text)},
                          {"contentType", "application/json"}, {"times", 1}});
        auto call = web->get(QStringLiteral("numbers"));
        const std::shared_ptr<const HttpReply> reply = runSync(std::move(call));
        ASSERT_TRUE(reply->isObject());
        if (text == setting) {
            SharedDeviceSetting fromReply;
            // The data wrapper is removed in the same way for both records, so a difference
            // between them can only come from how the text was parsed.
            fromReply.loadFromJson(JsonRead::unwrapData(reply->data.toObject()));
            SharedDeviceSetting fromFile;
            JsonRead::loadFromText(fromFile, text, JsonRead::unwrapData);
            EXPECT_EQ(fromReply, fromFile);
            QJsonObject saved;
            fromReply.saveToJson(saved);
            const QByteArray written = QJsonDocument(saved).toJson(QJsonDocument::Compact);
            // This text is also the beginning of "timeout":10.000000000000002, so the check passes
            // for a value that is slightly off. The next line rules that out.
            EXPECT_TRUE(written.contains("\"timeout\":10")) << written.toStdString();
            EXPECT_FALSE(written.contains("10.000000000000002")) << written.toStdString();
        } else {
            LoginScript loaded;
            loaded.loadFromJson(reply->data.toObject());
            ASSERT_EQ(loaded.expectItems.size(), 1);
            // The script writes the count as 3.0, and it must arrive in the integer member as 3
            // instead of being refused as a real.
            EXPECT_EQ(loaded.expectItems.first().maxExcuteCount, 3);
        }
    }
}
