#pragma once

#include "mgr/network_setting_mgr.h"
#include "view/credential/manager_page.h"

#include <memory>

// The private keys of one tenant and domain: add, edit, delete, or (in
// select mode) choose one.
class PrivateKeyMangerPage : public CredentialManagerPage {
    Q_OBJECT
public:
    PrivateKeyMangerPage(DialogRoute* route, bool selectMode, QWidget* parent = nullptr);

    // Opens the manager; in select mode the chosen key (the manager's own
    // object), else null.
    static QCoro::Task<NetworkSettingMgr::KeyPtr> show(QWidget* context, bool selectMode);

    const std::shared_ptr<NetworkSettingMgr>& networkSettingMgr() const { return _networkSettingMgr; }

protected:
    QList<TableHader> getTableHeader() const override;
    QList<TableRow> getTableRows() const override;
    int recordCount() const override;
    QCoro::Task<> loadRecords(DomainInfo domain) override;
    QCoro::Task<bool> editAndSave(int index) override;
    QString recordId(int index) const override;
    QCoro::Task<> deleteRecord(QString id) override;
    QVariant recordValue(int index) const override;
    bool refreshAfterFailedChange() const override { return true; }
    bool firstLoadAfterShow() const override { return true; }

private:
    // Shared with the work in flight, which may outlive the page.
    std::shared_ptr<NetworkSettingMgr> _networkSettingMgr;
};
