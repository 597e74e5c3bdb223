#pragma once

#include "model/connection_data.h"
#include "model/search_device_info.h"
#include "net/server_rsp.h"
#include "widget/kit_timer.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class SearchDropdown;
class SearchDropdownListView;
class SearchDropdownModel;
class TextEditingController;

// One group of the recent connections: a domain's server devices, or (with
// empty ids and names) the direct connections.
struct RecentItems {
    QString domainId;
    QString domainName;
    QString tenantName;
    QList<ConnectionData> connections;
};

// The optional parameters of SearchDeviceDropDown.
struct SearchDeviceDropDownOptions {
    // Listed while the field is empty under connectItemTitle, instead of the
    // recent connections (only when a title is given).
    QList<SearchDeviceInfo> connectDeviceList;
    std::optional<QString> connectItemTitle;
    // Search this domain of this tenant only (both needed).
    QString domainId;
    QString tenantId;
    std::optional<int> listWidth; // none: the field's width
    // At most this many domains, and this many devices of each.
    int maxItemPerDomain = 6;
    // When given, lists end with a "Direct Connect" row that calls it with the search text.
    std::function<void(const QString&)> onDirectConnect;
    // A recent connection or a saved direct connection was chosen.
    std::function<QCoro::Task<>(ConnectionData)> onSearchRecent;
    QString placeholder = QStringLiteral("Type Device Name or IP Address...");
    KitTimerFactory timerFactory; // the end-of-input delay (tests)
};

// The device search field with its floating result list. Empty: the recent
// connections (or the caller's devices); one or two characters: a hint; from
// three characters on, 500 ms after the last keystroke: the saved direct
// connections whose name holds the text and, for a logged-in user, the
// server's devices by domain. Choices are reported through the callbacks;
// the control keeps no result of its own.
class SearchDeviceDropDown : public QWidget {
    Q_OBJECT
public:
    static constexpr int minSearchLength = 3;

    // labelLimit: the length from which a group title or a saved
    // connection's name shows its whole text in a tooltip.
    SearchDeviceDropDown(int labelLimit, std::function<QCoro::Task<>(SearchDeviceInfo)> onSelectDevice,
                         SearchDeviceDropDownOptions options = {}, QWidget* parent = nullptr);
    ~SearchDeviceDropDown() override;

    // A search of one domain: no domain titles, direct connections or "Direct Connect".
    bool isForIncident() const { return !_options.domainId.isEmpty(); }

    // The field that takes the keyboard focus; the caller gives and takes it.
    QWidget* editor() const;
    SearchDropdown* dropdown() const { return _dropdown; }
    TextEditingController* searchEditController() const { return _controller; }
    QString text() const;
    void setText(const QString& text);
    // Replaces the devices offered under connectItemTitle (an owner that
    // learns them after making the field).
    void setConnectDeviceList(QList<SearchDeviceInfo> devices);

    bool searching() const { return _searching; }
    bool hasResult() const { return _hasResult; }
    const QList<SearchDeviceResult>& serverResults() const { return _serverResults; }
    const QList<ConnectionData>& directConnections() const { return _directConnections; }
    const QList<ConnectionData>& recentConnections() const { return _recentConnections; }

    // The rows as the list would show them now (the shown list is built the same way).
    SearchDropdownListView* buildList();

    // The recent connections grouped by domain, the direct ones last;
    // server connections without domain id or name are left out.
    static QList<RecentItems> groupRecentItems(const QList<ConnectionData>& connections);

    QCoro::Task<> search(QString text);
    QCoro::Task<> loadRecentConnections();

signals:
    // The state behind the list changed (results, recent items, typing state).
    void listChanged();

private:
    QCoro::Task<> onEndOfInput();
    void onTextChanged();
    void clearResults();
    void refresh();
    QCoro::Task<> deleteRecent(ConnectionData data);

    QList<QWidget*> searchResultRows();
    QList<QWidget*> recentRows();
    QList<QWidget*> givenDeviceRows();
    QWidget* deviceRow(const SearchDeviceInfo& device);
    void appendDirectConnect(QList<QWidget*>& rows, const QString& text);
    void finishSearch();
    // The error box of a search of the saved connections that failed, if it did.
    QCoro::Task<> showLocalFailure(std::optional<QString> reason);
    void choose(std::function<void()> report);

    int _labelLimit;
    std::function<QCoro::Task<>(SearchDeviceInfo)> _onSelectDevice;
    SearchDeviceDropDownOptions _options;
    TextEditingController* _controller;
    SearchDropdownModel* _model;
    SearchDropdown* _dropdown;
    QString _lastText;
    bool _searching = false;
    bool _hasResult = false;
    QList<SearchDeviceResult> _serverResults;
    QList<ConnectionData> _directConnections;
    QList<ConnectionData> _recentConnections;
    // Replies of a search or recent load that a newer one (or a change of
    // the text) overtook are dropped: each carries the number it started with.
    quint64 _searchGeneration = 0;
    quint64 _recentGeneration = 0;
};
