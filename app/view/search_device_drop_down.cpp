/*
 * Gives a search field whose drop-down list offers devices found on the server, saved direct
 * connections, recent items or a list the caller supplies. Text changes reset the search state,
 * and the end of input starts either a search or a reload of the recent items. Those coroutines
 * store what they find in members and then refresh the drop-down, which calls back into buildList
 * to turn the current state into rows. Two counters, one for searches and one for recent items,
 * let a coroutine that resumes late see that its answer has been superseded. Tapping a row hands
 * the choice to a callback from the caller.
 */
#include "view/search_device_drop_down.h"

#include "app.h"
#include "mgr/connection_db.h"
#include "mgr/device_icon_mgr.h"
#include "mgr/tenant_domain_mgr.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "net/web_rsp.h"
#include "util/coro.h"
#include "util/loger.h"
#include "widget/loading.h"
#include "widget/message_box.h"
#include "widget/search_dropdown.h"
#include "widget/text_editing_controller.h"
#include "widget/tq/tq_controls.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>

#include <exception>
#include <memory>

namespace {

const QString searchFailedText =
    QStringLiteral("Failed to search the device. Please try again later or search in direct connection.");
const QString localSearchFailedText = QStringLiteral("Failed to search the saved direct connections: ");
const QString hintText = QStringLiteral("Enter more than 3 characters to start searching.");
const QString deleteQuestion = QStringLiteral("Are you sure you want to delete the selected item?");

// A task that has nothing to do, so that the end-of-input callback can still return something
// awaitable once the control is gone.
QCoro::Task<> nothing()
{
    co_return;
}

// The name, then the address in brackets in the link colour, on one line
// cut with an ellipsis at the available width.
class DeviceLabel : public QWidget {
public:
    // The tooltip carries the full text, so a name or address cut off by the ellipsis can still be
    // read. The small minimum width lets a layout squeeze the label far below its size hint.
    DeviceLabel(QString name, QString ip) : _name(std::move(name)), _ip(std::move(ip))
    {
        setObjectName(QStringLiteral("deviceLabel"));
        setFont(Themes::defaultTextStyle());
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        WidgetSpec::normalTooltip(this, fullText(), 500);
    }

    QString fullText() const { return _ip.isEmpty() ? _name : _name + QLatin1Char('(') + _ip + QLatin1Char(')'); }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(fullText()), metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QFontMetrics metrics(font());
        const QString shown = metrics.elidedText(fullText(), Qt::ElideRight, width());
        // Centres the text vertically. With height 20, ascent 12 and descent 4 the baseline is 14,
        // so the glyphs span 2 to 18 with 2 pixels left on both sides.
        const int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
        const QString name = shown.left(_name.size());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(0, baseline, name);
        if (shown.size() > name.size()) {
            p.setPen(WidgetSpec::primaryColor());
            p.drawText(metrics.horizontalAdvance(name), baseline, shown.mid(name.size()));
        }
    }

private:
    QString _name;
    QString _ip;
};

QLabel* imageLabel(const QImage& image)
{
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("deviceIcon"));
    label->setPixmap(QPixmap::fromImage(image));
    // A missing picture still takes 20 by 18, so the text of its row stays in line with the
    // others. The device-independent size matters on high-density screens: a 40 by 36 image with
    // pixel ratio 2 takes 20 by 18.
    label->setFixedSize(image.isNull() ? QSize(20, 18) : image.deviceIndependentSize().toSize());
    return label;
}

// The direct-connection picture for sub type -1, else the device type's icon.
QLabel* deviceIcon(int subType)
{
    if (subType == -1) {
        return imageLabel(app.deviceIconMgr->getLocalDeviceImage());
    }
    return imageLabel(app.deviceIconMgr->getImageBySubType(subType, 20, 18));
}

// A row: its kind and text are kept as properties for whoever reads the list.
SearchDropdownItem* row(const QString& kind, const QString& text, SearchDropdownItemOptions options)
{
    auto* item = new SearchDropdownItem(std::move(options));
    item->setProperty("rowKind", kind);
    item->setProperty("rowText", text);
    return item;
}

