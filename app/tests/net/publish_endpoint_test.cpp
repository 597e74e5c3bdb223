// The publishing endpoint against the fake server, which inflates what it gets.

#include "net/http_client.h"
#include "net/records_env.h"

#include "util/time_helper.h"

#include <QRandomGenerator>

using records_test::RecordsTest;
using testing_support::runSync;

namespace {

// Builds requests from one small base without attachments, sends them, and checks the parsed
// reply, the JSON that went out and the time limits left in the client. publish() reports an error
// reply or an unreadable one in its PublishRsp, so the tests look at hasError or errorText. A
// plain post() whose sending times out throws an HttpFailure instead. The last test depends on
// this order: publish first, then another upload that must meet the normal limit again.
PublishReq request()
{
    PublishReq req;
    req.mapId = "m1";
    req.runbookId = "rb1";
    req.devId = "d1";
    req.devName = "r1";
    req.incidentId = "i1";
    req.headLine = "Link down";
    req.message = "Gi0/1 flaps";
    return req;
}


TEST_F(RecordsTest, PublishWithoutAttachmentsSendsNoAttachmentsMember)
{
    auto call = web->publish(request());
    PublishRsp rsp = runSync(std::move(call));
    ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    EXPECT_EQ(rsp.runbookCliNodeId, "cli-node-1");
    EXPECT_EQ(rsp.incidentMessageId, "message-1");
    EXPECT_TRUE(rsp.runbookCliResultId.isEmpty()); // null in the reply
    const QJsonObject body = lastBody("Pallastro/Publish").toObject();
    // Without attachments the member is left out altogether, not sent as an empty array.
    EXPECT_FALSE(body.contains("attachments"));
    // The fallback "x" tells an empty text from a missing member: a missing one would give x.
    EXPECT_EQ(body.value("runbookNodeId").toString("x"), "");
    const QStringList lines = logLines();
    EXPECT_TRUE(logged(lines, "request publish"));
    EXPECT_TRUE(logged(lines, "publish response: "));
}

// Sends a short text and a large binary file, and has both unpacked by code other than the
// client's.
TEST_F(RecordsTest, AttachmentsInflateToTheirBytes)
{
    // Random bytes hardly compress and include zeros, so the upload stays large and handling it as
    // text would damage it.
    QByteArray logBytes(200000, '\0');
    for (char& c : logBytes) {
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    const QString logPath = conndb_test::setUpApp() + "publish-session.log";
    ASSERT_TRUE(testing_support::writeFile(logPath, logBytes));
    PublishReq req = request();
    PublishAttachment output;
    output.type = 1;
    output.name = "show clock";
    // encodeContent compresses with gzip and then encodes as base64, which the Python lines below
    // undo in reverse order.
    output.content = PublishAttachment::encodeContent(QByteArrayLiteral("abc"));
    output.isCompressed = true;
    // Milliseconds since 1970; this is 2024-03-01 10:00:05 UTC.
    output.time = QDateTime::fromMSecsSinceEpoch(1709287205000);
    PublishAttachment file;
    file.type = 2;
    file.name = "publish-session.log";
    file.content = PublishAttachment::encodeContent(testing_support::readFile(logPath));
    file.isCompressed = true;
    req.attachments = {output, file};
    auto call = web->publish(req);
    PublishRsp rsp = runSync(std::move(call));
    ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    // The result id is filled in here, while the publish without attachments got null for it.
    EXPECT_EQ(rsp.runbookCliResultId, "cli-result-1");

    // Python's own base64 and gzip read the content back.
    const QJsonObject sent = lastBody("Pallastro/Publish").toObject();
    const QString content = sent.value("attachments").toArray()[0].toObject().value("content").toString();
    // With validate=True Python refuses characters outside the base64 alphabet, line breaks for
    // example, which it would otherwise skip.
    const std::optional<QByteArray> decoded = testing_support::runPython(
        "import base64, gzip, sys\nsys.stdout.buffer.write(gzip.decompress(base64.b64decode(sys.stdin.read(), "
        "validate=True)))\n",
        content.toLatin1());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, QByteArrayLiteral("abc"));
    // The server keeps a list of what was published, so the last entry is the one from this call.
    const QJsonArray published = serverState().value("published").toArray();
    ASSERT_FALSE(published.isEmpty());
    const QJsonArray inflated = published.last().toObject().value("attachments").toArray();
    ASSERT_EQ(inflated.size(), 2);
    // The server gives the inflated bytes back as plain base64, so only one decoding is needed
    // here.
    EXPECT_EQ(QByteArray::fromBase64(inflated[1].toObject().value("content").toString().toLatin1()), logBytes);
    EXPECT_EQ(sent.value("attachments").toArray()[0].toObject().value("time").toString(),
              TimeHelper::ymdhms24zone(output.time));
}

// An id may be missing and is then empty, but one that is present must be a text.
TEST_F(RecordsTest, PublishReplyIdsAreTextsOrNothing)
{
    answerData("Pallastro/Publish", QJsonObject{{"runbookId", "rb1"}, {"runbookCliNodeId", "n"}});
    auto call = web->publish(request());
    PublishRsp rsp = runSync(std::move(call));
    ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    EXPECT_TRUE(rsp.incidentMessageId.isEmpty());
    // A number is not turned into a text; the whole reply becomes an error.
    answerData("Pallastro/Publish", QJsonObject{{"runbookCliNodeId", 5}});
    auto failing = web->publish(request());
    PublishRsp bad = runSync(std::move(failing));
    EXPECT_EQ(bad.errorText(), R"(json member "runbookCliNodeId" is not a text)");
    EXPECT_TRUE(logged(logLines(), "publish response: " + bad.errorText()));
}

// Whatever limit publish sets for its own sending, the client must be back at 300 after a success,
// an error reply and an unreadable reply.
TEST_F(RecordsTest, PublishRestoresTheSendTimeOutOnEveryWayOut)
{
    // The first two values are the normal send and receive limits; the checks below find them as
    // 300 and 400.
    web->timeoutSource = [] { return WebClient::Timeouts{300, 400, 8000, 8000}; };
    const struct {
        const char* name;
        QJsonObject script;
    } rows[] = {
        {"success", QJsonObject{}},
        {"error reply", QJsonObject{{"body", QJsonObject{{"operationResult",
                                                          QJsonObject{{"ResultCode", 9}, {"ResultDesc", "No."}}}}}}},
        {"unreadable reply", QJsonObject{{"raw", R"({"operationResult":{"ResultCode":0,"ResultDesc":""},"data":5})"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows are const, so the path and the single use are added to a copy.
        QJsonObject script = row.script;
        script.insert("path", ".*/Pallastro/Publish");
        script.insert("times", 1);
        server->override(script);
        // A marker that none of the sources supplies, so the check below can tell whether the
        // receive limit was set again.
        web->httpClient->options.receiveTimeoutMs = 12345;
        auto call = web->publish(request());
        runSync(std::move(call));
        EXPECT_EQ(web->httpClient->options.sendTimeoutMs, 300);
        // The marker survives a success and an error reply. After the unreadable reply it has been
        // replaced by the normal 400.
        EXPECT_EQ(web->httpClient->options.receiveTimeoutMs, QString(row.name) == "unreadable reply" ? 400 : 12345);
    }
    // The next large upload to a server that never reads it fails at the normal limit.
    web->httpClient->options.connectTimeoutMs = 2000;
    server->override({{"path", ".*/UploadLiveAuditLog"}, {"neverRead", true}, {"holdMs", 5000}, {"times", 1}});
    // 32 MiB is more than the socket buffers take in, so sending really stalls. A small body would
    // be handed over at once and never reach the send limit.
    const QJsonObject big{{"blob", QString(32 * 1024 * 1024, QLatin1Char('z'))}};
    auto upload = web->post(QStringLiteral("Pallastro/UploadLiveAuditLog"), big);
    try {
        runSync(std::move(upload), 20000);
        FAIL() << "no failure";
    } catch (const HttpFailure& failure) {
        // The message names the limit in force: 300 shows that publish left no longer one behind.
        EXPECT_EQ(failure.message, QStringLiteral("Sending timeout[300ms]"));
    }
}

} // namespace
