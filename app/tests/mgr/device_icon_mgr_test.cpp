// Device types and their icons against the fake server, with an injected clock.

#include "mgr/device_icon_mgr.h"
#include "mgr/tenant_domain_mgr.h"
#include "net/server_data_env.h"
#include "util/config.h"
#include "util/file_sys.h"

#include <QBuffer>
#include <QImage>
#include <QSet>
#include <QDir>
#include <QFile>

using namespace server_data_test;

namespace {

// Checks DeviceIconMgr and DeviceTypeMgr against seeded device types and PNG icons. Loading the
// types is the trigger: if the stored update time is missing or too old, the load also starts the
// icon downloads, which may still run when it returns, so tests wait on the stored time before
// they count requests. The injected clock and the deviceicon entries of the config steer this, and
// the fixture resets both for each of its tests. A last test, outside the fixture, examines
// shipped picture files.
QJsonObject typeJson(int id, const QString& name, const QString& icon)
{
    return QJsonObject{{"deviceType", QJsonObject{{"ID", id}, {"typeName", name}, {"defaultDriverId", "drv"},
                                                  {"icons", QJsonObject{{"defaultIconID", icon}}}}}};
}

QString pngBase64(int size, QColor color)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    // The buffer writes through the pointer, so bytes holds the whole PNG once save has returned.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

class DeviceIconMgrTest : public ServerDataTest {
protected:
    void SetUp() override
    {
        ServerDataTest::SetUp();
        server->set("deviceTypes", QJsonObject{{"T1", QJsonArray{typeJson(5, "router", "I5"), typeJson(7, "Switch", "I7"),
                                                                 typeJson(9, "firewall", "I9")}}});
        // The keys join tenant and icon id and must agree with the defaultIconID of each type.
        // Three different colours let a test tell which icon it got.
        server->set("icons", QJsonObject{{"T1/I5", pngBase64(40, Qt::red)}, {"T1/I7", pngBase64(40, Qt::green)},
                                         {"T1/I9", pngBase64(40, Qt::blue)}});
        // The tenants must be known before a type list can be loaded; with none,
        // loadAllDeviceTypes gives false.
        runSync(app.domainMgr->loadTenants(app.web));
        // Icon files left by an earlier test would satisfy the checks for existing files and hide
        // a failed download.
        QDir(app.fileSys->getDeviceIconDir()).removeRecursively();
        // An empty time counts as no update yet, so the next load downloads the icons.
        app.config->pair()->setString("deviceicon", "lastupdate", "");
        app.config->pair()->setString("deviceicon", "expireday", "30");
        // The lambda reads now at each call, so a test moves the clock by assigning to the member.
        mgr.setClock([this] { return now; });
    }
    int iconRequests() { return server->requests("DeviceIcon/").size(); }
    void loadAndSettle()
    {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(runSync(mgr.loadAllDeviceTypes()));
        testing_support::waitUntil([] { return app.config->getIconLastUpdate().has_value(); });
    }

