/*
 * Supplies the jump box part of a credential manager page: its texts, columns and rows, and the
 * load, edit and delete steps. The records are those in the jumpboxList of _networkSettingMgr, and
 * an index means a position in that list throughout. Server work holds the managers by shared
 * pointer and not through the page, so it can finish after the page is gone.
 */
#include "view/credential/jumpbox_manger_page.h"

#include "app.h"
#include "view/credential/jumpbox_page.h"
#include "widget/util_widgets.h"


namespace {

// Filled by position, so the order has to follow the fields of ManagerTexts.
ManagerTexts jumpboxTexts()
{
    return {QStringLiteral("Jumpbox Manager"),
            QStringLiteral("Select Jumpbox"),
            QStringLiteral("Please select the Jumpbox to be edited first."),
            QStringLiteral("Please select the Jumpbox to be deleted first."),
            QStringLiteral("Are you sure you want to delete the Jumpbox?"),
            QStringLiteral("Please select at least one jumpbox.")};
}

} // namespace

JumpboxMangerPage::JumpboxMangerPage(DialogRoute* route, bool selectMode, QWidget* parent)
    : CredentialManagerPage(route, selectMode, jumpboxTexts(), parent),
      _loginProfileMgr(std::make_shared<LoginProfileMgr>(&app)),
      _networkSettingMgr(std::make_shared<NetworkSettingMgr>())
{
    setObjectName(QStringLiteral("jumpboxMangerPage"));
    // Called here, when both managers exist; a virtual call made in the base constructor would not
    // reach this class.
    setUp();
}

QCoro::Task<NetworkSettingMgr::JumpboxPtr> JumpboxMangerPage::show(QWidget* context, bool selectMode)
{
    auto shown = UtilWidgets::normalShowDialog<NetworkSettingMgr::JumpboxPtr>(
        [selectMode](DialogRoute* route) { return (new JumpboxMangerPage(route, selectMode))->buildDialog(); },
        context);
    // A dialog closed without a result and one closed with a null pointer both come back as
    // nullptr.
    const std::optional<NetworkSettingMgr::JumpboxPtr> result = co_await std::move(shown);
    co_return result.value_or(nullptr);
}

// The stored mode is the index into the list, so the order of the names is fixed: 1 gives "SSH",
// while -1 or 3 gives an empty string.
QString JumpboxMangerPage::modeName(int mode)
{
    static const QStringList names{QStringLiteral("Telnet"), QStringLiteral("SSH"), QStringLiteral("SSH Public Key")};
    return mode >= 0 && mode < names.size() ? names.at(mode) : QString();
}

QList<TableHader> JumpboxMangerPage::getTableHeader() const
{
    return {{QStringLiteral("Alias"), QStringLiteral("alias"), 25},
            {QStringLiteral("IP Address"), QStringLiteral("ipAddr"), 25},
            {QStringLiteral("Mode"), QStringLiteral("mode"), 25},
            {QStringLiteral("Port"), QStringLiteral("port"), 25}};
}

// One row for each record in list order, under the keys named in getTableHeader().
QList<TableRow> JumpboxMangerPage::getTableRows() const
{
    QList<TableRow> rows;
    for (const NetworkSettingMgr::JumpboxPtr& box : _networkSettingMgr->jumpboxList) {
        rows.append(TableRow{{QStringLiteral("alias"), box->alias},
                             {QStringLiteral("ipAddr"), box->ipAddr},
                             {QStringLiteral("mode"), modeName(box->mode)},
                             {QStringLiteral("port"), QString::number(box->port)}});
    }
    return rows;
}

int JumpboxMangerPage::recordCount() const
{
    return int(_networkSettingMgr->jumpboxList.size());
}

QCoro::Task<> JumpboxMangerPage::loadRecords(DomainInfo domain)
{
    // The local pointers keep both managers alive in the coroutine frame, and nothing after the
    // first wait touches the page. The network settings are requested only once the profiles have
    // loaded, so an exception from the first load skips the second.
    const std::shared_ptr<LoginProfileMgr> profiles = _loginProfileMgr;
    const std::shared_ptr<NetworkSettingMgr> mgr = _networkSettingMgr;
    auto loadingProfiles = profiles->loadAllLoginProfiles(domain.guid, domain.tenantId);
    co_await std::move(loadingProfiles);
    auto loading = mgr->loadUserNetworkSetting(domain.guid, domain.tenantId);
    co_await std::move(loading);
}

// Not a coroutine: it passes on the task of editThenSave(). The callbacks capture the manager and
// a weak pointer to the page, not the page itself.
QCoro::Task<bool> JumpboxMangerPage::editAndSave(int index)
{
    const std::shared_ptr<NetworkSettingMgr> mgr = _networkSettingMgr;
    QPointer<QWidget> context(this);
    return editThenSave(
        mgr->jumpboxList, index,
        [mgr, context](NetworkSettingMgr::JumpboxPtr box) { return JumpboxPage::show(context, mgr, std::move(box)); },
        [mgr](NetworkSettingMgr::JumpboxPtr box) {
            // The list keeps each jump box linked to its key, as a load leaves it.
            box->linkedKey = mgr->getSshPrivateKeyById(box->SSHKeyId);
            return mgr->saveJumpbox(std::move(box));
        });
}

// The index must lie between 0 and recordCount() - 1, as at() does not accept others.
QString JumpboxMangerPage::recordId(int index) const
{
    return _networkSettingMgr->jumpboxList.at(index)->ID;
}

// Goes by id, so a change of positions in the list does not alter which record is meant.
QCoro::Task<> JumpboxMangerPage::deleteRecord(QString id)
{
    const std::shared_ptr<NetworkSettingMgr> mgr = _networkSettingMgr;
    auto removing = mgr->deleteJumbox(id);
    co_await std::move(removing);
}

QVariant JumpboxMangerPage::recordValue(int index) const
{
    // Wrapped as JumpboxPtr, the same type show() asks for as the dialog's result.
    return QVariant::fromValue(_networkSettingMgr->jumpboxList.at(index));
}