// Wraps the icon with a 6 pixel margin on its right. The width is read from the icon, so it must
// already have its fixed size: a 20 pixel icon gives a box of 26.
QWidget* withGap(QWidget* icon)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->addWidget(icon);
    box->setFixedWidth(icon->width() + 6);
    return box;
}

SearchDropdownItem* titleRow(const QString& text, int labelLimit, bool bold = false)
{
    SearchDropdownItemOptions options;
    auto* label = new WrappedText(text, labelLimit);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #808080;"));
    // An empty style sheet takes the grey away again, so a bold title appears in the normal text
    // colour.
    if (bold) {
        label->setStyleSheet(QString());
    }
    options.content = label;
    return row(QStringLiteral("title"), text, options);
}

} // namespace

// The controller and the model are created before the drop-down that receives them, and the recent
// items are loaded last because their refresh needs the finished drop-down. The callbacks hold a
// guarded pointer and check it, as they may be called when this control no longer exists.
SearchDeviceDropDown::SearchDeviceDropDown(int labelLimit, std::function<QCoro::Task<>(SearchDeviceInfo)> onSelectDevice,
                                           SearchDeviceDropDownOptions options, QWidget* parent)
    : QWidget(parent),
      _labelLimit(labelLimit),
      _onSelectDevice(std::move(onSelectDevice)),
      _options(std::move(options))
{
    setObjectName(QStringLiteral("searchDeviceDropDown"));
    _controller = new TextEditingController(QString(), this);
    _model = new SearchDropdownModel(this);
    SearchDropdownOptions dropdownOptions;
    dropdownOptions.listWidth = _options.listWidth;
    dropdownOptions.model = _model;
    dropdownOptions.timerFactory = _options.timerFactory;
    QPointer<SearchDeviceDropDown> self(this);
    // Enter picks the highlighted row (the list does that); with none, a
    // typed host is connected to directly, as its "Direct Connect" row would.
    dropdownOptions.onSubmitted = [self](const QString& text) {
        if (!self || self->_model->index != -1) {
            return;
        }
        // Input of nothing but spaces is not taken as a host. It falls through to the code below,
        // which puts the focus back into the field.
        if (self->_options.onDirectConnect && !self->isForIncident() && !text.trimmed().isEmpty()) {
            // The callback is copied out of the options first, because reporting may lead the
            // caller to destroy this control, and the options with it, while the callback is still
            // running.
            auto report = self->_options.onDirectConnect;
            const QString host = self->_controller->text();
            self->choose([report, host] { report(host); });
            return;
        }
        if (QWidget* field = self->editor()) {
            field->setFocus(Qt::OtherFocusReason);
        }
    };
    _dropdown = new SearchDropdown(
        [self]() -> SearchDropdownListView* { return self ? self->buildList() : nullptr; }, _controller,
        [self] {
            if (self) {
                self->clearResults();
            }
        },
        [self]() -> QCoro::Task<> {
            // Not a coroutine itself: the member task keeps its own state.
            return self ? self->onEndOfInput() : nothing();
        },
        _options.placeholder, dropdownOptions, this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_dropdown);
    connect(_controller, &TextEditingController::changed, this, &SearchDeviceDropDown::onTextChanged);
    detach(loadRecentConnections());
}

SearchDeviceDropDown::~SearchDeviceDropDown()
{
    // Replies still on their way find the generations moved on.
    ++_searchGeneration;
    ++_recentGeneration;
}

QWidget* SearchDeviceDropDown::editor() const
{
    return _dropdown->editor();
}

QString SearchDeviceDropDown::text() const
{
    return _controller->text();
}

void SearchDeviceDropDown::setText(const QString& text)
{
    _controller->setText(text);
}

// The new devices become visible through the refresh, and only while the field is empty and a
// title for the given devices is set; otherwise buildList picks another kind of list.
void SearchDeviceDropDown::setConnectDeviceList(QList<SearchDeviceInfo> devices)
{
    _options.connectDeviceList = std::move(devices);
    refresh();
}