    // The types without the download a login starts: the stored time is
    // fresh while they load, then cleared.
    void loadTypesOnly()
    {
        app.config->setIconLastUpdate(now);
        ASSERT_TRUE(runSync(mgr.loadAllDeviceTypes()));
        app.config->pair()->setString("deviceicon", "lastupdate", "");
    }

    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
    DeviceIconMgr mgr;
};

TEST_F(DeviceIconMgrTest, DownloadsAllAtFirstLoginThenOnlyAfterThePeriod)
{
    loadAndSettle();
    EXPECT_EQ(iconRequests(), 3);
    EXPECT_EQ(app.config->getIconLastUpdate(), now);
    for (const QJsonValue& entry : server->requests("DeviceIcon/")) {
        EXPECT_TRUE(entry.toObject()["path"].toString().startsWith("/api/DeviceIcon/T1/I"));
    }
    // Type 7 was seeded with the green icon, so the colour shows that the icons were not mixed up.
    EXPECT_EQ(mgr.getImageBySubType(7).pixelColor(3, 3), QColor(Qt::green));
    EXPECT_EQ(mgr.find(9)->typeName, "firewall");
    EXPECT_FALSE(mgr.find(4).has_value());

    struct Row {
        const char* name;
        int days;
        int downloads;
    };
    // The two rows lie on either side of the 30 days set in the fixture.
    const Row rows[] = {{"29 days: nothing", 29, 0}, {"31 days: all", 31, 3}};
    for (const Row& row : rows) {
        app.config->setIconLastUpdate(now);
        const QDateTime stored = now;
        now = stored.addDays(row.days);
        const int before = iconRequests();
        ASSERT_TRUE(runSync(mgr.loadAllDeviceTypes()));
        // A finished download shows as a changed stored time. In the row without downloads it
        // should not change, so the wait merely gives an unwanted download 300 ms to appear.
        testing_support::waitUntil([&] { return app.config->getIconLastUpdate() != stored; }, row.downloads ? 5000 : 300);
        EXPECT_EQ(iconRequests() - before, row.downloads) << row.name;
        now = stored;
    }
}

TEST_F(DeviceIconMgrTest, FailedDownloadLeavesNoFileAndTheDefaultImage)
{
    // Two kinds of failure beside one success: I7 is answered with an error status, I9 is cut
    // short, and I5 arrives whole.
    server->override({{"path", ".*DeviceIcon/T1/I7.png"}, {"status", 500}});
    server->override({{"path", ".*DeviceIcon/T1/I9.png"}, {"truncate", true}});
    // Loads only the types, so that the explicit call below is the one download of this test.
    loadTypesOnly();
    runSync(mgr.downloadAllIcons());
    EXPECT_TRUE(QFile::exists(mgr.getImagePathBySubtype(5)));
    EXPECT_FALSE(QFile::exists(mgr.getImagePathBySubtype(7)));
    EXPECT_FALSE(QFile::exists(mgr.getImagePathBySubtype(9))) << "a cut download leaves nothing";
    EXPECT_FALSE(app.config->getIconLastUpdate().has_value()) << "an incomplete set is no update";
    const QImage fallback = mgr.getImageBySubType(7);
    EXPECT_FALSE(fallback.isNull());
    EXPECT_EQ(fallback.size(), QSize(25, 25));
    // A requested size applies to the default image as well, even when it is not square.
    EXPECT_EQ(mgr.getImageBySubType(7, 40, 30).size(), QSize(40, 30));
    EXPECT_EQ(mgr.getImageBySubType(5, 0, 0).size(), QSize(40, 40)) << "zero keeps the image's own size";
    EXPECT_EQ(mgr.getLocalDeviceImage().size(), QSize(20, 18));
    QDir().mkpath(app.fileSys->getDeviceIconDir());
}

TEST_F(DeviceIconMgrTest, DownloadsRefusedAfterALogOutAreNoUpdate)
{
    loadTypesOnly();
    // 40 days is past the 30-day period, so the icons are due. It is stored after loadTypesOnly,
    // which clears the time at its end.
    const QDateTime expired = now.addDays(-40);
    app.config->setIconLastUpdate(expired);
    const LoginRsp out = runSync(app.web->logout());
    ASSERT_TRUE(app.web->accessToken.isEmpty());
    runSync(mgr.downloadAllIcons());
    // The requests did reach the server, one for each type, and failed by its answer.
    EXPECT_EQ(iconRequests(), 3);
    for (const int subType : {5, 7, 9}) {
        EXPECT_FALSE(QFile::exists(mgr.getImagePathBySubtype(subType))) << subType;
    }
    EXPECT_EQ(app.config->getIconLastUpdate(), expired) << "the refused downloads are due again at the next login";
    EXPECT_EQ(mgr.getImageBySubType(5).size(), QSize(25, 25)) << "the default image meanwhile";
}

TEST_F(DeviceIconMgrTest, NoDomainOrRefusedListGivesFalse)
{
    DeviceIconMgr empty;
    server->set("tenants", QJsonArray{});
    // The client sees the changed seed only after it has loaded the tenants again.
    runSync(app.domainMgr->loadTenants(app.web));
    EXPECT_FALSE(runSync(empty.loadAllDeviceTypes()));
    server->set("tenants", twoTenants());
    runSync(app.domainMgr->loadTenants(app.web));
    server->override({{"path", ".*getAllDisplayDeviceTypes"}, {"status", 500}});
    EXPECT_FALSE(runSync(empty.loadAllDeviceTypes()));
    EXPECT_FALSE(empty.find(5).has_value());
    EXPECT_EQ(iconRequests(), 0);
}

TEST_F(DeviceIconMgrTest, DeviceTypeMgrSortsIgnoringCase)
{
    DeviceTypeMgr types;
    EXPECT_TRUE(runSync(types.querySort("T1")));
    QStringList names;
    for (const DeviceType& t : types.types) {
        names.append(t.typeName);
    }
    // Compared by character code, the capital S would put Switch first; ignoring case puts it
    // after router.
    EXPECT_EQ(names, (QStringList{"firewall", "router", "Switch"}));
    const QJsonArray asked = server->requests("getAllDisplayDeviceTypes");
    EXPECT_EQ(header(asked.last(), "TenantGuid"), "T1");
    EXPECT_EQ(header(asked.last(), "DomainGuid"), QString());
    server->override({{"path", ".*getAllDisplayDeviceTypes"}, {"status", 500}});
    EXPECT_FALSE(runSync(types.querySort("T1")));
    // Unlike the lists of NetworkSettingMgr, which outlast a failed load, the types are emptied.
    EXPECT_TRUE(types.types.isEmpty());
}

} // namespace

namespace {

// The shipped pictures of a direct connection and of a device without its
// own icon: drawn pictures, with room for a display at scale 2.
TEST(ShippedDevicePictures, AreDrawnAndSharpAtScaleTwo)
{
    const struct {
        const char* file;
        QSize shown; // the largest logical size the views draw them at
    } pictures[] = {{"direct_connect.png", {20, 18}}, {"default_devicetype.png", {32, 32}}};
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.file);
        const QImage image(testing_support::sourceDir() + QStringLiteral("/assets/images/") + QLatin1String(picture.file));
        ASSERT_FALSE(image.isNull());
        // Two pixels for each logical one: a picture shown at 20 by 18 needs at least 40 by 36.
        EXPECT_GE(image.width(), picture.shown.width() * 2);
        EXPECT_GE(image.height(), picture.shown.height() * 2);
        // The set keeps each pixel value once, so its size is the number of different colours,
        // with alpha counted as part of the value.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                colours.insert(image.pixel(x, y));
            }
        }
        EXPECT_GT(colours.size(), 16) << "a drawing, not a plain square";
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "a transparent background";
    }
}

} // namespace
