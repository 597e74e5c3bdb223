#pragma once

#include "mgr/command_mgrs.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class DialogRoute;
class QCheckBox;
class QLabel;
class QPushButton;
class TQTextField;

// The "Execution Log" dialog: the switch of the automatic per-session log and
// its folder. It edits a copy of the given setting and hands the copy back on
// OK; the caller stores it.
class ExecutionLogDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 540;

    // The platform's folder picker: the chosen folder, or empty when cancelled.
    using FolderPicker = std::function<QString(QWidget* context, const QString& start)>;

    ExecutionLogDialog(DialogRoute* route, ExecutionLogSetting setting, FolderPicker picker = {},
                       QWidget* parent = nullptr);

    // Opens the dialog modally; the edited setting on OK, none on Cancel or close.
    static QCoro::Task<std::optional<ExecutionLogSetting>> show(QWidget* context, ExecutionLogSetting setting,
                                                                FolderPicker picker = {});

    const ExecutionLogSetting& setting() const { return _setting; }
    QCheckBox* enableBox() const { return _enable; }
    TQTextField* folderField() const { return _folder; }
    QPushButton* browseButton() const { return _browse; }
    QPushButton* openFolderButton() const { return _open; }

    // Ticking asks first; unticking does not.
    QCoro::Task<> onEnableChanged(bool ticked);
    void onBrowse();
    // Opens the typed folder in the file browser, only when it is an
    // existing directory: a typed text is never handed to the system as is.
    void onOpenFolder();

private:
    void applyEnabled();

    DialogRoute* _route;
    ExecutionLogSetting _setting;
    FolderPicker _picker;
    QCheckBox* _enable = nullptr;
    QWidget* _warning = nullptr;
    TQTextField* _folder = nullptr;
    QPushButton* _browse = nullptr;
    QPushButton* _open = nullptr;
};