void SearchDeviceDropDown::onTextChanged()
{
    const QString text = _controller->text();
    // A change signal that leaves the text as it was must not discard finished results or cancel a
    // running search.
    if (text == _lastText) {
        return;
    }
    // Results for the previous text stop being shown at once. For longer texts the old entries
    // stay in memory until the next search clears them, but buildList ignores them while this flag
    // is false.
    _hasResult = false;
    // Whatever is still being searched was asked for another text.
    ++_searchGeneration;
    _searching = false;
    if (text.size() < minSearchLength) {
        _serverResults.clear();
        _directConnections.clear();
    }
    _lastText = text;
    emit listChanged();
}

// Texts below the minimum length are never sent to a search. An emptied field reads the recent
// items again, so connections saved in the meantime appear; a short text does nothing here, since
// buildList shows the hint for it.
QCoro::Task<> SearchDeviceDropDown::onEndOfInput()
{
    const QString text = _controller->text();
    if (text.size() < minSearchLength) {
        if (text.isEmpty()) {
            auto loading = loadRecentConnections();
            co_await std::move(loading);
        }
        co_return;
    }
    clearResults();
    auto searching = search(text);
    co_await std::move(searching);
}

void SearchDeviceDropDown::clearResults()
{
    _serverResults.clear();
    _directConnections.clear();
}

void SearchDeviceDropDown::refresh()
{
    _dropdown->refreshList();
    emit listChanged();
}

// Both flags must be set before the refresh, because the rebuilt list is chosen from them: results
// now take precedence over the spinner.
void SearchDeviceDropDown::finishSearch()
{
    _searching = false;
    _hasResult = true;
    refresh();
}

// Asks the saved connections first and the server second, and shows both together once the server
// has answered or failed. After each wait for a source it checks that this is still the latest
// search. Error boxes come after the list has settled, so no spinner keeps turning behind them.
QCoro::Task<> SearchDeviceDropDown::search(QString text)
{
    QPointer<SearchDeviceDropDown> self(this);
    // Each search takes a new number, and each text change moves the counter on as well. If this
    // search holds 7 and the user types another character, the counter becomes 8 and the reply to
    // 7 is dropped.
    const quint64 generation = ++_searchGeneration;
    clearResults();
    _searching = true;
    _hasResult = false;
    refresh();
    // The guarded pointer is tested first, since the counter cannot be read once the control is
    // destroyed. The pointer is captured by reference and lives in the coroutine frame, so the
    // check remains valid across suspensions.
    const auto current = [&self, generation] { return self && self->_searchGeneration == generation; };

    // Each source's failure is its own: saved connections that cannot be
    // read never keep the server from being asked, and the reverse.
    std::optional<QString> localFailure;
    try {
        auto finding = app.connectionDb->searchDirectConnection(text);
        QList<ConnectionData> direct = co_await std::move(finding);
        if (current()) {
            _directConnections = std::move(direct);
        }
    } catch (const std::exception& e) {
        // The message is only stored here, because C++ does not allow co_await inside a catch
        // handler; the box is shown further down.
        localFailure = QString::fromUtf8(e.what());
    }
    if (!current()) {
        co_return;
    }
    if (localFailure) {
        app.log->error(Logs::main, QStringLiteral("search direct connections fail, ") + *localFailure);
    }
    std::optional<WebExeption> failure;
    try {
        // Without a login the saved connections are the whole result. The search still counts as
        // finished, so the list shows them instead of a spinner.
        if (!app.loginStatus->isLogin) {
            finishSearch();
            auto told = showLocalFailure(localFailure);
            co_await std::move(told);
            co_return;
        }
        // The list of domains to search is filled completely before the request is started with
        // it.
        auto domainIds = std::make_shared<QStringList>();
        // With both a tenant and a domain given, the search stays within that one domain.
        // Otherwise it covers every known domain: for A, B and C the web client is set to A and
        // its tenant, and the ids sent are A, B and C. The web client is shared by the
        // application, so this setting outlasts the search.
        if (!_options.tenantId.isEmpty() && !_options.domainId.isEmpty()) {
            app.web->setTenantDomain(_options.tenantId, _options.domainId);
            domainIds->append(_options.domainId);
        } else {
            const QList<DomainInfo> domains = app.domainMgr->getAllDomainInfo();
            if (domains.isEmpty()) {
                finishSearch();
                auto told = showLocalFailure(localFailure);
                co_await std::move(told);
                co_return;
            }
            app.web->setTenantDomain(domains.first().tenantId, domains.first().guid);
            for (const DomainInfo& domain : domains) {
                domainIds->append(domain.guid);
            }
        }
        try {
            auto request = app.web->searchDevice(text, domainIds);
            SearchDeviceResponse reply = co_await std::move(request);
            if (!current()) {
                co_return;
            }
            _serverResults = std::move(reply.results);
        } catch (const WebExeption& e) {
            // Kept for later instead of being thrown on, so that the saved connections already
            // found are still listed before the server's error is reported.
            failure = e;
        }
    } catch (...) {
        // Passed on to whoever started the search, with the list settled.
        if (current()) {
            self->finishSearch();
        }
        throw;
    }
    // Also reached after a failed request, so an error that belongs to an outdated text is dropped
    // without a message.
    if (!current()) {
        co_return;
    }
    finishSearch();
    auto told = showLocalFailure(localFailure);
    co_await std::move(told);
    // The control is tested again because it may have been destroyed while the box for the local
    // failure was open, and the next box uses it as its parent.
    if (failure && self) {
        auto shown = UtilWidgets::webExeptionMsgbox(this, searchFailedText, *failure);
        co_await std::move(shown);
    }
}

