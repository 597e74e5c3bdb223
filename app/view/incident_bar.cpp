/*
 * Shows the incident, the unread messages and a Share button for the selected non-local session
 * while the user is logged in, and runs the menus behind them. Manager and login signals lead to
 * refresh(), which takes over the selected session; rebuild() then renews the texts and fits the
 * groups to the width. Menus start as plain entry lists, become widgets in showMenu(), and the
 * chosen action runs after the menu has hidden. Actions that go on after a wait work from copies
 * and a guard, as the bar or the session may be gone by then.
 */
#include "view/incident_bar.h"

#include "app.h"
#include "launcher.h"
#include "mgr/connection_db.h"
#include "mgr/connection_mgr.h"
#include "mgr/device_icon_mgr.h"
#include "mgr/incident_mgr.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "putty/putty_terminal.h"
#include "util/coro.h"
#include "util/string_helper.h"
#include "view/dlg_search_incident.h"
#include "view/incident_common.h"
#include "view/dlg_select_map_runbook.h"
#include "view/publish_page.h"
#include "view/text_divider.h"
#include "view/util_functions.h"
#include "view/view_icons.h"
#include "widget/message_box.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <termweave/frontend/xterm_helper.h>

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QWidgetAction>

#include <algorithm>

using incident_view::consoleLine;
using incident_view::requestForDomain;

namespace {

// The session's device joins the incident (and, when asked, is reported as
// the device's last incident); then the incident's summary is loaded again.
QCoro::Task<bool> addToIncident(ConnectionData data, std::shared_ptr<IncidentInfo> incident, bool asLastIncident)
{
    // Both data and incident are taken by value, so they live in the coroutine's frame through
    // every wait below.
    const QString devId = data.stDeviceSetting.devId;
    auto adding = app.web->addDevice2Incident(devId, incident->incidentId);
    co_await std::move(adding);
    if (asLastIncident) {
        // app.web is one shared object and other code may have run during the wait above, so
        // tenant and domain are set right before the call that follows.
        app.web->setTenantDomain(data.tenantId, data.domainId);
        auto reporting = app.web->updateLastIncidentId(devId, incident->incidentId);
        co_await std::move(reporting);
    }
    auto reloading = app.incidentMgr->refrenceIncident(incident);
    co_await std::move(reloading);
    // Carries no detail: it tells the caller just that the steps above ran to their end.
    co_return true;
}

// A button whose look comes from the controls laid out inside it.
class LayoutButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // QPushButton computes its size from its own text and icon, which are not used here. Without
    // this override fitGroups() would not see the width of a long alias.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The label is returned without a parent; the layout the caller adds it to takes care of that.
QLabel* iconLabel(const QString& file, int size)
{
    auto* label = new QLabel;
    label->setFixedSize(size, size);
    label->setPixmap(QIcon(assetImage(file)).pixmap(size, size));
    return label;
}

// One choosable or plain row of a bar menu.
class MenuRow : public QWidget {
public:
    MenuRow(const IncidentMenuEntry& entry, std::function<void()> onTap)
        : _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("incidentMenuRow"));
        setProperty("entryText", entry.text);
        setFixedHeight(entry.height);
        setMouseTracking(true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(8);
        // The image wins over the icon file when an entry has both. With neither, the text moves
        // to the left margin.
        if (!entry.image.isNull()) {
            auto* picture = new QLabel;
            picture->setFixedSize(20, 20);
            // The aspect ratio is kept, so a 40 x 20 image becomes 20 x 10 inside the square
            // label.
            picture->setPixmap(QPixmap::fromImage(entry.image).scaled(20, 20, Qt::KeepAspectRatio,
                                                                      Qt::SmoothTransformation));
            row->addWidget(picture);
        } else if (!entry.icon.isEmpty()) {
            row->addWidget(iconLabel(entry.icon, 20));
        }
        auto* text = new QLabel(entry.text);
        text->setTextFormat(Qt::PlainText);
        row->addWidget(text, 1);
        if (entry.checked) {
            auto* check = new QLabel;
            check->setObjectName(QStringLiteral("checkCircle"));
            check->setPixmap(ViewIcons::pixmap(ViewIcons::Kind::CheckCircle, 16, QColor(0x2e, 0xa0, 0x4f)));
            row->addWidget(check);
        }
        if (!entry.tooltip.isEmpty()) {
            WidgetSpec::normalTooltip(this, entry.tooltip);
        }
    }

protected:
    void enterEvent(QEnterEvent*) override
    {
        _hovered = true;
        update();
    }
    void leaveEvent(QEvent*) override
    {
        _hovered = false;
        update();
    }
    void paintEvent(QPaintEvent*) override
    {
        // A row without an action gets no highlight, since tapping it does nothing.
        if (_hovered && _onTap) {
            QPainter(this).fillRect(rect(), WidgetSpec::menuItemHovercolor());
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The position test lets the user call off a press by moving away from the row before
        // releasing the button.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
            _onTap();
        }
    }

private:
    std::function<void()> _onTap;
    bool _hovered = false;
};

