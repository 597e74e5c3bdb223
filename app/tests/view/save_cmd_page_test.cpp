// Saving a recorded output with tags, the tag page and the result
// notification, against the fake server; times checked with Python's
// datetime under a fixed zone.

#include "view/server_view_env.h"

#include "mgr/command_mgrs.h"
#include "util/time_helper.h"
#include "view/add_tag_page.h"
#include "view/result_notifycation.h"
#include "view/save_cmd_page.h"
#include "widget/loading.h"
#include "widget/tag.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_text_field.h"
#include "widget/widget_look.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QUrlQuery>
#include <QUuid>

#include <cstdlib>
#include <ctime>

using namespace view_test;
using kit_test::buttonOf;
using kit_test::click;

namespace {

// Local times in these suites are Indian Standard Time (a half-hour zone).
[[maybe_unused]] const bool zoneSet = [] {
    ::setenv("TZ", "Asia/Kolkata", 1);
    ::tzset();
    // The value has no use of its own. Initialising a constant with it runs the lambda while the
    // program's globals are set up, ahead of the tests, so local times are at +5:30 from the
    // start.
    return true;
}();

QString python(const QString& script)
{
    const std::optional<QByteArray> out = testing_support::runPython(script);
    // A script that fails gives a text that matches no expected time, so the comparison fails
    // visibly instead of passing on an empty string.
    return out ? QString::fromUtf8(*out).trimmed() : QStringLiteral("<python failed>");
}

// The oracle of the upload's "time": UTC with microseconds, or milliseconds
// when the time has no more than that.
QString pythonIsoUtc(qint64 micros)
{
    // For 1718000000123456 this prints 2024-06-10T06:13:20.123456Z. For 1718000000123000 the last
    // three digits are zero, so the fraction shrinks to .123. The Python percent signs are doubled
    // to keep them apart from the %1 marker and are made single again after the number is filled
    // in.
    return python(QStringLiteral("from datetime import datetime, timedelta, timezone\n"
                                 "t = datetime(1970, 1, 1, tzinfo=timezone.utc) + timedelta(microseconds=%1)\n"
                                 "frac = f'{t.microsecond // 1000:03d}' if t.microsecond %% 1000 == 0 else f'{t.microsecond:06d}'\n"
                                 "print(t.strftime('%%Y-%%m-%%dT%%H:%%M:%%S.') + frac + 'Z')\n")
                      .arg(micros)
                      .replace(QStringLiteral("%%"), QStringLiteral("%")));
}

// The oracle of a tag's "dataTime": local date and time, unpadded time
// fields, and the whole hours of the zone's offset followed by "00".
QString pythonZoneTime(qint64 micros)
{
    // For 1718000000123456 in this zone it prints 2024-06-10 11:43:20+500. The offset of 5.5 hours
    // is cut to 5 and "00" is added, so the half hour doesn't appear, and the microseconds are
    // dropped by the whole division.
    return python(QStringLiteral("import time\n"
                                 "from datetime import datetime\n"
                                 "d = datetime.fromtimestamp(%1 // 1000000).astimezone()\n"
                                 "h = int(d.utcoffset().total_seconds() / 3600)\n"
                                 "print(f'{d.year:04d}-{d.month:02d}-{d.day:02d} {d.hour}:{d.minute}:{d.second}'"
                                 " + ('+' if h >= 0 else '') + str(h) + '00')\n")
                      .arg(micros));
}

LocalCmd record(const QString& command, qint64 micros, const QString& data)
{
    // The time is built from microseconds because the upload test needs digits finer than a
    // millisecond.
    LocalCmd cmd(QStringLiteral("table-1"), HistoryClock::fromMicros(micros));
    cmd.command = command;
    cmd.data = data;
    return cmd;
}

// open() shows the dialog for one record and keeps its pending answer in running; the test then
// presses Save and ends with closeNotification(), or cancels and calls running->finish(). One
// dialog is handled at a time, as the next open() replaces running.
class SaveCmdPageTest : public ServerViewTest {
protected:
    void SetUp() override
    {
        ServerViewTest::SetUp();
        // This definition lets the short form "sh int gi0/1" be saved as "show interface gi0/1".
        // "show clock" matches no definition and keeps its text.
        app.fullCmdMgr->setFullCmdList(QStringLiteral("T1"), {definition(QStringLiteral("show interface $name"))});
    }