// Completes at once when there is no reason to show, so callers can await it without testing
// first.
QCoro::Task<> SearchDeviceDropDown::showLocalFailure(std::optional<QString> reason)
{
    if (!reason) {
        co_return;
    }
    MsgBoxOptions options;
    options.title = QStringLiteral("Error");
    auto shown = UtilWidgets::msgBox(this, localSearchFailedText + *reason, options);
    co_await std::move(shown);
}

QCoro::Task<> SearchDeviceDropDown::loadRecentConnections()
{
    QPointer<SearchDeviceDropDown> self(this);
    // Loads can overlap, for example the one at construction and one after a deletion. The later
    // one takes the higher number, and an earlier one that finishes afterwards leaves the list
    // alone.
    const quint64 generation = ++_recentGeneration;
    // Without a login the user id is empty, and the store is still asked.
    const QString userId = app.loginStatus->isLogin ? app.loginStatus->userId : QString();
    QList<ConnectionData> recent;
    try {
        auto reading = app.connectionDb->getRecentConnection(userId, app.domainMgr->getAllDomainIds());
        recent = co_await std::move(reading);
    } catch (const std::exception& e) {
        // An unreadable session store only costs the recent items: searching
        // and direct connections still work.
        app.log->error(Logs::main, QStringLiteral("read recent connections fail, ") + QString::fromUtf8(e.what()));
    }
    if (!self || self->_recentGeneration != generation) {
        co_return;
    }
    // After a failed read this stores an empty list, so items from an earlier load disappear as
    // well.
    _recentConnections = std::move(recent);
    refresh();
}

// Domain groups keep the order in which their domains first occur, and the direct connections come
// last in one group of their own. For entries from B, local, A, B the result is B with two
// entries, A with one, then the local one. Entries of a domain without an id or a name are left
// out.
QList<RecentItems> SearchDeviceDropDown::groupRecentItems(const QList<ConnectionData>& connections)
{
    QList<RecentItems> groups;
    RecentItems direct;
    for (const ConnectionData& data : connections) {
        if (data.isLocal) {
            direct.connections.append(data);
            continue;
        }
        if (data.domainId.isEmpty() || data.domainName.isEmpty()) {
            continue;
        }
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&data](const RecentItems& g) { return g.domainId == data.domainId; });
        if (it == groups.end()) {
            groups.append(RecentItems{data.domainId, data.domainName, data.tenantName, {}});
            // Appending can move the list's storage, so the iterator is taken anew before it is
            // used.
            it = groups.end() - 1;
        }
        it->connections.append(data);
    }
    // Added even when it is empty; recentRows skips groups without connections.
    groups.append(direct);
    return groups;
}