// Just MenuRow receives onTap. Headers, texts and dividers drop it, so an action set on one of
// those kinds could not be tapped.
QWidget* entryWidget(const IncidentMenuEntry& entry, std::function<void()> onTap)
{
    switch (entry.kind) {
    case IncidentMenuEntry::Kind::header:
        return new TextDivider(entry.height, entry.text, true);
    case IncidentMenuEntry::Kind::text:
        // An empty tooltip is passed on as nullopt, that is as no tooltip at all.
        return new TextDivider(entry.height, entry.text, false,
                               entry.tooltip.isEmpty() ? std::nullopt : std::optional<QString>(entry.tooltip));
    case IncidentMenuEntry::Kind::divider: {
        // A divider is a text divider without text; its height alone sets the gap.
        auto* line = new TextDivider(entry.height, QString(), true);
        return line;
    }
    default:
        return new MenuRow(entry, std::move(onTap));
    }
}

// A name as the menus show it, with the whole name as tooltip once long.
void nameEntry(IncidentMenuEntry& entry, const QString& name)
{
    entry.text = StringHelper::ellipses(name, IncidentBar::nameLength);
    // The limit itself counts as long: a name of exactly nameLength characters gets the tooltip,
    // one character fewer does not.
    if (name.size() >= IncidentBar::nameLength) {
        entry.tooltip = name;
    }
}

// No action is set, which is what makes showMenu() add the entry as disabled.
IncidentMenuEntry header(const QString& text)
{
    IncidentMenuEntry entry;
    entry.kind = IncidentMenuEntry::Kind::header;
    entry.text = text;
    entry.height = 24;
    return entry;
}

IncidentMenuEntry operation(const QString& text, std::function<void()> action)
{
    IncidentMenuEntry entry;
    entry.kind = IncidentMenuEntry::Kind::operation;
    entry.text = text;
    entry.action = std::move(action);
    return entry;
}

IncidentMenuEntry divider(int height)
{
    IncidentMenuEntry entry;
    entry.kind = IncidentMenuEntry::Kind::divider;
    entry.height = height;
    return entry;
}

QWidget* group(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    // The right margin is part of the group's size hint, so the 10 px gap between groups is
    // already counted when fitGroups() adds up the widths.
    row->setContentsMargins(0, 0, 10, 0);
    row->setSpacing(6);
    return box;
}

} // namespace

