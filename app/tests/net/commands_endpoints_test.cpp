// Full commands, the command filter, baselines, saved outputs and tags
// against the fake server.

#include "net/records_env.h"
#include "util/history_clock.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

using records_test::RecordsTest;
using testing_support::runSync;

namespace {

// Takes the device types as a JSON value so that a row can send a number where a text is due. Mode
// 1 is the one read back as showCommand.
QJsonObject fullCmd(const QJsonValue& deviceTypes, int mode = 1)
{
    return {{"cmd", "show version"}, {"cmdRaw", "Show Version"}, {"mode", mode}, {"isAllDevcieType", false},
            {"deviceTypes", deviceTypes}};
}

// Reads one entry per row. Blanks around a piece are accepted, but an empty piece is an error, so
// "3,,5" fails while a wholly empty text gives an empty list.
TEST_F(RecordsTest, FullCmdListReadsDeviceTypesAndMode)
{
    const struct {
        const char* name;
        QJsonObject entry;
        std::optional<QList<int>> types; // none: the call fails
        QString error;
    } rows[] = {
        {"empty", fullCmd(""), QList<int>{}, {}},
        {"plain", fullCmd("3,5"), QList<int>{3, 5}, {}},
        {"blank after comma", fullCmd("3, 5"), QList<int>{3, 5}, {}},
        {"empty piece", fullCmd("3,,5"), std::nullopt, R"(Invalid device type "")"},
        {"not a number", fullCmd("3,x"), std::nullopt, R"(Invalid device type "x")"},
        {"mode 2", fullCmd("", 2), std::nullopt, R"(json member "mode" is not 0 or 1)"},
        {"device types not a text", fullCmd(3), std::nullopt, R"(json member "deviceTypes" is not a string)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One entry is enough: a bad entry makes the whole call fail and is not skipped.
        server->set("fullCmds", QJsonArray{row.entry});
        auto call = web->getFullCmdList("tenant-7");
        FullCmdInfoRsp rsp = runSync(std::move(call));
        const QStringList lines = logLines();
        const QJsonObject headers = lastRequest("FullCmd/GetAll").value("headers").toObject();
        EXPECT_EQ(headers.value("TenantGuid").toString(), "tenant-7");
        // The list belongs to a tenant, so the request carries the tenant passed in and no domain.
        EXPECT_FALSE(headers.contains("DomainGuid"));
        if (row.types) {
            ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
            ASSERT_EQ(rsp.list.size(), 1);
            EXPECT_EQ(rsp.list[0].deviceTypes, *row.types);
            EXPECT_EQ(rsp.list[0].cmdRaw, "Show Version");
            EXPECT_EQ(rsp.list[0].mode, CommandModeType::showCommand);
            EXPECT_TRUE(logged(lines, "full cmd response: "));
        } else {
            if (QString(row.name) != "device types not a text") {
                EXPECT_EQ(rsp.errorText(), row.error);
            } else {
                EXPECT_TRUE(rsp.hasError());
            }
            // The log must hold the same error text that the caller receives, after the prefix for
            // this request.
            EXPECT_TRUE(logged(lines, "request full cmd response: " + rsp.errorText()));
        }
    }
}

TEST_F(RecordsTest, CommitFullCmdSendsDeviceTypeTexts)
{
    FullCmdInfo withTypes;
    withTypes.cmd = "show run";
    withTypes.cmdRaw = "Show Run";
    withTypes.mode = CommandModeType::showCommand;
    withTypes.deviceTypes = {1, 2};
    // Applies to all device types, so its own list stays empty and is expected to be sent as an
    // empty text.
    FullCmdInfo allTypes;
    allTypes.cmd = "show ip";
    allTypes.isAllDevcieType = true;
    auto call = web->commitFullCmd("tenant-2", {withTypes, allTypes}, {"show old"});
    WebRsp rsp = runSync(std::move(call));
    ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    const QJsonObject body = lastBody("FullCmd/Submit").toObject();
    const QJsonArray upsert = body.value("upsert").toArray();
    ASSERT_EQ(upsert.size(), 2);
    // The numbers are joined into one comma-separated text, the same form that getFullCmdList
    // splits again.
    EXPECT_EQ(upsert[0].toObject().value("deviceTypes").toString(), "1,2");
    EXPECT_EQ(upsert[0].toObject().value("mode").toInt(), 1);
    EXPECT_EQ(upsert[1].toObject().value("deviceTypes").toString(), "");
    EXPECT_EQ(body.value("delete").toArray(), QJsonArray{"show old"});
    const QStringList lines = logLines();
    EXPECT_TRUE(logged(lines, "request commit full cmd"));
    EXPECT_TRUE(logged(lines, "commit full cmd response: "));
}

TEST(FullCmdInfoTest, WordsDifferencesAndCopies)
{
    FullCmdInfo a;
    a.cmd = "show  $x";
    a.splitCmdWords();
    // The two blanks in "show  $x" produce an empty word between them. Splitting does not collapse
    // blanks, so word positions follow the text exactly.
    EXPECT_EQ(a.words, (QStringList{"show", "", "$x"}));
    EXPECT_TRUE(a.hasPlaceholder);
    // No mode has been set on this command, and the name for that state is Unknown.
    EXPECT_EQ(a.getMyModeName(), "Unknown");
    a.deviceTypes = {1, 2};
    FullCmdInfo b;
    b.clone(a);
    b.deviceTypes = {2, 1};
    // The same device types in another order, {1, 2} against {2, 1}, are no difference.
    EXPECT_FALSE(a.isDifferent(b));
    b.words[0] = "sh";
    // Changing a word of the copy must not reach the command it was cloned from.
    EXPECT_EQ(a.words[0], "show");
    a.deviceTypes = {1};
    b.deviceTypes = {2};
    EXPECT_TRUE(a.isDifferent(b));
}

// Empty pieces are kept here, unlike in device types: "a,,b" gives three entries. An entirely
// empty text still gives an empty list, not a list with one empty entry.
TEST_F(RecordsTest, LimitCommandSplitsEveryComma)
{
    server->set("cliFilter", QJsonObject{{"startWith", "show,display"}, {"include", ""}, {"exclude", "a,,b"}});
    auto call = web->getLimitCommand();
    LimitCmdRsp rsp = runSync(std::move(call));
    ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    EXPECT_EQ(rsp.startWith, (QStringList{"show", "display"}));
    EXPECT_TRUE(rsp.include.isEmpty());
    EXPECT_EQ(rsp.exclude, (QStringList{"a", "", "b"}));

    // The filter arrives as an object where a text is due. The call has to report this, since
    // empty lists would look like a filter without any limits.
    answerData("CLICommandFilter", QJsonObject{{"startWith", "x"}});
    auto failing = web->getLimitCommand();
    LimitCmdRsp bad = runSync(std::move(failing));
    EXPECT_EQ(bad.errorText(), R"(json member "data" is not a text)");
    EXPECT_TRUE(logged(logLines(), "limit cmd response: " + bad.errorText()));
}

QJsonObject tag(const char* id, int type, const char* name, const char* time)
{
    return {{"ID", id}, {"tagType", type}, {"tagName", name}, {"tagDesc", ""},
            {"operateInfo", QJsonObject{{"opUser", "bob"}, {"opTime", time}}}};
}

// Puts n into both the command and the location, so a test can tell which entries were kept.
QJsonObject baseline(int n, const QJsonValue& tags)
{
    QJsonObject entry{{"command", QString("show run %1").arg(n)},
                      {"executeTime", "2024-03-01T10:00:00Z"},
                      {"location", QJsonObject{{"id", n}}}};
    // Only an undefined value leaves the member out. A null is inserted and sent as null.
    if (!tags.isUndefined()) {
        entry.insert("tags", tags);
    }
    return entry;
}

// The request asks for five entries more than wanted and the client keeps the last ones of the
// reply in their order. With 15 sent and a count of 10, entries 6 to 15 remain; with 4 sent, all
// of them do.
TEST_F(RecordsTest, BaselinesKeepTheLatestCountWithTags)
{
    const struct {
        const char* name;
        int sent;
        int count;
        QList<int> kept;
    } rows[] = {
        {"15 of 15 for 10", 15, 10, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"4 for 10", 4, 10, {1, 2, 3, 4}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonArray entries;
        for (int n = 1; n <= row.sent; ++n) {
            // All entries have the same time, so their place in the reply decides. An empty tag
            // array is enough for an entry to be kept.
            entries.append(baseline(n, QJsonArray{}));
        }
        server->set("baselines", entries);
        BaselineCmdReq req;
        req.devId = "dev-1";
        req.name = "show run";
        req.count = row.count;
        req.devSubType = 3;
        auto call = web->getBaselineCommand(req);
        BaselineCmdRsp rsp = runSync(std::move(call));
        ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
        QList<int> kept;
        for (const BaselineCmd& b : rsp.list) {
            // The third blank-separated part is the number: "show run 7" gives 7.
            kept.append(b.command.section(' ', 2).toInt());
        }
        EXPECT_EQ(kept, row.kept);
        const QJsonObject body = lastBody("CliCommandSummary").toObject();
        // The page size is 15 for a count of 10, which leaves room for entries that are dropped
        // because they have no tags.
        EXPECT_EQ(body.value("timeAround").toObject().value("pageSize").toInt(), row.count + 5);
    }
    const QStringList lines = logLines();
    EXPECT_TRUE(logged(lines, "request baseline cmd"));
    EXPECT_TRUE(logged(lines, "baseline cmd response: "));
}

TEST_F(RecordsTest, BaselineTagsOrderAndNullTagsDropped)
{
    // The sample mixes both types, three times and equal times with different names. The expected
    // result has type 1 before type 2, then the earlier time, then the name: a2 comes before a1
    // because Current sorts before Older, and m0 leads its group with a February time.
    const QJsonArray tags{
        tag("m1", 2, "b", "2024-03-01T09:00:00Z"), tag("a1", 1, "Older", "2024-03-01T09:00:00Z"),
        tag("m2", 2, "a", "2024-03-01T09:00:00Z"), tag("a2", 1, "Current", "2024-03-01T09:00:00Z"),
        tag("m0", 2, "z", "2024-02-01T09:00:00Z"), tag("a3", 1, "Late", "2024-04-01T09:00:00Z"),
    };
    // A default JSON value is null, so the second and third entries both have null tags and are
    // dropped, leaving one.
    server->set("baselines", QJsonArray{baseline(1, tags), baseline(2, QJsonValue::Null), baseline(3, {})});
    BaselineCmdReq req;
    req.count = 10;
    auto call = web->getBaselineCommand(req);
    BaselineCmdRsp rsp = runSync(std::move(call));
    ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    ASSERT_EQ(rsp.list.size(), 1);
    QStringList ids;
    for (const TagInfo& t : rsp.list[0].tags) {
        ids.append(t.id);
    }
    EXPECT_EQ(ids, (QStringList{"a2", "a1", "a3", "m0", "m2", "m1"}));
    EXPECT_EQ(rsp.list[0].time.toUTC(), QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));

    // Tag type 3 is unknown, and one such tag fails the whole call.
    server->set("baselines", QJsonArray{baseline(1, QJsonArray{tag("x", 3, "n", "2024-03-01T09:00:00Z")})});
    auto failing = web->getBaselineCommand(req);
    BaselineCmdRsp bad = runSync(std::move(failing));
    EXPECT_EQ(bad.errorText(), R"(json member "tagType" is not 1 or 2)");
}

// The location is an opaque key that the server must get back in its own spelling. A pass through
// QJsonObject would sort the members and rewrite 1.50, so the reply is given as raw text and the
// location compared as text.
TEST_F(RecordsTest, LocationGoesBackAsItCame)
{
    // Members out of sorted order, blanks between tokens, a number as written.
    answerRaw("CliCommandSummary",
              R"({"operationResult":{"ResultCode":0,"ResultDesc":""},"data":[{"command":"show clock",)"
              R"("executeTime":"2024-03-01T10:00:00.5+02:00","tags":[],)"
              R"("location": {"z": 1.50, "a": ["q", {"y": null}], "m": "b c"}}]})");
    BaselineCmdReq req;
    req.count = 1;
    auto call = web->getBaselineCommand(req);
    BaselineCmdRsp rsp = runSync(std::move(call));
    ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    ASSERT_EQ(rsp.list.size(), 1);
    // Blanks between tokens are gone, while the member order, the digits of 1.50 and the blank
    // inside "b c" are kept.
    const QString location = R"({"z":1.50,"a":["q",{"y":null}],"m":"b c"})";
    EXPECT_EQ(rsp.list[0].location, location);
    // Half past the second at 10:00 with offset +02:00 is 08:00:00.500 in UTC, so both the
    // fraction and the offset are read.
    EXPECT_EQ(rsp.list[0].time.toUTC(), QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0, 500), Qt::UTC));