// The order of the cases decides what is seen: finished results, the hint for a short text, the
// spinner, and for an empty field the given devices or the recent items. A long enough text whose
// search has not started yet matches none of these and gives an empty list.
SearchDropdownListView* SearchDeviceDropDown::buildList()
{
    QList<QWidget*> rows;
    const QString text = _controller->text();
    if (_hasResult) {
        rows = searchResultRows();
    } else if (!text.isEmpty() && text.size() < minSearchLength) {
        SearchDropdownItemOptions options;
        auto* icon = new QLabel;
        icon->setPixmap(QIcon(assetImage(QStringLiteral("info.svg"))).pixmap(20, 20));
        icon->setFixedSize(20, 20);
        options.icon = withGap(icon);
        options.content = new TQLabel(hintText);
        rows.append(row(QStringLiteral("hint"), hintText, options));
    } else if (!text.isEmpty()) {
        if (_searching) {
            SearchDropdownItemOptions options;
            auto* box = new QWidget;
            auto* layout = new QHBoxLayout(box);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addStretch(1);
            layout->addWidget(new SpinnerIndicator(20));
            layout->addStretch(1);
            options.content = box;
            options.height = 40;
            rows.append(row(QStringLiteral("spinner"), QString(), options));
        }
    } else if (_options.connectItemTitle) {
        rows = givenDeviceRows();
    } else {
        rows = recentRows();
    }
    return new SearchDropdownListView(rows, _model);
}

void SearchDeviceDropDown::choose(std::function<void()> report)
{
    // The list closes with the choice; the caller may rebuild around the
    // field, so nothing of this control is touched after the report.
    if (QWidget* field = editor(); field && field->hasFocus()) {
        field->clearFocus();
    }
    report();
}

QWidget* SearchDeviceDropDown::deviceRow(const SearchDeviceInfo& device)
{
    SearchDropdownItemOptions options;
    options.icon = withGap(deviceIcon(device.subType));
    auto* label = new DeviceLabel(device.name, device.IP);
    options.content = label;
    QPointer<SearchDeviceDropDown> self(this);
    // The row keeps its own copy of the device, so a tap does not depend on the result lists,
    // which may have been cleared since the row was built.
    options.onTap = [self, device] {
        if (!self || !self->_onSelectDevice) {
            return;
        }
        auto report = self->_onSelectDevice;
        self->choose([report, device] { detach(report(device)); });
    };
    return row(QStringLiteral("device"), label->fullText(), options);
}

// Adds the divider and the entry together, or neither when the caller takes no direct connections.
// The text is fixed when the row is built and is what a tap reports as the host.
void SearchDeviceDropDown::appendDirectConnect(QList<QWidget*>& rows, const QString& text)
{
    if (!_options.onDirectConnect) {
        return;
    }
    SearchDropdownItemOptions divider;
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(WidgetSpec::dividerColor().name()));
    divider.content = line;
    divider.height = 9;
    rows.append(row(QStringLiteral("divider"), QString(), divider));

    SearchDropdownItemOptions options;
    const QString label = QStringLiteral("Direct Connect");
    auto* content = new TQLabel(label);
    content->setStyleSheet(QStringLiteral("color: %1;").arg(WidgetSpec::primaryColor().name()));
    options.content = content;
    QPointer<SearchDeviceDropDown> self(this);
    options.onTap = [self, text] {
        if (!self || !self->_options.onDirectConnect) {
            return;
        }
        auto report = self->_options.onDirectConnect;
        self->choose([report, text] { report(text); });
    };
    rows.append(row(QStringLiteral("directConnect"), label, options));
}