    // Opens the dialog for the record on a session of host R1 (or the one given).
    SaveCmdPage* open(const LocalCmd& cmd, const QString& hostname = QStringLiteral("R1"))
    {
        // Adds a new session on each call, so a test that opens the dialog in a loop doesn't reuse
        // the previous one.
        Connection* connection = testing_support::DataConnections::add(deviceData(hostname));
        running = std::make_unique<Running<std::optional<bool>>>(SaveCmdPage::show(window.get(), cmd, connection));
        return waitForPage<SaveCmdPage>(QStringLiteral("SaveCmdPage"));
    }
    void addTag(SaveCmdPage* page, const QString& name, const QString& desc)
    {
        // The count before the click is kept so that the helper also works when the dialog already
        // has tags.
        const int before = page->tags().size();
        click(page->findChild<QPushButton*>(QStringLiteral("addTagButton")));
        auto* tagPage = waitForPage<AddTagPage>(QStringLiteral("AddTagPage"));
        ASSERT_NE(tagPage, nullptr);
        tagPage->nameField()->setText(name);
        tagPage->descriptionField()->setText(desc);
        click(buttonOf(DialogRoute::of(tagPage), QStringLiteral("OK")));
        ASSERT_TRUE(waitUntil([&] { return page->tags().size() == before + 1; }));
        // The tag page must be gone before returning, since the next call finds its page by the
        // same name and could pick up the closing one.
        ASSERT_TRUE(waitLayerGone(QStringLiteral("AddTagPage")));
    }
    void pressSave(SaveCmdPage* page) { click(buttonOf(DialogRoute::of(page), QStringLiteral("Save"))); }
    // Closes the success notification and waits for the dialog's answer.
    std::optional<bool> closeNotification()
    {
        DialogRoute* note = waitForRouteWith(QStringLiteral("saveSuccessContent"));
        if (!note) {
            // Without the notification there is no answer to report, and the callers' comparison
            // with true then fails.
            return std::nullopt;
        }
        EXPECT_EQ(kit_test::titleOf(note), "Notification");
        EXPECT_EQ(note->findChild<QLabel*>(QStringLiteral("saveSuccessTitle"))->text(),
                  "Successfully saved the command output.");
        EXPECT_EQ(note->findChild<QLabel*>(QStringLiteral("saveSuccessText"))->text(),
                  "The saved data only will be used when view CLI command.");
        click(buttonOf(note, QStringLiteral("OK")));
        EXPECT_TRUE(running->finish());
        // The result has two levels: the outer one says whether the dialog has finished, the inner
        // one holds its answer. They are merged here, so an unfinished dialog and a cancelled one
        // both come out as nothing.
        return running->result.value_or(std::nullopt);
    }

    std::unique_ptr<Running<std::optional<bool>>> running;
};

TEST_F(SaveCmdPageTest, UploadsTheOutputUnderItsNameWithUtcTimeAndLength)
{
    // The first text has three characters but four UTF-16 units, as the last one needs a surrogate
    // pair, and seven bytes in UTF-8. The expected length of 4 therefore tells the units apart
    // from both other counts. The second row has an empty output, whose length is 0.
    const struct {
        const char* name;
        const char* command;
        qint64 micros;
        QString data;
        const char* savedAs;
    } rows[] = {
        {"microseconds, defined command, surrogate pair", "sh int gi0/1", 1718000000123456LL,
         QStringLiteral("a\u00e9") + QString::fromUtf8("\xF0\x9F\x98\x80"), "show interface gi0/1"},
        {"whole milliseconds, empty output, no definition", "show clock", 1718000000123000LL, QString(),
         "show clock"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both rows use the same server, so the log is emptied for the count of uploads to stay at
        // one.
        server->command({{"cmd", "reset-log"}});
        SaveCmdPage* page = open(record(row.command, row.micros, row.data));
        ASSERT_NE(page, nullptr);
        // Shown as recorded, whatever it is saved as.
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("saveCommand"))->text(), row.command);
        pressSave(page);
        EXPECT_EQ(closeNotification(), std::optional<bool>(true));

        const QJsonArray uploads = requests(QStringLiteral("DeDeviceData/UpdateToHistory"));
        ASSERT_EQ(uploads.size(), 1);
        EXPECT_EQ(header(uploads[0], "TenantGuid"), "T1");
        EXPECT_EQ(header(uploads[0], "DomainGuid"), "D1");
        const QJsonArray body = bodyOf(uploads[0]).toArray();
        ASSERT_EQ(body.size(), 1);
        const QJsonObject item = body[0].toObject();
        EXPECT_EQ(item["devId"].toString(), "DEV");
        EXPECT_EQ(item["name"].toString(), row.savedAs);
        EXPECT_EQ(item["data"].toString(), row.data);
        EXPECT_EQ(item["type"].toString(), "cmd");
        // The expected time comes from Python, so the conversion isn't checked against itself.
        EXPECT_EQ(item["time"].toString(), pythonIsoUtc(row.micros));
        // Counts UTF-16 units independently: the bytes are decoded from UTF-8, encoded as
        // little-endian UTF-16, which adds no byte order mark, and halved. The first row gives 8
        // bytes and so 4 units.
        const std::optional<QByteArray> units = testing_support::runPython(
            QStringLiteral("import sys\nprint(len(sys.stdin.buffer.read().decode('utf-8').encode('utf-16-le')) // 2)"),
            row.data.toUtf8());
        ASSERT_TRUE(units.has_value());
        EXPECT_EQ(item["length"].toInt(), units->trimmed().toInt());
        // No tag was added, so the tag request has to be left out and not sent with an empty list.
        EXPECT_TRUE(requests(QStringLiteral("AddUserTags")).isEmpty());
    }
}