IncidentBar::IncidentBar(int height, QWidget* parent) : QWidget(parent), _height(height)
{
    setObjectName(QStringLiteral("IncidentBar"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The bar's width comes from the toolbar; what it shows follows that
    // width, never the other way round.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The stretch takes the spare width, which pushes the groups to the right end of the bar.
    row->addStretch(1);

    QPointer<IncidentBar> guard(this);
    _incidentGroup = group(this);
    _incidentGroup->setObjectName(QStringLiteral("incidentGroup"));
    _incidentGroup->layout()->addWidget(iconLabel(QStringLiteral("incident.svg"), 20));
    _incidentGroup->layout()->addWidget(new QLabel(QStringLiteral("Incident:")));
    _incidentButton = new LayoutButton;
    _incidentButton->setObjectName(QStringLiteral("incidentDropdown"));
    _incidentButton->setFlat(true);
    // A press while the menu is open only closes it.
    _incidentButton->setAttribute(Qt::WA_NoMouseReplay);
    auto* inside = new QHBoxLayout(_incidentButton);
    inside->setContentsMargins(4, 0, 2, 0);
    inside->setSpacing(2);
    _incidentLabel = new QLabel;
    _incidentLabel->setObjectName(QStringLiteral("incidentAlias"));
    _incidentLabel->setStyleSheet(QStringLiteral("color: %1;").arg(WidgetSpec::primaryColor().name()));
    inside->addWidget(_incidentLabel);
    inside->addWidget(UtilWidgets::dropdownIcon(WidgetSpec::primaryColor()));
    connect(_incidentButton, &QPushButton::clicked, this, [guard] {
        if (guard) {
            detach(guard->showIncidentMenu());
        }
    });
    _incidentGroup->layout()->addWidget(_incidentButton);

    _messagesGroup = group(this);
    _messagesGroup->setObjectName(QStringLiteral("messagesGroup"));
    _messagesGroup->layout()->addWidget(iconLabel(QStringLiteral("message.svg"), 20));
    _messagesButton = new QPushButton;
    _messagesButton->setObjectName(QStringLiteral("messagesButton"));
    _messagesButton->setFlat(true);
    _messagesButton->setAttribute(Qt::WA_NoMouseReplay);
    _messagesButton->setStyleSheet(WidgetSpec::textButtonStyle());
    connect(_messagesButton, &QPushButton::clicked, this, [guard] {
        if (guard) {
            detach(guard->showMessagesMenu());
        }
    });
    _messagesGroup->layout()->addWidget(_messagesButton);
    _refreshButton = new QPushButton;
    _refreshButton->setObjectName(QStringLiteral("incidentRefresh"));
    _refreshButton->setFlat(true);
    _refreshButton->setFixedWidth(26);
    _refreshButton->setIcon(QIcon(assetImage(QStringLiteral("refresh_normal.svg"))));
    _refreshButton->setIconSize(QSize(20, 20));
    connect(_refreshButton, &QPushButton::clicked, this, [guard] {
        if (guard) {
            detach(guard->onRefresh());
        }
    });
    _messagesGroup->layout()->addWidget(_refreshButton);

    _shareGroup = group(this);
    _shareGroup->setObjectName(QStringLiteral("shareGroup"));
    _shareButton = new QPushButton(QStringLiteral("Share"));
    _shareButton->setObjectName(QStringLiteral("shareButton"));
    _shareButton->setFixedHeight(24);
    connect(_shareButton, &QPushButton::clicked, this, [guard] {
        if (guard) {
            detach(guard->onShare());
        }
    });
    _shareGroup->layout()->addWidget(_shareButton);

    row->addWidget(_incidentGroup);
    row->addWidget(_messagesGroup);
    row->addWidget(_shareGroup);

    // Parented connections: they go with the bar.
    if (app.connectionMgr) {
        connect(app.connectionMgr, &ConnectionMgr::changed, this, &IncidentBar::refresh);
        connect(app.connectionMgr->listNotifier, &ChangeNotifier::changed, this, &IncidentBar::refresh);
        connect(app.connectionMgr->selector, &ConnectionSelector::changed, this, &IncidentBar::refresh);
    }
    if (app.loginStatus) {
        connect(app.loginStatus, &LoginStatus::changed, this, &IncidentBar::refresh);
    }
    // Comes last because it writes to the labels and buttons created above.
    refresh();
}

// Closing a visible menu makes it emit aboutToHide, the signal a running showMenu() waits for.
// With nothing chosen, that coroutine then ends without running an action.
IncidentBar::~IncidentBar()
{
    if (_menu) {
        _menu->close();
    }
}

QSize IncidentBar::sizeHint() const
{
    // A hint of zero width means the bar never asks the toolbar for room; it takes what the
    // layout's stretch factor gives it.
    return {0, _height};
}

QSize IncidentBar::minimumSizeHint() const
{
    // Zero here as well, so the window can be made narrower than the groups; they are hidden
    // instead.
    return {0, _height};
}

// Decides which groups fit, giving up messages first, then the incident, then Share. With widths
// of 150, 120 and 70 for incident, messages and share, 300 px show the incident (220) and Share
// but not the messages (340); 200 px leave just Share, and 60 px nothing. The groups keep their
// full width or go; none is squeezed.
IncidentBar::Fit IncidentBar::fit(double available, double incidentWidth, double messagesWidth, double shareWidth)
{
    Fit fit;
    fit.incident = incidentWidth + shareWidth <= available;
    fit.messages = incidentWidth + messagesWidth + shareWidth <= available;
    fit.share = shareWidth <= available;
    return fit;
}

void IncidentBar::refresh()
{
    Connection* selected = app.connectionMgr ? app.connectionMgr->getSelectedConnection() : nullptr;
    // Local sessions are left out. A session without an incident passes an empty id for its
    // domain, so the manager hears of that case too.
    if (selected && !selected->connectionData.isLocal && app.incidentMgr) {
        app.incidentMgr->setLastUsedIncident(selected->connectionData.domainId,
                                             selected->incident ? selected->incident->incidentId : QString());
    }
    _session = selected;
    rebuild();
}

// The one test for whether the bar has something to show. session() builds on it, so after a
// logout or a switch to a local session the menus and actions stop at their own null check.
bool IncidentBar::isShowing() const
{
    return _session && !_session->connectionData.isLocal && app.loginStatus && app.loginStatus->isLogin;
}

Connection* IncidentBar::session() const
{
    return isShowing() ? _session.data() : nullptr;
}

QString IncidentBar::incidentText() const
{
    Connection* c = session();
    // No session and a session without an incident read the same, None.
    return c && c->incident ? c->incident->alias : QStringLiteral("None");
}

// With 12 messages, 3 unread, 2 maps, 5 devices and 4 users the last two lines read "12 Total
// Messages,3 Unread" and "2 Maps,5 Devices,4 Members".
QString IncidentBar::tooltipFor(const IncidentInfo& incident)
{
    const IncidentSummary& s = incident.summary;
    return QStringLiteral("ID:") + incident.incidentId + QLatin1Char('\n') + QStringLiteral("Subject:")
           + incident.name + QLatin1Char('\n') + QStringLiteral("Description:") + incident.description
           + QLatin1Char('\n') + QString::number(s.messageCount) + QStringLiteral(" Total Messages,")
           + QString::number(s.unreadCount) + QStringLiteral(" Unread\n") + QString::number(s.maps.size())
           + QStringLiteral(" Maps,") + QString::number(s.devices.size()) + QStringLiteral(" Devices,")
           + QString::number(s.userCount) + QStringLiteral(" Members\n");
}

QString IncidentBar::incidentTooltip() const
{
    Connection* c = session();
    return c && c->incident ? tooltipFor(*c->incident) : QString();
}

QString IncidentBar::messagesText() const
{
    Connection* c = session();
    // Falls back to zero without a session or an incident, so the button always has a text to be
    // measured by.
    const int unread = c && c->incident ? c->incident->summary.unreadCount : 0;
    return QString::number(unread) + QStringLiteral(" New Messages");
}

// Lists devices, maps and the chosen runbook, then a divider and the operations. Without an
// incident just Connect to Incident remains, and without a session the list is empty.
QList<IncidentMenuEntry> IncidentBar::incidentMenuEntries()
{
    QList<IncidentMenuEntry> entries;
    Connection* c = session();
    if (!c) {
        return entries;
    }
    // The actions outlive this call and run after the menu has closed, so each holds this guard
    // and does nothing once the bar is gone.
    QPointer<IncidentBar> guard(this);
    const std::shared_ptr<IncidentInfo> incident = c->incident;
    const QString ownDevice = c->connectionData.stDeviceSetting.devId;
    if (incident) {
        const IncidentSummary& summary = incident->summary;
        // A section gets its header just when it has rows, so no empty heading appears.
        if (!summary.devices.isEmpty()) {
            entries.append(header(QStringLiteral("Devices")));
        }
        for (const SearchDeviceInfo& device : summary.devices) {
            IncidentMenuEntry entry;
            entry.kind = IncidentMenuEntry::Kind::device;
            nameEntry(entry, device.name);
            if (app.deviceIconMgr) {
                entry.image = app.deviceIconMgr->getImageBySubType(device.subType, 20, 20);
            }
            // The check mark shows which of the incident's devices this session is connected to.
            entry.checked = device.id == ownDevice;
            // The device is captured as a copy: the loop variable refers into the summary, which
            // may be loaded again while the menu is open.
            entry.action = [guard, device] {
                if (guard) {
                    detach(guard->onDeviceEntry(device));
                }
            };
            entries.append(entry);
        }
        const QString chosenMap = app.incidentMgr->getCurSelMapId(incident->incidentId).value_or(QString());
        const std::optional<QString> chosenRunbook = app.incidentMgr->getCurSelRunbookpId(incident->incidentId);
        if (!summary.maps.isEmpty()) {
            entries.append(header(QStringLiteral("Maps")));
        }
        for (const IncidentMapInfo& map : summary.maps) {
            IncidentMenuEntry entry;
            entry.kind = IncidentMenuEntry::Kind::map;
            nameEntry(entry, map.name);
            entry.icon = QStringLiteral("map.svg");
            entry.checked = app.incidentMgr->getCurSelMapId(incident->incidentId) == map.id;
            entry.action = [guard, map] {
                if (guard) {
                    detach(guard->onMapEntry(map));
                }
            };
            entries.append(entry);
        }
        // A second pass, so that the runbook section comes after the complete list of maps and not
        // between two of them.
        for (const IncidentMapInfo& map : summary.maps) {
            // The optional is tested besides the id because chosenMap falls back to an empty
            // string; a map with an empty id would otherwise pass for chosen when none is.
            if (!app.incidentMgr->getCurSelMapId(incident->incidentId) || map.id != chosenMap) {
                continue;
            }
            for (const RunbookInfo& runbook : map.runbooks) {
                if (!chosenRunbook || runbook.id != *chosenRunbook) {
                    continue;
                }
                entries.append(header(QStringLiteral("Current Runbook")));
                IncidentMenuEntry entry;
                entry.kind = IncidentMenuEntry::Kind::runbook;
                nameEntry(entry, runbook.name);
                entry.icon = QStringLiteral("runbook.svg");
                entry.checked = true;
                entry.action = [guard, runbook] {
                    if (guard) {
                        detach(guard->onRunbookEntry(runbook));
                    }
                };
                entries.append(entry);
            }
        }
        entries.append(divider(9));
        // The session's own device is searched for by id in the incident's list, and adding it is
        // offered just when it is not found there.
        const bool belongs = std::any_of(summary.devices.cbegin(), summary.devices.cend(),
                                         [&](const SearchDeviceInfo& d) { return d.id == ownDevice; });
        if (!belongs) {
            entries.append(operation(QStringLiteral("Add Device to Incident"), [guard] {
                if (guard) {
                    detach(guard->onAddDevice());
                }
            }));
        }
        entries.append(operation(QStringLiteral("Select Map/Runbook"), [guard] {
            if (guard) {
                detach(guard->onSelectMapRunbook());
            }
        }));
    }
    // Outside the incident branches on purpose of use: it serves both to join a first incident and
    // to change to another one.
    entries.append(operation(QStringLiteral("Connect to Incident"), [guard] {
        if (guard) {
            detach(guard->onConnectToIncident());
        }
    }));
    if (incident) {
        entries.append(operation(QStringLiteral("Open in Tessaro"), [guard] {
            if (guard) {
                detach(guard->onOpenInTessaro());
            }
        }));
    }
    return entries;
}

QList<IncidentMenuEntry> IncidentBar::messagesMenuEntries()
{
    QList<IncidentMenuEntry> entries;
    Connection* c = session();
    if (!c || !c->incident) {
        return entries;
    }
    // A plain reference is enough here, as nothing in this method waits and the session holds the
    // incident meanwhile.
    const IncidentInfo& incident = *c->incident;
    IncidentMenuEntry counts;
    counts.kind = IncidentMenuEntry::Kind::text;
    counts.height = 32;
    counts.text = QString::number(incident.summary.messageCount) + QStringLiteral(" Total Messages, ")
                  + QString::number(incident.summary.unreadCount) + QStringLiteral(" Unread");
    entries.append(counts);
    entries.append(divider(5));
    // Name and description share one row; for the name Outage and the description Core down it
    // reads "Outage:Core down".
    const QString about = incident.name + QStringLiteral(":") + incident.description;
    IncidentMenuEntry subject;
    subject.kind = IncidentMenuEntry::Kind::text;
    subject.height = 32;
    subject.text = StringHelper::ellipses(about, messageTextLength);
    if (about.size() > messageTextLength) {
        subject.tooltip = about;
    }
    entries.append(subject);
    entries.append(divider(5));
    QPointer<IncidentBar> guard(this);
    entries.append(operation(QStringLiteral("Open in Tessaro"), [guard] {
        if (guard) {
            detach(guard->onOpenInTessaro());
        }
    }));
    return entries;
}

// Renews the texts on the existing widgets; no group is created here. The texts must be set before
// fitGroups(), which measures the groups by them.
void IncidentBar::rebuild()
{
    const bool showing = isShowing();
    _incidentLabel->setText(incidentText());
    const QString tip = incidentTooltip();
    // The kit's tooltip is made for one text: a new one replaces the old.
    for (NormalTooltip* old : _incidentButton->findChildren<NormalTooltip*>(Qt::FindDirectChildrenOnly)) {
        // Deleting inside the loop is fine because findChildren() returned a list of its own.
        delete old;
    }
    if (!tip.isEmpty()) {
        WidgetSpec::normalTooltip(_incidentButton, tip);
    }
    _incidentButton->setProperty("tooltipText", tip);
    // The button's size hint comes from the label inside it, so the layout around it has to be
    // told that the hint may have changed.
    _incidentButton->updateGeometry();
    _messagesButton->setText(messagesText());
    // The open menu belongs to a session that is no longer shown, so its actions would find no
    // session to work on.
    if (!showing && _menu) {
        _menu->close();
    }
    fitGroups();
}

void IncidentBar::fitGroups()
{
    QWidget* groups[3] = {_incidentGroup, _messagesGroup, _shareGroup};
    if (!isShowing()) {
        for (QWidget* g : groups) {
            g->hide();
        }
        return;
    }
    // Measured from the groups' size hints, which do not depend on what is
    // shown, so hiding a group never changes what the next fitting sees.
    for (int i = 0; i < 3; ++i) {
        // Layouts cache their size hints. Without dropping the cache, a text just set by rebuild()
        // could be measured at its former width.
        groups[i]->layout()->invalidate();
        _widths[i] = groups[i]->sizeHint().width();
    }
    const Fit shown = fit(width(), _widths[0], _widths[1], _widths[2]);
    _incidentGroup->setVisible(shown.incident);
    _messagesGroup->setVisible(shown.messages);
    _shareGroup->setVisible(shown.share);
}

void IncidentBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Showing or hiding groups cannot resize the bar, whose layout puts no constraint on it and
    // whose hints have zero width, so this does not loop.
    fitGroups();
}

QCoro::Task<> IncidentBar::showIncidentMenu()
{
    auto shown = showMenu(incidentMenuEntries(), _incidentButton);
    co_await std::move(shown);
}

QCoro::Task<> IncidentBar::showMessagesMenu()
{
    auto shown = showMenu(messagesMenuEntries(), _messagesButton);
    co_await std::move(shown);
}

// Opens the entries as a popup below the given button and stays suspended until it hides. Both
// menus go through here and share _menu, so at most one is open at a time.
QCoro::Task<> IncidentBar::showMenu(QList<IncidentMenuEntry> entries, QPushButton* under)
{
    if (!session()) {
        co_return;
    }
    // A call while a menu is open closes that one and opens nothing, which makes the buttons work
    // as toggles.
    if (_menu) {
        _menu->close();
        co_return;
    }
    // The menu is a child of the bar and can be deleted with it during the wait, hence the
    // QPointer and the tests before each later use.
    QPointer<QMenu> menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("incidentBarMenu"));
    menu->setStyleSheet(WidgetSpec::normalMenuStyle());
    menu->setMinimumWidth(220);
    // The chosen entry runs once the menu is gone.
    auto chosen = std::make_shared<std::function<void()>>();
    for (const IncidentMenuEntry& entry : entries) {
        auto* action = new QWidgetAction(menu);
        std::function<void()> onTap;
        if (entry.action) {
            // The choice is stored before the close, because closing emits aboutToHide and the
            // code waiting for that signal reads the choice.
            onTap = [menu, chosen, run = entry.action] {
                *chosen = run;
                if (menu) {
                    menu->close();
                }
            };
        }
        action->setDefaultWidget(entryWidget(entry, onTap));
        // Headers, texts and dividers carry no action and are therefore disabled.
        action->setEnabled(bool(entry.action));
        menu->addAction(action);
    }
    // Set before the popup opens, so that a second press, rebuild() or the destructor can reach
    // the menu and close it.
    _menu = menu;
    // popup() returns at once, so this signal is how the coroutine learns that the menu has gone.
    auto hidden = qCoro(menu.data(), &QMenu::aboutToHide);
    menu->popup(under->mapToGlobal(QPoint(0, under->height())));
    co_await std::move(hidden);
    if (menu) {
        // Deferred because this code may be running inside the menu's own signal.
        menu->deleteLater();
    }
    // Still empty when the menu was dismissed without a choice. From here on the bar itself is not
    // touched; the actions check their own guard.
    if (*chosen) {
        (*chosen)();
    }
}