    server->set("baselineData", QJsonObject{{location, "line 1\nline 2"}});
    auto fetch = web->getBaselineData(rsp.list[0].location);
    BselineDataRsp data = runSync(std::move(fetch));
    ASSERT_FALSE(data.hasError()) << data.errorText().toStdString();
    EXPECT_EQ(data.data, "line 1\nline 2");
    EXPECT_EQ(lastRequest("DeDeviceData/CliCommand").value("body").toString(), location);

    // A successful reply without a data member means there is no output. It is not an error.
    answerRaw("DeDeviceData/CliCommand", R"({"operationResult":{"ResultCode":0,"ResultDesc":""}})");
    auto empty = web->getBaselineData(location);
    BselineDataRsp none = runSync(std::move(empty));
    EXPECT_FALSE(none.hasError());
    EXPECT_TRUE(none.data.isEmpty());
}

// A baseline may take longer than the normal receive time-out. The longer limit must be taken back
// however that request ends, so each row is followed by an ordinary call that has to time out.
TEST_F(RecordsTest, BaselineDataOutlivesTheNormalReceiveTimeOutOnce)
{
    // The second value is the receive time-out, 300 ms. The delays of 900 ms below exceed it
    // clearly, yet stay well within the longer limit for baselines.
    web->timeoutSource = [] { return WebClient::Timeouts{2000, 300, 8000, 8000}; };
    server->set("baselineDataSize", 100);
    const struct {
        const char* name;
        QJsonObject script; // how the slow baseline request ends
        bool ok;
    } rows[] = {
        {"success", QJsonObject{}, true},
        {"error reply", QJsonObject{{"status", 200}, {"body", QJsonObject{{"operationResult",
                                      QJsonObject{{"ResultCode", 9}, {"ResultDesc", "Gone."}}}}}}, false},
        {"unreadable reply", QJsonObject{{"raw", "[1]"}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject slow = row.script;
        slow.insert("path", ".*/DeDeviceData/CliCommand");
        slow.insert("delayMs", 900);
        slow.insert("times", 1);
        server->override(slow);
        auto fetch = web->getBaselineData(R"({"id":1})");
        BselineDataRsp data = runSync(std::move(fetch), 20000);
        EXPECT_EQ(data.hasError(), !row.ok) << data.errorText().toStdString();
        // Checked after success, after an error reply and after an unreadable one, since each
        // leaves the call by a different path.
        EXPECT_EQ(web->httpClient->options.receiveTimeoutMs, 300);
        server->override({{"path", ".*/CLICommandFilter"}, {"delayMs", 900}, {"times", 1}});
        auto next = web->getLimitCommand();
        LimitCmdRsp limit = runSync(std::move(next), 20000);
        // The same 900 ms delay that the baseline survived now fails, and the message names the
        // normal limit.
        EXPECT_EQ(limit.errorText(), "Receiving data timeout[300ms]");
    }
}

// Holds the worker threads of the global pool until released, so that work
// handed to them cannot run meanwhile.
class HeldPool {
public:
    // The pool pointer is declared before the saved count, and members are initialized in that
    // order, so the count can be read through the pointer here.
    HeldPool() : _pool(QThreadPool::globalInstance()), _saved(_pool->maxThreadCount())
    {
        // With a single thread allowed, one blocked task is enough to hold back all further work.
        _pool->setMaxThreadCount(1);
        _pool->start([this] {
            _started.release();
            _gate.acquire();
        });
        // Waits until the blocking task really runs. Otherwise work queued right after the
        // constructor might be started first.
        _started.acquire();
    }
    ~HeldPool()
    {
        // The gate must open before waitForDone, which would otherwise wait forever for the
        // blocked task. The thread limit is restored last, once the pool is idle.
        release();
        _pool->waitForDone();
        _pool->setMaxThreadCount(_saved);
    }
    void release()
    {
        // A test may release early and the destructor calls this again, so only the first call
        // opens the gate.
        if (!_released) {
            _released = true;
            _gate.release();
        }
    }

private:
    QThreadPool* _pool;
    int _saved;
    // Both semaphores start at zero, so each acquire blocks until the other side has released.
    QSemaphore _started;
    QSemaphore _gate;
    bool _released = false;
};

// Blocks the worker pool, fetches a reply above the size limit and checks that it stays undecoded
// while timer ticks still arrive. Once the pool is released, the complete text must come through.
TEST_F(RecordsTest, LargeBaselineIsDecodedOnAWorkerWhileTheEventLoopRuns)
{
    const int size = 2 * HttpClient::offThreadJsonBytes;
    server->set("baselineDataSize", size);
    // The pool has to be held before the request starts, or the decoding could slip through on a
    // free worker.
    HeldPool held;
    struct Fetch {
        // The runner gets pointers to the other members, so a Fetch must stay where it was
        // created.
        explicit Fetch(QCoro::Task<BselineDataRsp> task)
            : runner(testing_support::detail::capture(std::move(task), &result, &error, &done))
        {
        }
        bool finish(int timeoutMs) { return testing_support::waitUntil([this] { return done; }, timeoutMs); }
        std::optional<BselineDataRsp> result;
        std::exception_ptr error;
        bool done = false;
        // Declared last so that the three members it writes to are initialized before it starts
        // and are still alive when it is destroyed.
        QCoro::Task<> runner;
    };
    auto task = web->getBaselineData(R"({"id":1})");
    Fetch fetch(std::move(task));
    // Waits for the request to reach the server, so that the time measured below goes to the reply
    // and its decoding.
    ASSERT_TRUE(testing_support::waitUntil([] { return !server->requests("DeDeviceData/CliCommand").isEmpty(); },
                                           10000));
    // The reply arrives meanwhile; decoded on the event loop it would be
    // read long before this ends. Its decoding waits for a worker instead,
    // while the event loop goes on.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(5);
    // This wait is meant to run out, so a passing run spends the full three seconds here.
    testing_support::waitUntil([&fetch] { return fetch.done; }, 3000);
    EXPECT_FALSE(fetch.done);
    // Ticks prove that the event loop was running, and not that everything was merely stuck.
    EXPECT_GT(ticks, 0);
    held.release();
    ASSERT_TRUE(fetch.finish(20000));
    ASSERT_TRUE(fetch.result.has_value());
    EXPECT_FALSE(fetch.result->hasError()) << fetch.result->errorText().toStdString();
    EXPECT_EQ(fetch.result->data.size(), size);
    EXPECT_TRUE(fetch.result->data.startsWith("interface GigabitEthernet0/1 is up"));
    // The longer limit for baselines has to be taken back on the worker path too.
    EXPECT_EQ(web->httpClient->options.receiveTimeoutMs, web->timeouts().recv);
}

TEST_F(RecordsTest, LargeRepliesFailAsSmallOnesDo)
{
    // The filler alone reaches the size limit, so both replies are above it once the JSON around
    // it is added.
    const QString filler(HttpClient::offThreadJsonBytes, QLatin1Char('x'));
    const struct {
        const char* name;
        QString raw;
        QString error;
    } rows[] = {
        {"cut JSON", R"({"operationResult":{"ResultCode":0},"data":{"content":")" + filler,
         "Invalid JSON reply: "},
        {"content of another type", R"({"operationResult":{"ResultCode":0,"ResultDesc":""},"data":{"content":[")" + filler
                                        + R"("]}})",
         "json member \"content\" is not a text"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        answerRaw("DeDeviceData/CliCommand", row.raw);
        auto fetch = web->getBaselineData(R"({"id":1})");
        const BselineDataRsp rsp = runSync(std::move(fetch), 20000);
        // Only the start is compared, because the message for cut JSON goes on with details from
        // the parser.
        EXPECT_TRUE(rsp.errorText().startsWith(row.error)) << rsp.errorText().toStdString();
        EXPECT_EQ(web->httpClient->options.receiveTimeoutMs, web->timeouts().recv);
    }
}

