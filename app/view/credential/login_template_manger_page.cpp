/*
 * Lets the user manage the login templates of one tenant and domain in a dialog, and apply one of
 * them to device groups. The base page drives the table, the menu and the error boxes; the
 * overrides here supply rows, editing and deletion through the record manager. Table indexes refer
 * to the list copied when the rows were last built, not to the manager's live list. Edits are made
 * on a copy in the editor page and saved here afterwards. The page may be closed during a wait, so
 * coroutines check it before touching it again.
 */
#include "view/credential/login_template_manger_page.h"

#include "app.h"
#include "net/web_client.h"
#include "util/coro.h"
#include "view/credential/credential_dialogs.h"
#include "view/dlg_select_device_group.h"
#include "view/credential/login_template_page.h"
#include "widget/message_box.h"
#include "widget/util_widgets.h"

namespace {

// Filled by position, so the order has to follow the fields of ManagerTexts.
ManagerTexts templateTexts()
{
    return {QStringLiteral("Login Template Manager"),
            QString(),
            QStringLiteral("Please select the template to be edited first."),
            QStringLiteral("Please select the template to be deleted first."),
            QStringLiteral("Are you sure to delete the template(s)? All related device setting will be delete together."),
            QString()};
}

// The device group trees of the selected domain, or the server's refusal.
QCoro::Task<> loadGroups(QList<DeviceGroupTree>* trees)
{
    auto loading = app.web->getDeviceGroupTree();
    DeviceGroupTreeRes rsp = co_await std::move(loading);
    *trees = std::move(rsp.trees);
}

// The request is a by-value parameter, so the coroutine frame owns it until it is moved into the
// web call.
QCoro::Task<> applyOn(ApplyProfileInfoReq req)
{
    auto applying = app.web->applyProfile(std::move(req));
    co_await std::move(applying);
}

} // namespace

LoginTemplateMangerPage::LoginTemplateMangerPage(DialogRoute* route, QWidget* parent)
    : CredentialManagerPage(route, false, templateTexts(), parent),
      _loginProfileMgr(std::make_shared<LoginProfileMgr>(&app)),
      _networkSettingMgr(std::make_shared<NetworkSettingMgr>())
{
    setObjectName(QStringLiteral("loginTemplateMangerPage"));
    // setUp() calls virtual hooks such as getTableHeader() and multiSelect(), which do not reach
    // this class while the base constructor runs. It may also start the first load at once, so
    // both managers have to exist by now.
    setUp();
    _currentDomain = firstDomain();
}

QCoro::Task<> LoginTemplateMangerPage::show(QWidget* context)
{
    auto shown = UtilWidgets::normalShowDialog<bool>(
        [](DialogRoute* route) { return (new LoginTemplateMangerPage(route))->buildDialog(); }, context);
    co_await std::move(shown);
}

QList<TableHader> LoginTemplateMangerPage::getTableHeader() const
{
    return {{QStringLiteral("Template Name"), QStringLiteral("name"), 40},
            {QStringLiteral("Description"), QStringLiteral("description"), 60}};
}

// Row i comes from _shown[i], which is what lets the other overrides turn a table index into a
// template. The member is mutable because this override is const.
QList<TableRow> LoginTemplateMangerPage::getTableRows() const
{
    // Rows are built only when the table is refreshed: what they show from
    // now on is this list.
    _shown = _loginProfileMgr->profiles;
    QList<TableRow> rows;
    for (const LoginProfileMgr::ProfilePtr& profile : std::as_const(_shown)) {
        rows.append(TableRow{{QStringLiteral("name"), profile->name},
                             {QStringLiteral("description"), profile->description}});
    }
    return rows;
}

int LoginTemplateMangerPage::recordCount() const
{
    return int(_shown.size());
}

QCoro::Task<> LoginTemplateMangerPage::loadRecords(DomainInfo domain)
{
    QPointer<LoginTemplateMangerPage> self(this);
    // Shared copies keep both managers alive through the waits even if the page is destroyed.
    const std::shared_ptr<LoginProfileMgr> profiles = _loginProfileMgr;
    const std::shared_ptr<NetworkSettingMgr> settings = _networkSettingMgr;
    auto loadingProfiles = profiles->loadAllLoginProfiles(domain.guid, domain.tenantId);
    co_await std::move(loadingProfiles);
    auto loadingSettings = settings->loadUserNetworkSetting(domain.guid, domain.tenantId);
    co_await std::move(loadingSettings);
    // Reached only when both loads finished. A load that throws leaves the previous domain in
    // place, and applyToDevicegroup() goes on using that one.
    if (self) {
        self->_currentDomain = domain;
    }
}

QCoro::Task<LoginProfileMgr::ProfilePtr> LoginTemplateMangerPage::openEditor(LoginProfileMgr::ProfilePtr profile)
{
    auto editing = LoginTemplatePage::show(this, _loginProfileMgr, _networkSettingMgr, std::move(profile));
    co_return co_await std::move(editing);
}