QCoro::Task<> IncidentBar::openMap(QString url, QString incidentId)
{
    // An empty address is a normal case, for example when no map could be determined, so callers
    // need not test for it.
    if (url.isEmpty()) {
        co_return;
    }
    if (!incidentId.isEmpty()) {
        // Appended with an ampersand, so the address must already have a query part:
        // "map.html?t=T1&id=M1" with incident I7 becomes "map.html?t=T1&id=M1&i=I7".
        url += QStringLiteral("&i=") + incidentId;
    }
    auto opening = app.web->openUrl(this, url);
    co_await std::move(opening);
}

QCoro::Task<> IncidentBar::onAddDevice()
{
    Connection* c = session();
    if (!c || !c->incident) {
        co_return;
    }
    QPointer<IncidentBar> guard(this);
    // Copied before the question is asked, since the session can be closed while the dialog is
    // open. The shared_ptr below keeps the incident alive in the same way.
    const ConnectionData data = c->connectionData;
    const std::shared_ptr<IncidentInfo> incident = c->incident;
    auto asking = MessageBox::confirm(QStringLiteral("The currently connected device does not belong to the associated "
                                                     "incident. Are you sure you want to add this device?"));
    const bool yes = co_await std::move(asking);
    if (!yes) {
        co_return;
    }
    // The guard gives null if the bar went away during the question, where this would be a
    // dangling pointer. The last argument is false, so the incident is not reported as the
    // device's last one.
    auto adding = requestForDomain<bool>(guard.data(), data.tenantId, data.domainId,
                                         [data, incident] { return addToIncident(data, incident, false); });
    const std::optional<bool> added = co_await std::move(adding);
    // An empty optional means the request gave no result, and then there is nothing new to show.
    if (!guard || !added) {
        co_return;
    }
    rebuild();
}

