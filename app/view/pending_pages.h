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

// Stands for the automatic execution-log dialog (the switch and the log
// folder). Never returns a setting, so nothing is changed through it.
class ExecutionLogDialog {
public:
    static QCoro::Task<std::optional<ExecutionLogSetting>> show(QWidget* context, ExecutionLogSetting setting);
};

// Stands for the login template manager.
class LoginTemplateMangerPage {
public:
    static QCoro::Task<> show(QWidget* context);
};

// Stands for the automation dialog that sends a session's recorded commands.
class AutomationCommandDialog {
public:
    static QCoro::Task<> show(QWidget* context, Connection* connection, QStringList commands);
};