TEST_F(SaveCmdPageTest, SendsTheTagsLeftInTheDialogInOrder)
{
    const qint64 micros = 1718000000123456LL;
    SaveCmdPage* page = open(record(QStringLiteral("show clock"), micros, QStringLiteral("12:00")));
    ASSERT_NE(page, nullptr);
    // This tag is removed again, so the request must show what is in the dialog at the time of
    // saving and not everything ever added.
    addTag(page, QStringLiteral("gone"), QString());
    // Deleting asks nobody and sends nothing.
    page->findChild<MultiTag*>()->deleteAt(0);
    ASSERT_TRUE(waitUntil([&] { return page->tags().isEmpty(); }));
    addTag(page, QStringLiteral("core"), QStringLiteral("first"));
    addTag(page, QStringLiteral("edge"), QString());
    // A copy taken while the page is open; the ids are needed after the save has closed it.
    const QList<TagInfo> tags = page->tags();
    // Adding and deleting tags only changes the dialog; the server hears of them when Save is
    // pressed.
    EXPECT_TRUE(requests(QStringLiteral("DeDeviceData/")).isEmpty());
    pressSave(page);
    EXPECT_EQ(closeNotification(), std::optional<bool>(true));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    const QJsonArray sent = requests(QStringLiteral("AddUserTags"));
    // Both tags travel in a single request.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(header(sent[0], "TenantGuid"), "T1");
    EXPECT_EQ(header(sent[0], "DomainGuid"), "D1");
    const QJsonArray body = bodyOf(sent[0]).toArray();
    ASSERT_EQ(body.size(), 2);
    const QString zoneTime = pythonZoneTime(micros);
    // Guards the oracle itself: if the zone had not been set, both sides could agree on another
    // offset and the half-hour case would go untested.
    EXPECT_TRUE(zoneTime.endsWith("+500")) << zoneTime.toStdString();
    const char* names[] = {"core", "edge"};
    const char* descs[] = {"first", ""};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        const QJsonObject tag = body[i].toObject();
        EXPECT_EQ(tag["devId"].toString(), "DEV");
        EXPECT_EQ(tag["name"].toString(), "show clock");
        EXPECT_EQ(tag["dataTime"].toString(), zoneTime);
        // The id made when the tag was added is the one sent; saving must not create a new one.
        EXPECT_EQ(tag["ID"].toString(), tags[i].id);
        EXPECT_EQ(tag["type"].toInt(), 2);
        EXPECT_EQ(tag["dataStore"].toInt(), 1);
        EXPECT_EQ(tag["tagName"].toString(), names[i]);
        EXPECT_EQ(tag["tagDesc"].toString(), descs[i]);
    }
}

