/*
 * Lets the user pick a tenant and one of its domains above a manager's table, and reports the
 * picked domain to the owner's handler. The choice is held as two names, and rebuild() makes both
 * dropdowns afresh from those names and the tenant list in TenantDomainMgr. A dropdown's index
 * goes to _selectTenant or _selectDomain, which turns it into a name, looks up the domain record
 * and passes that to the handler. The first report comes from showEvent instead, so a domain
 * reaches the handler without a click.
 */
#include "view/credential/manager_template.h"

#include "app.h"
#include "mgr/tenant_domain_mgr.h"
#include "util/string_helper.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/table_view.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Names up to this length are shown whole, whatever stands beside them.
constexpr int longName = 18;
// Characters both names share, twice longName, so a short neighbour always leaves at least 18 for
// the long one.
constexpr int sharedRoom = 36;

} // namespace

ManagerTemplate::ManagerTemplate(TableView* table, std::optional<DomainInfo> initialDomain,
                                 DomainChangeHandler onDomainChange, std::function<void()> onAdd, QWidget* parent)
    : QWidget(parent), _initialDomain(std::move(initialDomain)), _onDomainChange(std::move(onDomainChange))
{
    setObjectName(QStringLiteral("managerTemplate"));
    setFixedSize(640, 460);
    setFont(Themes::defaultTextStyle());

    std::optional<DomainInfo> domain = _initialDomain;
    // Without a given domain the manager is asked with two empty names. If that finds nothing
    // either, the first tenant's name is taken and the domain name stays empty for rebuild() to
    // fill.
    if (!domain) {
        domain = domains()->getDomainInfo(QString(), QString());
    }
    if (!domain) {
        const TenantList& tenants = domains()->tenantList();
        if (!tenants.tenants.isEmpty()) {
            _tenantName = tenants.tenants.first().name;
        }
    } else {
        _tenantName = domain->tenantName;
        _domainName = domain->name;
    }
    // Keeps the domain found above, so showEvent reports that one and not the empty argument.
    _initialDomain = domain;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _selectorRow = new QHBoxLayout;
    _selectorRow->setSpacing(4);
    column->addLayout(_selectorRow);
    if (onAdd) {
        auto* addRow = new QHBoxLayout;
        addRow->addWidget(UtilWidgets::normalAddButton(this, std::move(onAdd)));
        addRow->addStretch(1);
        column->addLayout(addRow);
    }
    // The table becomes a child of this frame and is destroyed with it.
    table->setParent(this);
    column->addWidget(table, 1);
    rebuild();
}

TenantDomainMgr* ManagerTemplate::domains() const
{
    return app.domainMgr;
}

QList<QWidget*> ManagerTemplate::buildActions(QWidget* context, std::function<void()> onClose,
                                              std::function<void()> onOk)
{
    QList<QWidget*> actions;
    if (onClose) {
        actions.append(UtilWidgets::nonDefaultButton(context, std::move(onClose)));
    }
    if (onOk) {
        actions.append(UtilWidgets::defaultButton(std::move(onOk)));
    }
    return actions;
}

// Examples: 30 characters beside 10 have a limit of 26 and are cut with 23 passed to ellipses; 20
// beside 10 also have 26 and stay whole; 30 beside 25 have 18 and are cut with 15. The three
// subtracted leave room for the dots.
QString ManagerTemplate::shortenName(const QString& name, const QString& other)
{
    const int length = int(name.size());
    if (length <= longName) {
        return name;
    }
    const int limit = other.size() > longName ? longName : sharedRoom - int(other.size());
    if (limit < length) {
        return StringHelper::ellipses(name, limit - 3);
    }
    return name;
}

QStringList ManagerTemplate::tenantItems() const
{
    QStringList items;
    for (const TenantInfo& tenant : domains()->tenantList().tenants) {
        items.append(tenant.name);
    }
    return items;
}