QCoro::Task<> IncidentBar::onSelectMapRunbook()
{
    Connection* c = session();
    if (!c || !c->incident) {
        co_return;
    }
    QPointer<IncidentBar> guard(this);
    // Held for the whole dialog, which is handed a reference to the object and not the pointer
    // itself.
    const std::shared_ptr<IncidentInfo> incident = c->incident;
    auto choosing = DlgSelectMapRunbook::show(this, *incident);
    const std::optional<SelectMapRunbook> choice = co_await std::move(choosing);
    if (!choice) {
        co_return;
    }
    // The choice is kept in the incident manager by incident id, so it is stored even if the bar
    // has gone; just the redraw needs the bar.
    app.incidentMgr->setCurSelMap(incident->incidentId, choice->mapId, choice->mapName);
    app.incidentMgr->setCurSelRunbook(incident->incidentId, choice->runbookId, choice->runbookName);
    if (guard) {
        rebuild();
    }
}

QCoro::Task<> IncidentBar::onConnectToIncident()
{
    Connection* c = session();
    if (!c) {
        co_return;
    }
    QPointer<IncidentBar> guard(this);
    // The session pointer may not outlast the dialog. The id is what finds the session again
    // afterwards, or shows that it has been closed.
    const QString uniqueId = c->connectionData.uniqueId();
    const ConnectionData data = c->connectionData;
    auto asking = DlgSearchIncident::show(this, data);
    const std::optional<SearchIncidentResult> result = co_await std::move(asking);
    // Leaving the dialog without picking an incident changes nothing.
    if (!result || !result->incident) {
        co_return;
    }
    const std::shared_ptr<IncidentInfo> incident = result->incident;
    if (result->addDevice) {
        // A failure is shown; the session takes the incident all the same.
        auto adding = requestForDomain<bool>(guard.data(), data.tenantId, data.domainId,
                                             [data, incident] { return addToIncident(data, incident, true); });
        co_await std::move(adding);
    }
    // The session gets the chosen incident object; the one it held before
    // may be shared with other sessions and stays as it is.
    if (Connection* target = app.connectionMgr->find(uniqueId)) {
        target->incident = incident;
        // The bar listens to this signal, so refresh() records the incident as last used and
        // renews the texts; no direct rebuild() is needed.
        emit app.connectionMgr->changed();
    }
    // Recorded even when the session was closed in the meantime, because the list of recent
    // incidents does not depend on it.
    auto recording = app.connectionDb->addRecentIncident(*incident);
    co_await std::move(recording);
    consoleLine(QStringLiteral("_onConnectToIncident"));
}

