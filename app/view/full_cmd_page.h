#pragma once

#include "net/command_rsp.h"
#include "net/server_rsp.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class DeviceTypeMgr;
class DialogRoute;
class PopupDropdown;
class QLabel;
class TableView;
class TableViewController;
class TextEditingController;

// The full-command definitions of one tenant: list, search, New, Edit and
// Delete. Every change is one submit; after it the list is loaded again and
// handed to FullCmdMgr, so open sessions use the new definitions at once.
class FullCmdPage : public QWidget {
    Q_OBJECT
public:
    explicit FullCmdPage(DialogRoute* route, QWidget* parent = nullptr);

    // Opens the page modally over the context; completes when it closes.
    static QCoro::Task<> open(QWidget* context);

    // Loads the selected tenant's device types and definitions. A reply is
    // used only while its load is the latest and the page is open.
    QCoro::Task<> refresh();
    void search();
    void changeTenant(int index);
    QCoro::Task<> addNew();
    QCoro::Task<> editSelected();
    QCoro::Task<> deleteSelected();

    const QList<TenantInfo>& tenants() const { return _tenants; }
    int tenantIndex() const { return _tenantIndex; }
    const QList<FullCmdInfo>& definitions() const { return _definitions; }
    const QList<int>& shown() const { return _shown; }
    // The selected definition, or none.
    std::optional<FullCmdInfo> selectedDefinition() const;
    std::shared_ptr<const DeviceTypeMgr> deviceTypes() const { return _deviceTypes; }

    // What a row's cells show.
    QString commandCellText(int shownRow) const;
    QString modeCellText(int shownRow) const;
    QString deviceTypeCellText(int shownRow) const;

    TableViewController* table() const { return _table; }
    TableView* tableView() const { return _tableView; }
    TextEditingController* searchText() const { return _search; }
    QLabel* counter() const { return _counter; }
    PopupDropdown* tenantDropdown() const { return _tenantDropdown; }

private:
    std::optional<QString> selectedTenantId() const;
    void rebuild();
    // The submit of New, Edit or Delete; refreshes after a success.
    QCoro::Task<> commit(QString tenantId, QList<FullCmdInfo> upsert, QStringList remove, QString failure);

    DialogRoute* _route;
    QList<TenantInfo> _tenants;
    int _tenantIndex = 0;
    QList<FullCmdInfo> _definitions;
    QList<int> _shown;
    std::shared_ptr<const DeviceTypeMgr> _deviceTypes;
    quint64 _loadGeneration = 0;

    TextEditingController* _search;
    TableViewController* _table;
    TableView* _tableView = nullptr;
    QLabel* _counter = nullptr;
    PopupDropdown* _tenantDropdown = nullptr;
};
