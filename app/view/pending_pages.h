#pragma once

// Stand-ins for screens that the menus and the toolbar open but that are
// built elsewhere and not part of the program yet. Each one says so plainly
// when opened and returns nothing, so no caller mistakes it for the real
// screen; the real classes replace these under the same names.

#include "mgr/command_mgrs.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class Connection;

namespace pending {
// A box titled as the screen it stands for, saying that the screen is not
// available yet; completes when the user closes it.
QCoro::Task<> showUnavailable(QWidget* context, QString title);
} // namespace pending

// Stands for the incident bar at the right of the toolbar: an empty strip of
// its height, showing nothing.
class IncidentBar : public QWidget {
    Q_OBJECT
public:
    explicit IncidentBar(QWidget* parent = nullptr);
};