// Takes the domains of the first tenant whose name matches _tenantName; the list is empty when
// none matches.
QStringList ManagerTemplate::domainItems() const
{
    QStringList items;
    for (const TenantInfo& tenant : domains()->tenantList().tenants) {
        if (tenant.name == _tenantName) {
            for (const DomainInfo& domain : tenant.domains) {
                items.append(domain.name);
            }
            break;
        }
    }
    return items;
}

void ManagerTemplate::rebuild()
{
    const QStringList domainNames = domainItems();
    // A domain name that the tenant doesn't have gives way to its first domain. With no domains
    // the name is left as it is.
    if (!domainNames.isEmpty() && !domainNames.contains(_domainName)) {
        _domainName = domainNames.first();
    }
    // takeAt hands the item over, so it is deleted here. The widgets go through deleteLater
    // because rebuild() can run inside the callback of a dropdown that is being replaced. Spacing
    // and stretch items have no widget.
    while (QLayoutItem* item = _selectorRow->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->deleteLater();
        }
        delete item;
    }
    QPointer<ManagerTemplate> self(this);
    PopupDropdown::Options tenantOptions;
    tenantOptions.onSelectedIndex = [self](int index) {
        if (self) {
            self->_selectTenant(index);
        }
    };
    PopupDropdown::Options domainOptions;
    domainOptions.onSelectedIndex = [self](int index) {
        if (self) {
            self->_selectDomain(index);
        }
    };
    // Each name is shortened against the other, so a change to either one needs both dropdowns
    // made again.
    _tenantDropdown = new PopupDropdown(tenantItems(), shortenName(_tenantName, _domainName), tenantOptions);
    _tenantDropdown->setObjectName(QStringLiteral("tenantDropdown"));
    _domainDropdown = new PopupDropdown(domainNames, shortenName(_domainName, _tenantName), domainOptions);
    _domainDropdown->setObjectName(QStringLiteral("domainDropdown"));
    _selectorRow->addWidget(new QLabel(QStringLiteral("Tenant:")));
    _selectorRow->addWidget(_tenantDropdown);
    _selectorRow->addSpacing(20);
    _selectorRow->addWidget(new QLabel(QStringLiteral("Domain:")));
    _selectorRow->addWidget(_domainDropdown);
    _selectorRow->addStretch(1);
}

void ManagerTemplate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing the frame again after hiding it must not report the initial domain a second time.
    if (_reported || !_initialDomain || !_onDomainChange) {
        return;
    }
    _reported = true;
    // After the first frame, as a page's own first load has already begun.
    QPointer<ManagerTemplate> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->_onDomainChange(self->_initialDomain);
        }
    });
}

void ManagerTemplate::_selectTenant(int index)
{
    const QStringList items = tenantItems();
    // Choosing the current tenant again does nothing, so the handler isn't run without a change.
    if (index < 0 || index >= items.size() || items.at(index) == _tenantName) {
        return;
    }
    const QString name = items.at(index);
    // The empty domain name leaves the choice of domain to the manager. When it returns none, the
    // handler still runs, with an empty optional.
    const std::optional<DomainInfo> domain = domains()->getDomainInfo(name, QString());
    _tenantName = name;
    _domainName = domain ? domain->name : QString();
    rebuild();
    if (_onDomainChange) {
        _onDomainChange(domain);
    }
}

void ManagerTemplate::_selectDomain(int index)
{
    const QStringList items = domainItems();
    if (index < 0 || index >= items.size() || items.at(index) == _domainName) {
        return;
    }
    const QString name = items.at(index);
    const std::optional<DomainInfo> domain = domains()->getDomainInfo(_tenantName, name);
    // Here the handler runs before the name and the dropdowns change, so domainName() still gives
    // the previous domain during the call; _selectTenant does it the other way round. The last
    // used domain is recorded just when a record was found and a handler exists.
    if (_onDomainChange) {
        _onDomainChange(domain);
        if (domain) {
            domains()->lastUseDomainId = domain->guid;
        }
    }
    _domainName = name;
    rebuild();
}