QCoro::Task<> IncidentBar::onOpenInTessaro()
{
    Connection* c = session();
    if (!c || !c->incident) {
        co_return;
    }
    consoleLine(QStringLiteral("_onOpenInTessaro"));
    QPointer<IncidentBar> guard(this);
    const ConnectionData data = c->connectionData;
    const std::shared_ptr<IncidentInfo> incident = c->incident;
    const QString url = app.incidentMgr->getCurMapRunbookUrl(*incident);
    // A chosen map or runbook has an address and is opened directly; the code below is for the
    // case without one.
    if (!url.isEmpty()) {
        auto opening = openMap(url, incident->incidentId);
        co_await std::move(opening);
        co_return;
    }
    // No chosen map still among the incident's: a new empty map of its own,
    // which is neither chosen nor added to the incident.
    auto creating = requestForDomain<CreateMapRsp>(this, data.tenantId, data.domainId,
                                                   [] { return app.web->createMap(); });
    const std::optional<CreateMapRsp> rsp = co_await std::move(creating);
    // The guard is needed because openMap() is a member and hands the bar on to app.web.
    if (!guard || !rsp) {
        co_return;
    }
    // Stays empty when the reply holds no map, and openMap() then does nothing.
    QString address;
    if (rsp->map) {
        // Tenant T1, domain D1 and map M1 give "map.html?t=T1&d=D1&id=M1", to which openMap() adds
        // the incident.
        address = QStringLiteral("map.html?t=") + data.tenantId + QStringLiteral("&d=") + data.domainId
                  + QStringLiteral("&id=") + rsp->map->mapId;
    }
    auto opening = openMap(address, incident->incidentId);
    co_await std::move(opening);
}

