/*
 * Keeps the server's device types by sub type together with one icon file for each, and gives
 * pages the pictures scaled for the screen. A login runs loadAllDeviceTypes, which fills the map
 * and then lets checkIconExpire decide whether downloadAllIcons starts in the background. The
 * pictures are read from disk at the moment they are asked for, so they work before, during and
 * after a download. DeviceTypeMgr shares no state with this: it holds its own list for one tenant.
 */
#include "mgr/device_icon_mgr.h"

#include "app.h"
#include "mgr/tenant_domain_mgr.h"
#include "net/web_client.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>

DeviceIconMgr::DeviceIconMgr(QObject* parent) : QObject(parent), _clock([] { return QDateTime::currentDateTime(); })
{
}

void DeviceIconMgr::setClock(Clock clock)
{
    // An empty function falls back to the system time, so _clock can be called without a check.
    _clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
}

void DeviceIconMgr::put(const DeviceType& type)
{
    // A known id keeps its place in _order and only its data is replaced, so a reload downloads no
    // icon twice.
    if (!_types.contains(type.id)) {
        _order.append(type.id);
    }
    _types.insert(type.id, type);
}

QCoro::Task<bool> DeviceIconMgr::loadAllDeviceTypes()
{
    const std::optional<DomainInfo> domain = app.domainMgr->getDomainInfo(QString(), QString());
    if (!domain) {
        co_return false;
    }
    app.web->setTenantDomain(domain->tenantId, domain->guid);
    _tenantId = domain->tenantId;
    try {
        auto loading = app.web->getAllDeviceType();
        const DeviceTypeRsp rsp = co_await std::move(loading);
        for (const DeviceType& type : rsp.types) {
            put(type);
        }
    } catch (const WebExeption&) {
        co_return false;
    }
    // Must follow the loop above, because the download walks the ids that put collected. The icons
    // are not waited for: the result says only that the types are loaded.
    checkIconExpire();
    co_return true;
}

void DeviceIconMgr::checkIconExpire()
{
    const std::optional<QDateTime> last = app.config->getIconLastUpdate();
    // Widened before multiplying: from 24856 days on, the seconds no longer fit in 32 bits.
    const qint64 period = qint64(app.config->getIconExpireDay()) * 24 * 3600;
    // A missing or invalid time counts as expired. With 7 days the icons stay fresh for 604800
    // seconds inclusive.
    if (last && last->isValid() && !(last->addSecs(period) < _clock())) {
        return;
    }
    detach(downloadAllIcons());
}

QCoro::Task<> DeviceIconMgr::downloadAllIcons()
{
    // Turns null if the manager is destroyed during a download, so members are touched only after
    // checking it.
    const QPointer<DeviceIconMgr> self(this);
    // A copy, since a reload may append to _order while a download is awaited.
    const QList<int> subTypes = _order;
    QDir().mkpath(app.fileSys->getDeviceIconDir());
    // Only a complete set counts as an update: an icon the server refused (a
    // log-out meanwhile, a failure) is fetched again at the next login instead
    // of leaving its type with the default image for the whole period.
    bool complete = true;
    for (int subType : subTypes) {
        if (!self) {
            co_return;
        }
        const DeviceType type = _types.value(subType);
        const QString path = QStringLiteral("DeviceIcon/") + _tenantId + QLatin1Char('/') + type.defaultIconID
                             + QStringLiteral(".png");
        // The server names the file by icon id, the disk by sub type: sub type 5 with icon 17 is
        // fetched as 17.png and stored as 5.png.
        auto fetching = app.web->download(path, getImagePathBySubtype(subType));
        const bool fetched = co_await std::move(fetching);
        complete = complete && fetched;
    }
    if (self && complete) {
        app.config->setIconLastUpdate(_clock());
    }
}

std::optional<DeviceType> DeviceIconMgr::find(int subType) const
{
    const auto found = _types.constFind(subType);
    if (found == _types.cend()) {
        return std::nullopt;
    }
    return *found;
}

QString DeviceIconMgr::getImagePathBySubtype(int subType) const
{
    return app.fileSys->getDeviceIconDir() + QString::number(subType) + QStringLiteral(".png");
}

namespace {

// The picture at width x height logical pixels, drawn for the screen's
// pixel ratio so that it stays sharp on a scaled display.
QImage sized(QImage image, double width, double height)
{
    if (image.isNull() || (width <= 0 && height <= 0)) {
        return image;
    }
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // A side that is zero or less keeps the picture's own size. At ratio 1.5 a width of 25 becomes
    // 37.5, rounded to 38 pixels.
    const int w = qRound((width > 0 ? width : image.width()) * ratio);
    const int h = qRound((height > 0 ? height : image.height()) * ratio);
    QImage out = w == image.width() && h == image.height()
                     ? image
                     : image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.setDevicePixelRatio(ratio);
    return out;
}

} // namespace

QImage DeviceIconMgr::getImageBySubType(int subType, double width, double height) const
{
    const QString path = getImagePathBySubtype(subType);
    QImage image;
    if (QFileInfo::exists(path)) {
        image.load(path);
    }
    // Covers both a file not yet downloaded and one that cannot be decoded.
    if (image.isNull()) {
        image.load(app.fileSys->getAssetsDir() + QStringLiteral("images/default_devicetype.png"));
    }
    return sized(image, width, height);
}

QImage DeviceIconMgr::getLocalDeviceImage() const
{
    QImage image(app.fileSys->getAssetsDir() + QStringLiteral("images/direct_connect.png"));
    return sized(image, 20, 18);
}

QCoro::Task<bool> DeviceTypeMgr::query(QString tenantId)
{
    types.clear();
    app.log->info(Logs::main, QStringLiteral("query device type of tenant ") + tenantId);
    app.web->setTenantDomain(tenantId, QString());
    try {
        auto loading = app.web->getAllDeviceType();
        const DeviceTypeRsp rsp = co_await std::move(loading);
        types = rsp.types;
    } catch (const WebExeption&) {
        types.clear();
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> DeviceTypeMgr::querySort(QString tenantId)
{
    auto querying = query(tenantId);
    const bool loaded = co_await std::move(querying);
    if (loaded) {
        sortByName();
    }
    co_return loaded;
}

void DeviceTypeMgr::sortByName()
{
    // Names that differ only in case keep the server's order. The comparison is by character, so
    // "Switch 10" comes before "Switch 2".
    std::stable_sort(types.begin(), types.end(), [](const DeviceType& a, const DeviceType& b) {
        return a.typeName.toLower() < b.typeName.toLower();
    });
}
