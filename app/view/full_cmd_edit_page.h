#pragma once

#include "net/command_rsp.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DeviceTypeMgr;
class DeviceTypeView;
class DeviceTypeViewController;
class DialogRoute;
class PopupDropdown;
class QLabel;
class TQTextField;
class TextEditingController;

// The editor of one full-command definition, or of several new ones typed
// one per line. It works on its own state and never talks to the server.
class FullCmdEditPage : public QWidget {
    Q_OBJECT
public:
    FullCmdEditPage(DialogRoute* route, bool isNew, const FullCmdInfo& definition,
                    std::shared_ptr<const DeviceTypeMgr> deviceTypes, QWidget* parent = nullptr);

    // Opens the editor modally over the context. Empty on Cancel or close;
    // for New every definition built, for Edit exactly one.
    static QCoro::Task<QList<FullCmdInfo>> open(QWidget* context, bool isNew, FullCmdInfo definition,
                                                std::shared_ptr<const DeviceTypeMgr> deviceTypes);

    // The definitions of a command text: one per non-empty line, each line
    // trimmed on its own, later lines with an equal lower-case text dropped.
    static QList<FullCmdInfo> buildDefinitions(const QString& text, CommandModeType mode,
                                               const DeviceTypeViewController& types);
    // The first failing input check as the text to show, or none.
    static std::optional<QString> checkInput(const QString& text, const QList<FullCmdInfo>& built,
                                             const DeviceTypeViewController& types);

    // Checks the input and closes with the definitions, or shows why not.
    QCoro::Task<> save();
    void setMode(CommandModeType mode);

    CommandModeType mode() const { return _mode; }
    DeviceTypeViewController* controller() const { return _controller; }
    TQTextField* commandField() const { return _command; }
    TextEditingController* typeSearch() const { return _typeSearch; }
    DeviceTypeView* typeView() const { return _view; }
    QLabel* counter() const { return _counter; }
    QList<QWidget*> actions() const { return _actions; }
    const QList<FullCmdInfo>& result() const { return _result; }

private:
    void rebuild();

    DialogRoute* _route;
    bool _isNew;
    CommandModeType _mode = CommandModeType::showCommand;
    std::shared_ptr<const DeviceTypeMgr> _types;
    DeviceTypeViewController* _controller;
    TextEditingController* _typeSearch;
    TQTextField* _command = nullptr;
    PopupDropdown* _modeDropdown = nullptr;
    QLabel* _counter = nullptr;
    DeviceTypeView* _view = nullptr;
    QList<QWidget*> _actions;
    QList<FullCmdInfo> _result;
};
