// Schedule endpoints against the fake server.

#include "net/records_env.h"

using records_test::RecordsTest;
using testing_support::runSync;

namespace {

TEST(ScheduleFrequencyTest, IntervalString)
{
    // The expected texts show the plural rule: 1 stays "hour", 2 becomes "days", and 0 stays in
    // the singular as "0 week". A unit outside the known ones does not fail: 7 is written out as
    // "unknown unit 7", and the plural s still follows it because the interval is 3.
    const struct {
        int interval;
        int unit;
        const char* text;
    } rows[] = {{1, 1, "1 hour"}, {2, 2, "2 days"}, {0, 3, "0 week"}, {3, 7, "3 unknown unit 7s"}};
    for (const auto& row : rows) {
        ScheduleFrequency f;
        f.interval = row.interval;
        f.unit = row.unit;
        EXPECT_EQ(f.getIntervalString(), row.text) << row.text;
    }
}

// The scripted reply keys its entries by "k" plus the id, in descending order. QJsonObject keeps
// its keys sorted, so a list taken from one would come out as a, b, c; the expected c, b, a needs
// the order of the reply text itself. The default is expected at the third place when three are
// offered, and at the first place for two or four.
TEST_F(RecordsTest, FrequenciesInOfferedOrderWithTheDefault)
{
    // Names sort the other way round from the offered order.
    const QString f = R"("%1":{"id":"%2","name":"n%2","interval":1,"unit":1})";
    const struct {
        const char* name;
        QStringList ids;
        int defaultAt; // -1: none
    } rows[] = {
        {"three: the third", {"c", "b", "a"}, 2},
        {"two: the first", {"z", "y"}, 0},
        {"four: the first", {"d", "c", "b", "a"}, 0},
        {"none", {}, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList members;
        for (const QString& id : row.ids) {
            members.append(f.arg("k" + id, id));
        }
        // The closing braces end the "dev-1" object, the data object and the reply. The answer is
        // scripted for one request, so a row does not leave its list behind for the next one.
        answerRaw("GetFrequency", R"({"operationResult":{"ResultCode":0,"ResultDesc":""},"data":{"dev-1":{)"
                                      + members.join(',') + "}}}");
        auto call = web->getScheduleFrequencys("dev-1");
        ScheduleFrequencyRsp rsp = runSync(std::move(call));
        ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
        QStringList ids;
        int defaultAt = -1;
        for (int i = 0; i < rsp.list.size(); ++i) {
            ids.append(rsp.list[i].id);
            if (rsp.list[i].isDefault) {
                // A second entry marked as default fails here, before its index replaces the first
                // one.
                EXPECT_EQ(defaultAt, -1);
                defaultAt = i;
            }
        }
        EXPECT_EQ(ids, row.ids);
        EXPECT_EQ(defaultAt, row.defaultAt);
    }
    // No answer is scripted for this device. The server's own reply has to read as an empty list,
    // not as an error.
    auto other = web->getScheduleFrequencys("dev-2");
    ScheduleFrequencyRsp none = runSync(std::move(other));
    EXPECT_FALSE(none.hasError());
    EXPECT_TRUE(none.list.isEmpty());
    EXPECT_EQ(lastBody("GetFrequency").toArray(), QJsonArray{"dev-2"});
    // Taking the lines also empties the capture, so they are kept in a variable for both checks.
    const QStringList lines = logLines();
    EXPECT_TRUE(logged(lines, "request schedule frequencys"));
    EXPECT_TRUE(logged(lines, "schedule frequencys response: "));
}

TEST_F(RecordsTest, TaskCount)
{
    server->set("scheduleCount", QJsonObject{{"dev-1", 7}});
    auto call = web->getScheduleTaskCount("dev-1");
    ScheculeTaskCountRsp rsp = runSync(std::move(call));
    ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    EXPECT_EQ(rsp.count, 7);
}

// One conflict entry as the server sends it. The description always carries both frequencies and
// both texts, whatever the kind, so a field that comes back empty was left out by the client.
// Without the creator, the entry is one that the client must refuse.
QJsonObject conflict(int kind, bool withCreator = true)
{
    QJsonObject desc{{"lastModifiedBy", "carol"},
                     {"oldSetting", QJsonObject{{"freqency", "1 hour"}, {"description", "old"}}},
                     {"newSetting", QJsonObject{{"freqency", "2 days"}, {"description", "new"}}}};
    if (withCreator) {
        desc.insert("createBy", "bob");
    }
    return {{"command", "show run"}, {"conflict", kind}, {"conflict_description", desc}};
}

TEST_F(RecordsTest, ConflictKindsAndStrictReading)
{
    // The kind decides which differences are taken over: 0 gives the frequencies only, 2 gives
    // frequencies and descriptions, and 1 leaves the frequencies empty. The creator is read for
    // kind 1 too. The order 0, 2, 1 also shows that entries keep their places.
    server->set("conflicts", QJsonArray{conflict(0), conflict(2), conflict(1)});
    SubmitScheduleReq req;
    req.deviceId = "dev-1";
    ScheduleCmdInfo item;
    item.command = "show run";
    item.description = "nightly";
    item.frequency.id = "f1";
    item.frequency.interval = 1;
    item.frequency.unit = 2;
    req.items = {item};
    auto call = web->checkScheduleCmdConlict(req);
    SubmitScheduleRsp rsp = runSync(std::move(call));
    ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    ASSERT_EQ(rsp.list.size(), 3);
    EXPECT_EQ(rsp.list[0].oldFrequency, "1 hour");
    EXPECT_EQ(rsp.list[0].newFrequency, "2 days");
    EXPECT_TRUE(rsp.list[0].oldDescription.isEmpty());
    EXPECT_EQ(rsp.list[1].oldDescription, "old");
    EXPECT_EQ(rsp.list[1].newFrequency, "2 days");
    EXPECT_TRUE(rsp.list[2].oldFrequency.isEmpty());
    EXPECT_EQ(rsp.list[2].createBy, "bob");
    // The request above sets no deviceType, so the 2 has to come from the client's own code.
    EXPECT_EQ(lastBody("CheckConflict").toArray()[0].toObject().value("deviceType").toInt(), 2);
    const QStringList lines = logLines();
    EXPECT_TRUE(logged(lines, "request check schedule conlict"));
    EXPECT_FALSE(logged(lines, "Post /api/AdaptiveMonitor"));

    // One entry without its creator makes the reading fail, with an error that names the member.
    server->set("conflicts", QJsonArray{conflict(0, false)});
    auto failing = web->checkScheduleCmdConlict(req);
    SubmitScheduleRsp bad = runSync(std::move(failing));
    EXPECT_EQ(bad.errorText(), R"(json member "createBy" is not a text)");
    EXPECT_TRUE(logged(logLines(), "check schedule conlict response: " + bad.errorText()));

    auto submit = web->submitScheduleCmd(req);
    WebRsp done = runSync(std::move(submit));
    ASSERT_FALSE(done.hasError()) << done.errorText().toStdString();
    const QJsonObject sent = lastBody("Upinsert").toArray()[0].toObject();
    EXPECT_TRUE(sent.value("isEnable").toBool());
    // The fallback of -1 tells a zero that was really sent from a missing or mistyped member,
    // which would otherwise read as 0 as well.
    EXPECT_EQ(sent.value("frequency").toObject().value("category").toInt(-1), 0);
    EXPECT_EQ(sent.value("frequency").toObject().value("nodetype").toInt(-1), 0);
}

} // namespace