// The result tells the base's _editAndRefresh() whether it still has to rebuild the rows.
QCoro::Task<bool> LoginTemplateMangerPage::editAndSave(int index)
{
    QPointer<LoginTemplateMangerPage> self(this);
    const std::shared_ptr<LoginProfileMgr> profiles = _loginProfileMgr;
    // The base passes -1 for a new template, which becomes a null pointer here. The template is
    // picked before the wait because a refresh meanwhile would replace _shown.
    const LoginProfileMgr::ProfilePtr given = index >= 0 && index < _shown.size() ? _shown.at(index) : nullptr;
    auto editing = openEditor(given);
    LoginProfileMgr::ProfilePtr edited = co_await std::move(editing);
    if (!edited || !self) {
        co_return false;
    }
    // The record manager gives a new template its id.
    auto saving = profiles->saveProfile(edited);
    LoginProfileMgr::ProfilePtr saved = co_await std::move(saving);
    if (!self) {
        co_return false;
    }
    if (given) {
        co_return true;
    }
    // A new template: its row is selected once the rows are rebuilt (none
    // when the server did not keep it).
    const int row = profiles->getProfileIndexByName(saved ? saved->name : edited->name);
    // The row can be selected only after the rows are rebuilt, so the refresh happens here and the
    // false below keeps the base from doing it a second time.
    self->refresh();
    if (row >= 0) {
        self->tableController()->setSelected(row, true);
    }
    co_return false;
}

// Has no range check of its own: deleteItem() first compares the index with recordCount(), which
// counts this same list.
QString LoginTemplateMangerPage::recordId(int index) const
{
    return _shown.at(index)->id;
}

QCoro::Task<> LoginTemplateMangerPage::deleteRecord(QString id)
{
    const std::shared_ptr<LoginProfileMgr> profiles = _loginProfileMgr;
    auto removing = profiles->deleteProfile(id);
    co_await std::move(removing);
}

QVariant LoginTemplateMangerPage::recordValue(int index) const
{
    return QVariant::fromValue(_shown.at(index));
}

QList<TQMenuItem> LoginTemplateMangerPage::_buildContextMenu(int index)
{
    QList<TQMenuItem> items = CredentialManagerPage::_buildContextMenu(index);
    // Applying takes a single template, so the entry is left out when several rows are selected.
    if (tableController()->getAllSelected().size() == 1) {
        QPointer<LoginTemplateMangerPage> self(this);
        items.append(TQMenuItem{QStringLiteral("Apply to Selected Device Groups"), nullptr, [self, index] {
                                    if (self) {
                                        detach(self->applyToDevicegroup(index));
                                    }
                                }});
    }
    return items;
}

QCoro::Task<> LoginTemplateMangerPage::applyToDevicegroup(int index)
{
    if (index < 0 || index >= _shown.size()) {
        auto warned = MessageBox::warn(QStringLiteral("Please select the template to be aplly first."));
        co_await std::move(warned);
        co_return;
    }
    if (!_currentDomain) {
        co_return;
    }
    QPointer<LoginTemplateMangerPage> self(this);
    const DomainInfo domain = *_currentDomain;
    // Copied by value, like the domain, so a reload or a domain change during the dialogs below
    // cannot alter what gets applied.
    const LoginProfile profile = *_shown.at(index);

    app.web->setTenantDomain(domain.tenantId, domain.guid);
    QList<DeviceGroupTree> trees;
    // The task writes into this frame's list, which stays alive because the frame is suspended
    // until the load ends.
    auto loading = webFailureOf(loadGroups(&trees));
    std::optional<WebExeption> failure = co_await std::move(loading);
    if (failure) {
        if (self && self->isVisible()) {
            auto shown = UtilWidgets::webExeptionMsgbox(self, QStringLiteral("Failed to load device group."), *failure);
            co_await std::move(shown);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    auto choosing = DlgSelectDeviceGroup::show(self, trees);
    const std::optional<QStringList> ids = co_await std::move(choosing);
    if (!ids || !self) {
        co_return;
    }
    auto asking = MessageBox::confirm(
        QStringLiteral("Are you sure you want to apply this login template to the selected device group(s)?"));
    const bool yes = co_await std::move(asking);
    if (!yes) {
        co_return;
    }
    // From here on the work needs only local copies, so an apply that was confirmed goes ahead
    // even if the page has been closed.
    ApplyProfileInfoReq req;
    req.applyGroup = true;
    req.deviceGroupIds = *ids;
    req.profile = profile;
    // Other flows may have selected another domain meanwhile.
    app.web->setTenantDomain(domain.tenantId, domain.guid);
    auto applying = webFailureOf(applyOn(std::move(req)));
    failure = co_await std::move(applying);
    if (!failure) {
        auto told = MessageBox::notify();
        co_await std::move(told);
        co_return;
    }
    if (self && self->isVisible()) {
        auto shown =
            UtilWidgets::webExeptionMsgbox(self, QStringLiteral("Failed applied to the Device Groups"), *failure);
        co_await std::move(shown);
    }
}