TEST_F(SaveCmdPageTest, FailuresKeepTheDialogOpen)
{
    struct Row {
        const char* name;
        // Sets up the failure or delay on the fake server; it is run just before Save.
        std::function<void()> script;
        bool withTag;
        bool dismissSpinner;
        QStringList boxes;
        // How many tag requests must have reached the server, counting a refused one.
        int tagRequests;
    };
    // The upload goes first and the tags follow only if it worked. A refused upload thus leaves 0
    // tag requests, while refused tags leave 1. Dismissing the spinner abandons the save without
    // any box and before the tags are sent.
    const Row rows[] = {
        {"upload refused", [] { failNext("UpdateToHistory", "disk full"); }, true, false,
         {"Error: Failed to save the command history.\ndisk full"}, 0},
        {"tags refused", [] { failNext("AddUserTags", "no privilege"); }, true, false,
         {"Error: Failed to save the tags.\nno privilege"}, 1},
        {"spinner dismissed during the upload", [] { delayNext("UpdateToHistory", 1500); }, true, true, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Brings the server back to its starting state, so that a failure or delay from the
        // previous row can't linger. A new token is fetched afterwards for the requests that
        // follow.
        server->reset();
        app.web->accessToken =
            server->command({{"cmd", "token"}, {"userId", "alice-id"}, {"userName", "alice"}})["token"].toString();
        boxes.clear();
        SaveCmdPage* page = open(record(QStringLiteral("show clock"), 1718000000000000LL, QStringLiteral("x")));
        ASSERT_NE(page, nullptr);
        if (row.withTag) {
            addTag(page, QStringLiteral("core"), QString());
        }
        row.script();
        bool ended = false;
        QObject::connect(page, &SaveCmdPage::saveFinished, [&] { ended = true; });
        click(buttonOf(DialogRoute::of(page), QStringLiteral("Save")));
        if (row.dismissSpinner) {
            // The spinner is dismissed only after the upload has reached the server, which puts it
            // inside the 1500 ms delay and not before the request.
            ASSERT_TRUE(waitUntil([] { return !requests(QStringLiteral("UpdateToHistory")).isEmpty(); }));
            DialogRoute* spinner = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                // The spinner is one of several open routes, above the save dialog, so it is
                // picked out by its object name.
                for (DialogRoute* r : kit_test::openRoutes()) {
                    if (r->objectName() == QLatin1String("loadingRoute")) {
                        spinner = r;
                    }
                }
                return spinner != nullptr;
            }));
            spinner->reject(); // a tap outside
        }
        ASSERT_TRUE(waitUntil([&] { return ended; }, 15000));
        EXPECT_EQ(boxes, row.boxes);
        EXPECT_EQ(requests(QStringLiteral("AddUserTags")).size(), row.tagRequests);
        // The dialog has not answered yet, which together with the two route checks below shows
        // that a failed save neither succeeds nor closes it.
        EXPECT_FALSE(running->done);
        EXPECT_EQ(routeWith(QStringLiteral("saveSuccessContent")), nullptr);
        EXPECT_NE(routeWith(QStringLiteral("SaveCmdPage")), nullptr);
        // The error box has to be gone before the dialog under it is clicked.
        ASSERT_TRUE(waitBoxesGone());
        click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
        ASSERT_TRUE(running->finish());
        // The outer value says that the dialog has ended; the inner one, checked next, is empty
        // because it was cancelled.
        ASSERT_TRUE(running->result.has_value());
        EXPECT_FALSE(running->result->has_value()) << "cancelled";
    }
}

TEST_F(SaveCmdPageTest, LongHostAndCommandShowTwentyCharacters)
{
    SaveCmdPage* page = open(record(QStringLiteral("show running-config interface"), 1718000000000000LL, "x"),
                             QStringLiteral("core-router-01.example.net"));
    ASSERT_NE(page, nullptr);
    // The cut falls after exactly 20 characters: "core-router-01" is 14 and ".examp" 6. In the
    // command the twentieth is the space after "running-config", and it stays in front of the
    // dots.
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("saveDeviceName"))->text(), "core-router-01.examp...");
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("saveCommand"))->text(), "show running-config ...");
    EXPECT_EQ(kit_test::titleOf(DialogRoute::of(page)), "Save Command Output");
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(running->finish());
}

// ---- the tag page ----

class AddTagPageTest : public ServerViewTest {
protected:
    AddTagPage* open()
    {
        // The pending answer is the new tag, or nothing when the page is cancelled.
        running = std::make_unique<Running<std::optional<TagInfo>>>(AddTagPage::show(window.get()));
        return waitForPage<AddTagPage>(QStringLiteral("AddTagPage"));
    }
    std::optional<TagInfo> pressOk(AddTagPage* page)
    {
        click(buttonOf(DialogRoute::of(page), QStringLiteral("OK")));
        // The wait is limited to 3 seconds, so a page that refuses the input and stays open gives
        // an empty result instead of hanging the test.
        if (!running->finish(3000)) {
            return std::nullopt;
        }
        return running->result.value_or(std::nullopt);
    }
    std::unique_ptr<Running<std::optional<TagInfo>>> running;
};