QList<QWidget*> SearchDeviceDropDown::searchResultRows()
{
    QList<QWidget*> rows;
    // One limit serves twice, for the number of domains and for the devices within each. With a
    // limit of 5, at most 25 device rows appear. The saved direct connections below are not
    // limited.
    const int limit = _options.maxItemPerDomain;
    for (int d = 0; d < _serverResults.size() && d < limit; ++d) {
        const SearchDeviceResult& result = _serverResults.at(d);
        if (!isForIncident()) {
            const DomainInfo domain = app.domainMgr->getDomainInfoById(result.domainId);
            rows.append(titleRow(QStringLiteral("Domain: ") + domain.tenantName + QLatin1Char('/') + domain.name,
                                 _labelLimit));
        }
        for (int i = 0; i < result.devices.size() && i < limit; ++i) {
            rows.append(deviceRow(result.devices.at(i)));
        }
    }
    // For an incident the list ends with the server's devices: no domain titles, no saved
    // connections and no direct connect entry.
    if (isForIncident()) {
        return rows;
    }
    if (!_directConnections.isEmpty()) {
        rows.append(titleRow(QStringLiteral("Direct Connection"), _labelLimit));
        QPointer<SearchDeviceDropDown> self(this);
        for (const ConnectionData& data : std::as_const(_directConnections)) {
            SearchDropdownItemOptions options;
            options.icon = withGap(deviceIcon(-1));
            options.content = new WrappedText(data.name, _labelLimit);
            options.onTap = [self, data] {
                if (!self || !self->_options.onSearchRecent) {
                    return;
                }
                auto report = self->_options.onSearchRecent;
                self->choose([report, data] { detach(report(data)); });
            };
            rows.append(row(QStringLiteral("direct"), data.name, options));
        }
    }
    appendDirectConnect(rows, _controller->text());
    return rows;
}

QList<QWidget*> SearchDeviceDropDown::recentRows()
{
    QList<QWidget*> rows;
    rows.append(titleRow(QStringLiteral("Recent Items"), _labelLimit, true));
    QPointer<SearchDeviceDropDown> self(this);
    for (const RecentItems& group : groupRecentItems(_recentConnections)) {
        if (group.connections.isEmpty()) {
            continue;
        }
        // The group of direct connections carries no names, which is how it comes by the second
        // title.
        const bool named = !group.tenantName.isEmpty() && !group.domainName.isEmpty();
        rows.append(titleRow(named ? QStringLiteral("Domain:") + group.tenantName + QLatin1Char('/') + group.domainName
                                   : QStringLiteral("Direct Connection"),
                             _labelLimit));
        for (const ConnectionData& data : group.connections) {
            SearchDropdownItemOptions options;
            QString text;
            if (data.isLocal) {
                options.icon = withGap(deviceIcon(-1));
                options.content = new WrappedText(data.name, _labelLimit);
                text = data.name;
            } else {
                options.icon = withGap(deviceIcon(data.subType));
                auto* label = new DeviceLabel(data.stDeviceSetting.hostname, data.stDeviceSetting.manageIp);
                options.content = label;
                text = label->fullText();
            }
            options.onTap = [self, data] {
                if (!self || !self->_options.onSearchRecent) {
                    return;
                }
                auto report = self->_options.onSearchRecent;
                self->choose([report, data] { detach(report(data)); });
            };
            // Deleting runs as a task of its own, since it waits for the user's answer. The
            // guarded pointer covers a control destroyed before the click.
            options.onDelete = [self, data] {
                if (self) {
                    detach(self->deleteRecent(data));
                }
            };
            rows.append(row(QStringLiteral("recent"), text, options));
        }
    }
    // The recent items are shown for an empty field, so there is no host to pass on and the
    // callback receives an empty string.
    appendDirectConnect(rows, QString());
    return rows;
}

QList<QWidget*> SearchDeviceDropDown::givenDeviceRows()
{
    QList<QWidget*> rows;
    rows.append(titleRow(_options.connectItemTitle.value_or(QString()), _labelLimit));
    for (const SearchDeviceInfo& device : std::as_const(_options.connectDeviceList)) {
        rows.append(deviceRow(device));
    }
    return rows;
}

// Takes its own copy of the connection, because the row it came from may be gone by the time the
// user answers. The control is checked after each wait: if it disappears during the question
// nothing is deleted, and if it disappears during the deletion only the reload is skipped.
QCoro::Task<> SearchDeviceDropDown::deleteRecent(ConnectionData data)
{
    QPointer<SearchDeviceDropDown> self(this);
    auto asking = MessageBox::confirm(deleteQuestion);
    const bool yes = co_await std::move(asking);
    if (!yes || !self) {
        co_return;
    }
    auto deleting = app.connectionDb->deleteRecentConnection(data);
    co_await std::move(deleting);
    if (!self) {
        co_return;
    }
    // The items are read from the store again instead of being removed from the list in memory, so
    // the list shows what is really saved.
    auto reloading = self->loadRecentConnections();
    co_await std::move(reloading);
}
