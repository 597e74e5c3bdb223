#pragma once

#include "mgr/login_profile_mgr.h"
#include "mgr/network_setting_mgr.h"
#include "model/device_group.h"
#include "view/credential/manager_page.h"

#include <memory>
#include <optional>

// The login templates of one tenant and domain: add, edit, delete, and apply
// one template to device groups chosen from the server's group tree.
class LoginTemplateMangerPage : public CredentialManagerPage {
    Q_OBJECT
public:
    explicit LoginTemplateMangerPage(DialogRoute* route, QWidget* parent = nullptr);

    // Opens the manager; it returns nothing.
    static QCoro::Task<> show(QWidget* context);

    // Applies template `index` (of the rows shown) to the device groups the
    // user ticks, on the current domain.
    QCoro::Task<> applyToDevicegroup(int index);

    // The domain whose templates the rows show: the first domain, then each
    // domain whose load succeeded.
    const std::optional<DomainInfo>& currentDomain() const { return _currentDomain; }
    const std::shared_ptr<LoginProfileMgr>& loginProfileMgr() const { return _loginProfileMgr; }
    const std::shared_ptr<NetworkSettingMgr>& networkSettingMgr() const { return _networkSettingMgr; }

    QList<TQMenuItem> _buildContextMenu(int index) override;

protected:
    QList<TableHader> getTableHeader() const override;
    QList<TableRow> getTableRows() const override;
    int recordCount() const override;
    QCoro::Task<> loadRecords(DomainInfo domain) override;
    QCoro::Task<bool> editAndSave(int index) override;
    QString recordId(int index) const override;
    QCoro::Task<> deleteRecord(QString id) override;
    QVariant recordValue(int index) const override;
    bool multiSelect() const override { return true; }

private:
    // The template editor on a template (none for a new one): the edited
    // copy, or null when cancelled.
    QCoro::Task<LoginProfileMgr::ProfilePtr> openEditor(LoginProfileMgr::ProfilePtr profile);

    std::shared_ptr<LoginProfileMgr> _loginProfileMgr;
    std::shared_ptr<NetworkSettingMgr> _networkSettingMgr;
    std::optional<DomainInfo> _currentDomain;
    // The templates as the rows show them: a load that fails half-way may
    // leave the record manager with another domain's list, but the rows,
    // and what edit, delete and apply act on, stay those of the table.
    mutable QList<LoginProfileMgr::ProfilePtr> _shown;
};