TEST_F(AddTagPageTest, MakesATrimmedManualTagWithAFreshId)
{
    QStringList ids;
    // Two tags are made from the same name, so that their ids can be compared at the end.
    for (int i = 0; i < 2; ++i) {
        AddTagPage* page = open();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(kit_test::titleOf(DialogRoute::of(page)), "Add Tag");
        page->nameField()->setText(QStringLiteral("  core  "));
        const std::optional<TagInfo> tag = pressOk(page);
        ASSERT_TRUE(tag.has_value());
        EXPECT_EQ(tag->tagName, "core");
        EXPECT_EQ(tag->tagDesc, "");
        EXPECT_EQ(tag->type, TagType::manual);
        EXPECT_EQ(tag->opUser, "alice");
        const QUuid id(tag->id);
        EXPECT_FALSE(id.isNull());
        // The id has to be a random (version 4) UUID of the standard variant, not just a text that
        // looks unique.
        EXPECT_EQ(id.version(), QUuid::Random);
        EXPECT_EQ(id.variant(), QUuid::DCE);
        ids.append(tag->id);
    }
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(AddTagPageTest, BlankNameIsRefusedAndTheDialogStays)
{
    AddTagPage* page = open();
    ASSERT_NE(page, nullptr);
    page->nameField()->setText(QStringLiteral("   "));
    click(buttonOf(DialogRoute::of(page), QStringLiteral("OK")));
    ASSERT_TRUE(waitUntil([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes, QStringList{"Warning: Please enter a tag name and the tag name cannot just have spaces."});
    ASSERT_TRUE(waitBoxesGone());
    // The warning is closed but the page is still waiting, so the user can correct the name.
    // Cancel then ends it without a tag.
    EXPECT_FALSE(running->done);
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(running->finish());
    EXPECT_FALSE(running->result->has_value());
}

TEST_F(AddTagPageTest, FieldsRefuseCharactersPastTheirLimits)
{
    AddTagPage* page = open();
    ASSERT_NE(page, nullptr);
    QLineEdit* name = page->nameField()->lineEdit();
    QPlainTextEdit* desc = page->descriptionField()->plainTextEdit();
    ASSERT_NE(name, nullptr);
    ASSERT_NE(desc, nullptr);
    // Both strings are exactly as long as their limit, 32 and 256, so one more character is
    // already too many.
    const QString name32(32, u'n');
    const QString desc256(256, u'd');

    name->setFocus();
    // Sends 33 keys, of which the last has to be ignored.
    QTest::keyClicks(name, name32 + QStringLiteral("X"));
    EXPECT_EQ(name->text(), name32) << "typed";
    name->clear();
    // Pasting takes another path than typing. The 34 characters must be cut to the first 32, not
    // refused as a whole.
    QGuiApplication::clipboard()->setText(name32 + QStringLiteral("XY"));
    name->paste();
    EXPECT_EQ(name->text(), name32) << "pasted";

    // Starts one short of the limit so that only two keys need to be sent: "d" fills place 256 and
    // "X" is refused.
    desc->setPlainText(desc256.left(255));
    // Setting the text leaves the cursor at the start, and typed keys go in where the cursor is.
    desc->moveCursor(QTextCursor::End);
    QTest::keyClicks(desc, QStringLiteral("dX"));
    EXPECT_EQ(desc->toPlainText(), desc256) << "typed";
    desc->clear();
    // The same check with 259 characters, which must come out as the first 256.
    QGuiApplication::clipboard()->setText(desc256 + QStringLiteral("XYZ"));
    desc->paste();
    EXPECT_EQ(desc->toPlainText(), desc256) << "pasted";
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(running->finish());
}

// ---- the result notification ----

class ResultNotifycationTest : public ServerViewTest {
protected:
    ResultNotifycation* open(QList<ItemData> items)
    {
        // The result title and type are fixed here; the tests differ only in the links they pass
        // in.
        running = std::make_unique<RunningVoid>(
            ResultNotifycation::show(window.get(), QStringLiteral("Added to the runbook."), ResultType::success,
                                     std::move(items)));
        return waitForPage<ResultNotifycation>(QStringLiteral("ResultNotifycation"));
    }
    void close(ResultNotifycation* page)
    {
        click(buttonOf(DialogRoute::of(page), QStringLiteral("OK")));
        // OK ends the notification, so its pending result must now complete.
        ASSERT_TRUE(running->finish());
    }
    std::unique_ptr<RunningVoid> running;
};

TEST_F(ResultNotifycationTest, EmptyListShowsIconAndTitleOnly)
{
    ResultNotifycation* page = open({});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(kit_test::titleOf(DialogRoute::of(page)), "Successful");
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("resultTitle"))->text(), "Added to the runbook.");
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("successfulIcon")), nullptr);
    // An empty list leaves no link at all, not even an empty one.
    EXPECT_TRUE(page->findChildren<Link*>().isEmpty());
    close(page);
}