QCoro::Task<> IncidentBar::onRefresh()
{
    Connection* c = session();
    if (!c || !c->incident) {
        co_return;
    }
    QPointer<IncidentBar> guard(this);
    auto reloading = app.incidentMgr->refrenceIncident(c->incident);
    co_await std::move(reloading);
    if (guard) {
        // Reads the unread count and the tooltip again from the session's incident.
        rebuild();
    }
}

QCoro::Task<> IncidentBar::onShare()
{
    // Unlike most actions here, sharing does not need an incident, just a session.
    Connection* c = session();
    if (!c) {
        co_return;
    }
    QPointer<IncidentBar> guard(this);
    const QString uniqueId = c->connectionData.uniqueId();
    auto checking = UtilFunctions::isPublishable(this);
    const bool publishable = co_await std::move(checking);
    // Looked up again after the check, as the session may have been closed while it ran. The page
    // is opened just if the check passed and both the bar and the session are still there.
    Connection* target = app.connectionMgr->find(uniqueId);
    if (!publishable || !guard || !target) {
        co_return;
    }
    QString selection;
    // A session without a terminal can still be shared, with an empty selection.
    if (target->terminal) {
        selection = QString::fromStdString(termweave::XtermHelper(target->terminal->terminal()).getSelectionText());
    }
    // Leading and trailing white space is cut off, so a selection of nothing but blanks counts as
    // empty.
    auto sharing = PublishPage::show(this, uniqueId, selection.trimmed());
    co_await std::move(sharing);
}