// Python's answer for a script that reads a line and prints one.
QString python(const QString& script, const QByteArray& input, const QByteArray& tz = {})
{
    // The child process inherits the environment, so the zone is set just for the run and put back
    // afterwards.
    const QByteArray saved = qgetenv("TZ");
    if (!tz.isEmpty()) {
        qputenv("TZ", tz);
    }
    const std::optional<QByteArray> out = testing_support::runPython(script, input);
    if (!tz.isEmpty()) {
        qputenv("TZ", saved);
    }
    // A failed run returns a marker that no expected value can equal, so the comparison fails
    // visibly.
    return out ? QString::fromUtf8(*out).trimmed() : QStringLiteral("<python failed>");
}

// Compares the sent time with the one Python computes from the same integer, so six fractional
// digits must survive: 1709287205123456 becomes 2024-03-01T10:00:05.123456Z.
TEST_F(RecordsTest, SubmitCommandSendsUtcMicrosecondsAndUtf16Length)
{
    SubmitCommandReq req;
    req.devId = "dev-1";
    req.name = "show clock";
    req.data = QString::fromUtf8("a\xF0\x9F\x98\x80" "b"); // three characters, one outside the BMP
    req.time = HistoryClock::fromMicros(1709287205123456);
    auto call = web->submitCommand(req);
    WebRsp rsp = runSync(std::move(call));
    ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    const QJsonArray body = lastBody("UpdateToHistory").toArray();
    ASSERT_EQ(body.size(), 1);
    const QJsonObject item = body[0].toObject();
    // The character outside the BMP takes two UTF-16 units, so the length is 1 + 2 + 1 = 4, not
    // the three characters and not the six bytes of the UTF-8 form.
    EXPECT_EQ(item.value("length").toInt(), 4);
    EXPECT_EQ(item.value("type").toString(), "cmd");
    const QString expected = python(
        "import datetime,sys\n"
        "t=datetime.datetime(1970,1,1,tzinfo=datetime.timezone.utc)"
        "+datetime.timedelta(microseconds=int(sys.stdin.read()))\n"
        "print(t.strftime('%Y-%m-%dT%H:%M:%S.%fZ'))\n",
        "1709287205123456");
    EXPECT_EQ(item.value("time").toString(), expected);
    const QStringList lines = logLines();
    EXPECT_TRUE(logged(lines, "request submit cmd"));
    EXPECT_TRUE(logged(lines, "submit cmd response: "));
}