TEST_F(ResultNotifycationTest, LabelsAreCutAtFiftyWithTheWholeLabelInTheTooltip)
{
    // The "b" marks the fiftieth character, so a cut that is one place early or late changes the
    // visible text.
    const QString fifty = QString(49, u'a') + u'b';
    const QString fiftyOne = fifty + u'c';
    ResultNotifycation* page = open({{QStringLiteral("/a"), fifty}, {QStringLiteral("/b"), fiftyOne}});
    ASSERT_NE(page, nullptr);
    const QList<Link*> links = page->findChildren<Link*>(QStringLiteral("resultLink"));
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0]->text(), fifty);
    // The label of exactly 50 characters stays whole, while the one with 51 loses its last
    // character and gains "...", so it is shown with 53.
    EXPECT_EQ(links[1]->text(), fifty + QStringLiteral("..."));
    ASSERT_NE(links[1]->findChild<NormalTooltip*>(), nullptr);
    EXPECT_EQ(links[1]->findChild<NormalTooltip*>()->message(), fiftyOne);
    close(page);
}

TEST_F(ResultNotifycationTest, LinksOpenSignedInAndTheDialogStays)
{
    // The first address has its own "&" parts and the second a space. Both have to survive being
    // carried inside another address as a single query value.
    const QList<ItemData> items{{QStringLiteral("map.html?t=T1&d=D1&id=M1"), QStringLiteral("Map")},
                                {QStringLiteral("runbook.html?id=R 1"), QStringLiteral("Runbook")}};
    ResultNotifycation* page = open(items);
    ASSERT_NE(page, nullptr);
    const QList<Link*> links = page->findChildren<Link*>(QStringLiteral("resultLink"));
    ASSERT_EQ(links.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(items[i].label.toStdString());
        // The output is captured only around the click, so the address must be printed during the
        // click itself and not after the ticket has arrived.
        testing::internal::CaptureStdout();
        click(links[i]);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(items[i].url.toStdString() + "\n"), std::string::npos) << printed;
        // The browser address comes after a ticket request to the server, so it is waited for. One
        // more entry per click also shows that nothing was opened twice.
        ASSERT_TRUE(waitUntil([&] { return opened.size() == i + 1; }));
        const QUrl url = opened[i];
        EXPECT_EQ(url.path(), "/authorize.html");
        EXPECT_EQ(url.host(), "127.0.0.1");
        const QUrlQuery query(url);
        EXPECT_TRUE(query.queryItemValue("ticket").startsWith("T-"));
        EXPECT_EQ(query.queryItemValue("force_open"), "0");
        // The full decoding undoes the escaping, so the value can be compared with the address as
        // it was given.
        EXPECT_EQ(query.queryItemValue("redirect_url", QUrl::FullyDecoded), items[i].url);
        EXPECT_FALSE(running->done);
    }
    // Two links were clicked and two tickets were asked for; a ticket is not reused.
    EXPECT_EQ(requests(QStringLiteral("exchange/ticket/apply")).size(), 2);

    failNext("exchange/ticket/apply", "ticket refused");
    click(links[0]);
    ASSERT_TRUE(waitUntil([&] { return !boxes.isEmpty(); }));
    ASSERT_EQ(boxes.size(), 1);
    // Only the fixed first line is compared, whatever description follows it.
    EXPECT_TRUE(boxes[0].startsWith("Error: Failed to open the URL.\n")) << boxes[0].toStdString();
    ASSERT_TRUE(waitBoxesGone());
    // Still the two from the loop: without a ticket the link isn't opened at all.
    EXPECT_EQ(opened.size(), 2);
    EXPECT_FALSE(running->done);
    close(page);
}

} // namespace
