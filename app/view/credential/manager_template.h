#pragma once

#include "net/server_rsp.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class DialogRoute;
class PopupDropdown;
class QHBoxLayout;
class TableView;
class TenantDomainMgr;

// The common body of the credential managers: which tenant and domain of the
// server the manager works on (two dropdowns), an optional "Add" button, and
// the manager's table.
class ManagerTemplate : public QWidget {
    Q_OBJECT
public:
    using DomainChangeHandler = std::function<void(std::optional<DomainInfo>)>;

    // The table is taken over. The domain-change handler is called once with
    // the initial domain after the frame has first been shown, and after
    // every choice that changes the shown domain.
    ManagerTemplate(TableView* table, std::optional<DomainInfo> initialDomain, DomainChangeHandler onDomainChange,
                    std::function<void()> onAdd, QWidget* parent = nullptr);

    // The dialog's action row: "Cancel" running onClose (when given), then
    // "OK" running onOk (when given).
    static QList<QWidget*> buildActions(QWidget* context, std::function<void()> onClose = {},
                                        std::function<void()> onOk = {});

    // How a tenant or domain name is shown beside the other one: two long
    // names share 36 characters, a long one beside a short one takes what
    // the short one leaves.
    static QString shortenName(const QString& name, const QString& other);

    const QString& tenantName() const { return _tenantName; }
    const QString& domainName() const { return _domainName; }
    QStringList tenantItems() const;
    QStringList domainItems() const;
    PopupDropdown* tenantDropdown() const { return _tenantDropdown; }
    PopupDropdown* domainDropdown() const { return _domainDropdown; }

    void _selectTenant(int index);
    void _selectDomain(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    TenantDomainMgr* domains() const;

    std::optional<DomainInfo> _initialDomain;
    DomainChangeHandler _onDomainChange;
    QString _tenantName;
    QString _domainName;
    bool _reported = false;
    QHBoxLayout* _selectorRow = nullptr;
    PopupDropdown* _tenantDropdown = nullptr;
    PopupDropdown* _domainDropdown = nullptr;
};