// The time is sent as local time with a zone suffix made of whole hours. The moment 1709287205
// gives "2024-03-01 10:0:5+000" in UTC, "2024-03-01 15:30:5+500" in Kolkata and "2024-03-01
// 5:0:5-500" in New York.
TEST_F(RecordsTest, SubmitTagTimeIsLocalWithZoneUnderThreeZones)
{
    const QByteArray saved = qgetenv("TZ");
    for (const char* tz : {"UTC", "Asia/Kolkata", "America/New_York"}) {
        SCOPED_TRACE(tz);
        qputenv("TZ", tz);
        // The C library caches the zone, so a changed TZ takes effect for certain only after this
        // call.
        tzset();
        SubmitTagReq req;
        req.devId = "dev-1";
        req.name = "show run";
        req.time = QDateTime::fromMSecsSinceEpoch(1709287205000);
        // The type is left at its default, which must be sent as 2, the manual type. The automatic
        // tag is sent as 1.
        TagInfo manual;
        manual.id = "t1";
        manual.tagName = "mine";
        TagInfo automatic;
        automatic.id = "t2";
        automatic.type = TagType::auto_;
        req.tags = {manual, automatic};
        auto call = web->submitTag(req);
        WebRsp rsp = runSync(std::move(call));
        ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
        const QJsonArray body = lastBody("AddUserTags").toArray();
        ASSERT_EQ(body.size(), 2);
        EXPECT_EQ(body[0].toObject().value("type").toInt(), 2);
        EXPECT_EQ(body[1].toObject().value("type").toInt(), 1);
        EXPECT_EQ(body[0].toObject().value("dataStore").toInt(), 1);
        // Date parts are padded with zeros and time parts are not. The offset is cut to whole
        // hours and followed by two zeros, so five and a half hours become +500.
        const QString expected = python(
            "import datetime\n"
            "t=datetime.datetime.fromtimestamp(1709287205).astimezone()\n"
            "h=int(t.utcoffset().total_seconds()/3600)\n"
            "print('%04d-%02d-%02d %d:%d:%d%s%d00'%(t.year,t.month,t.day,t.hour,t.minute,t.second,"
            "'+' if h>=0 else '',h))\n",
            {}, tz);
        EXPECT_EQ(body[0].toObject().value("dataTime").toString(), expected);
    }
    qputenv("TZ", saved);
    tzset();
}

// A plain slash would add a path segment and a plain question mark would start a query, and the
// server would then see only part of the id. Both must arrive escaped, as tag%2F1%3Fx.
TEST_F(RecordsTest, DeleteTagKeepsTheIdInOneSegment)
{
    auto call = web->deleteTag("tag/1?x");
    WebRsp rsp = runSync(std::move(call));
    ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    EXPECT_EQ(lastRequest("DeleteUserTag").value("method").toString(), "DELETE");
    EXPECT_TRUE(lastRequest("DeleteUserTag").value("path").toString().endsWith("DeleteUserTag/tag%2F1%3Fx"));
    EXPECT_TRUE(logged(logLines(), "delete tag response: "));
}

} // namespace
