/*
 * Fits the shared credential manager page to the SSH private keys held by a NetworkSettingMgr.
 * Rows, count, ids and results are all read by position from sshPrivateKeyList, so a row index is
 * valid only against the list as it stands. Loading, saving and deleting go through the same
 * manager, which the tasks hold on to themselves.
 */
#include "view/credential/private_key_manger_page.h"

#include "view/credential/private_key_page.h"
#include "widget/util_widgets.h"


namespace {

ManagerTexts keyTexts()
{
    // The values fill ManagerTexts by position, so their order must follow its fields.
    return {QStringLiteral("Private Key Manager"),
            QStringLiteral("Select private key..."),
            QStringLiteral("Please select the private key to be edited first."),
            QStringLiteral("Please select the private key to be deleted first."),
            QStringLiteral("Are you sure you want to delete the private key?"),
            QStringLiteral("Please select one private key first.")};
}

} // namespace

PrivateKeyMangerPage::PrivateKeyMangerPage(DialogRoute* route, bool selectMode, QWidget* parent)
    : CredentialManagerPage(route, selectMode, keyTexts(), parent),
      _networkSettingMgr(std::make_shared<NetworkSettingMgr>())
{
    setObjectName(QStringLiteral("privateKeyMangerPage"));
    // Called here and not from the base constructor, where virtual calls would not yet reach this
    // class's overrides.
    setUp();
}

QCoro::Task<NetworkSettingMgr::KeyPtr> PrivateKeyMangerPage::show(QWidget* context, bool selectMode)
{
    auto shown = UtilWidgets::normalShowDialog<NetworkSettingMgr::KeyPtr>(
        [selectMode](DialogRoute* route) { return (new PrivateKeyMangerPage(route, selectMode))->buildDialog(); },
        context);
    const std::optional<NetworkSettingMgr::KeyPtr> result = co_await std::move(shown);
    // A dialog closed without a result gives an empty optional, which becomes a null key.
    co_return result.value_or(nullptr);
}

QList<TableHader> PrivateKeyMangerPage::getTableHeader() const
{
    return {{QStringLiteral("Alias"), QStringLiteral("alias"), 40},
            {QStringLiteral("Private Key"), QStringLiteral("keyName"), 60}};
}

QList<TableRow> PrivateKeyMangerPage::getTableRows() const
{
    QList<TableRow> rows;
    for (const NetworkSettingMgr::KeyPtr& key : _networkSettingMgr->sshPrivateKeyList) {
        // The keys must match the column keys in getTableHeader.
        rows.append(TableRow{{QStringLiteral("alias"), key->alias}, {QStringLiteral("keyName"), key->keyName}});
    }
    return rows;
}

int PrivateKeyMangerPage::recordCount() const
{
    return int(_networkSettingMgr->sshPrivateKeyList.size());
}

QCoro::Task<> PrivateKeyMangerPage::loadRecords(DomainInfo domain)
{
    // This copy lives in the coroutine frame and keeps the manager alive while the load is
    // suspended, even if the page is destroyed. Nothing after the wait touches the page.
    const std::shared_ptr<NetworkSettingMgr> mgr = _networkSettingMgr;
    auto loading = mgr->loadUserNetworkSetting(domain.guid, domain.tenantId);
    co_await std::move(loading);
}

QCoro::Task<bool> PrivateKeyMangerPage::editAndSave(int index)
{
    const std::shared_ptr<NetworkSettingMgr> mgr = _networkSettingMgr;
    QPointer<QWidget> context(this);
    // Not a coroutine itself: it passes on the task of editThenSave. The list goes in by value, so
    // a reload while the editor is open can't change which record is edited. The lambdas hold the
    // manager and a guarded pointer instead of the page.
    return editThenSave(
        mgr->sshPrivateKeyList, index,
        [mgr, context](NetworkSettingMgr::KeyPtr key) { return PrivateKeyPage::show(context, mgr, std::move(key)); },
        [mgr](NetworkSettingMgr::KeyPtr key) { return mgr->savePrivateKey(std::move(key)); });
}

QString PrivateKeyMangerPage::recordId(int index) const
{
    // The index must be in range; at() doesn't tolerate another.
    return _networkSettingMgr->sshPrivateKeyList.at(index)->ID;
}

QCoro::Task<> PrivateKeyMangerPage::deleteRecord(QString id)
{
    const std::shared_ptr<NetworkSettingMgr> mgr = _networkSettingMgr;
    auto removing = mgr->deletePrivateKey(id);
    co_await std::move(removing);
}

QVariant PrivateKeyMangerPage::recordValue(int index) const
{
    // Wrapped as KeyPtr, the same type that show() asks the dialog for.
    return QVariant::fromValue(_networkSettingMgr->sshPrivateKeyList.at(index));
}
