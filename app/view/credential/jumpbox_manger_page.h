#pragma once

#include "mgr/login_profile_mgr.h"
#include "mgr/network_setting_mgr.h"
#include "view/credential/manager_page.h"

#include <memory>

// The jump boxes of one tenant and domain: add, edit, delete, or (in select
// mode) choose one.
class JumpboxMangerPage : public CredentialManagerPage {
    Q_OBJECT
public:
    JumpboxMangerPage(DialogRoute* route, bool selectMode, QWidget* parent = nullptr);

    // Opens the manager; in select mode the chosen jump box (the manager's own
    // object, linked to its key), else null.
    static QCoro::Task<NetworkSettingMgr::JumpboxPtr> show(QWidget* context, bool selectMode);

    // "Telnet", "SSH" or "SSH Public Key" for modes 0 to 2, else "".
    static QString modeName(int mode);

    const std::shared_ptr<NetworkSettingMgr>& networkSettingMgr() const { return _networkSettingMgr; }
    const std::shared_ptr<LoginProfileMgr>& loginProfileMgr() const { return _loginProfileMgr; }

protected:
    QList<TableHader> getTableHeader() const override;
    QList<TableRow> getTableRows() const override;
    int recordCount() const override;
    QCoro::Task<> loadRecords(DomainInfo domain) override;
    QCoro::Task<bool> editAndSave(int index) override;
    QString recordId(int index) const override;
    QCoro::Task<> deleteRecord(QString id) override;
    QVariant recordValue(int index) const override;

private:
    // Shared with the work in flight, which may outlive the page.
    std::shared_ptr<LoginProfileMgr> _loginProfileMgr;
    std::shared_ptr<NetworkSettingMgr> _networkSettingMgr;
};