QCoro::Task<> IncidentBar::onDeviceEntry(SearchDeviceInfo device)
{
    consoleLine(QStringLiteral("slelect dev:") + device.name);
    Connection* c = session();
    if (!c) {
        co_return;
    }
    // An already open session for the device is selected instead of opening a second one.
    if (app.connectionMgr->trySelectByDevice(device)) {
        co_return;
    }
    if (!c->incident) {
        co_return;
    }
    // The new connection is given the current incident's id, since the device was picked from that
    // incident's list.
    auto opening = Launcher::addNewConnectionByDevice(this, device, c->incident->incidentId);
    co_await std::move(opening);
}

QCoro::Task<> IncidentBar::onMapEntry(IncidentMapInfo map)
{
    Connection* c = session();
    if (!c || !c->incident) {
        co_return;
    }
    auto opening = openMap(map.url, c->incident->incidentId);
    co_await std::move(opening);
    // The map was passed by value and lives in the coroutine's frame, so its name can still be
    // used after the wait.
    consoleLine(QStringLiteral("select map:") + map.name);
}

QCoro::Task<> IncidentBar::onRunbookEntry(RunbookInfo runbook)
{
    Connection* c = session();
    if (!c || !c->incident) {
        co_return;
    }
    // The id of the tapped runbook is passed along, where onOpenInTessaro() leaves it out and
    // relies on the stored choice.
    const QString url = app.incidentMgr->getCurMapRunbookUrl(*c->incident, runbook.id);
    auto opening = openMap(url, c->incident->incidentId);
    co_await std::move(opening);
    consoleLine(QStringLiteral("select runbookInfo:") + runbook.name);
}
