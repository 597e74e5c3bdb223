#pragma once

#include "model/incident_info.h"
#include "model/search_device_info.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class Connection;
class QLabel;
class QMenu;
class QPushButton;

// One entry of the incident bar's menus, as built from the selected session.
struct IncidentMenuEntry {
    enum class Kind { header, device, map, runbook, divider, operation, text };
    Kind kind = Kind::operation;
    QString text;
    QString tooltip;        // empty: none
    QString icon;           // an image of the assets' images/, or empty
    QImage image;           // a device-type picture instead of icon
    bool checked = false;   // the green check-circle after the text
    int height = 30;
    std::function<void()> action; // none: not choosable
};

// The strip at the right end of the home toolbar: the incident of the
// selected server session with its devices, maps and current runbook, the
// operations on it, its message counts, reload and Share. The groups give
// way from the left as the toolbar narrows: messages first, then the
// incident, Share last. Actions look the session up again after every wait,
// so a tab closed meanwhile is left alone.
class IncidentBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int nameLength = 25;
    static constexpr int messageTextLength = 30;

    explicit IncidentBar(int height = 32, QWidget* parent = nullptr);
    ~IncidentBar() override;

    // Which groups fit into the available width, by their measured widths.
    struct Fit {
        bool incident = false;
        bool messages = false;
        bool share = false;
    };
    static Fit fit(double available, double incidentWidth, double messagesWidth, double shareWidth);

    // The handler of the session, tab and login notifications: records the
    // selected server session's incident as the last used one and rebuilds.
    void refresh();

    // The selected session while the bar shows it, else none.
    Connection* session() const;
    bool isShowing() const;
    QString incidentText() const;
    QString incidentTooltip() const;
    QString messagesText() const;
    QList<IncidentMenuEntry> incidentMenuEntries();
    QList<IncidentMenuEntry> messagesMenuEntries();
    // The five-line summary shown over the incident button.
    static QString tooltipFor(const IncidentInfo& incident);

    QWidget* incidentGroup() const { return _incidentGroup; }
    QWidget* messagesGroup() const { return _messagesGroup; }
    QWidget* shareGroup() const { return _shareGroup; }
    QPushButton* incidentButton() const { return _incidentButton; }
    QPushButton* messagesButton() const { return _messagesButton; }
    QPushButton* refreshButton() const { return _refreshButton; }
    QPushButton* shareButton() const { return _shareButton; }
    // The incident or messages menu while it is open, else none.
    QMenu* openMenu() const { return _menu.data(); }

    QCoro::Task<> showIncidentMenu();
    QCoro::Task<> showMessagesMenu();
    QCoro::Task<> onAddDevice();
    QCoro::Task<> onSelectMapRunbook();
    QCoro::Task<> onConnectToIncident();
    QCoro::Task<> onOpenInTessaro();
    QCoro::Task<> onRefresh();
    QCoro::Task<> onShare();
    QCoro::Task<> onDeviceEntry(SearchDeviceInfo device);
    QCoro::Task<> onMapEntry(IncidentMapInfo map);
    QCoro::Task<> onRunbookEntry(RunbookInfo runbook);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void fitGroups();
    QCoro::Task<> showMenu(QList<IncidentMenuEntry> entries, QPushButton* under);
    // Appends "&i=" and the incident id and opens the address signed in.
    QCoro::Task<> openMap(QString url, QString incidentId);

    int _height;
    QPointer<Connection> _session;
    QWidget* _incidentGroup;
    QWidget* _messagesGroup;
    QWidget* _shareGroup;
    QPushButton* _incidentButton;
    QLabel* _incidentLabel;
    QPushButton* _messagesButton;
    QPushButton* _refreshButton;
    QPushButton* _shareButton;
    // The groups' widths as last measured (0 until then).
    double _widths[3] = {0, 0, 0};
    QPointer<QMenu> _menu;
};
