#pragma once

#include "mgr/network_setting_mgr.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class DialogRoute;
class PopupDropdown;
class QVBoxLayout;
class TQTextField;

// Creates or edits one jump box on a working copy; "OK" returns the copy once
// the checks pass (a new jump box with an empty ID). Saves nothing itself,
// except a private key made from its key choice.
class JumpboxPage : public QWidget {
    Q_OBJECT
public:
    // The jump box is copied; the given object never changes.
    JumpboxPage(DialogRoute* route, std::shared_ptr<NetworkSettingMgr> mgr, NetworkSettingMgr::JumpboxPtr jumpbox,
                QWidget* parent = nullptr);

    // Opens the editor; the working copy after "OK", else null.
    static QCoro::Task<NetworkSettingMgr::JumpboxPtr> show(QWidget* context, std::shared_ptr<NetworkSettingMgr> mgr,
                                                           NetworkSettingMgr::JumpboxPtr jumpbox = {});
    QWidget* buildDialog();

    static const QStringList& modes();

    const std::shared_ptr<NetworkSettingMgr>& networkSettingMgr() const { return _mgr; }
    const NetworkSettingMgr::JumpboxPtr& workingCopy() const { return _jumpbox; }
    bool isEdit() const { return _isEdit; }
    QString title() const { return _isEdit ? QStringLiteral("Edit Jumpbox") : QStringLiteral("New Jumpbox"); }
    const QString& confirmPassword() const { return _confirmPassword; }

    void _onChangeProtocol(int index);
    QCoro::Task<> _onSelectPrivateKey(int index);
    QCoro::Task<> _addPrivateKey();
    QString _valideInput() const;
    void onSubmit();
    QCoro::Task<> _showTestJumpbox();
    QCoro::Task<> showAdvanced();

    // The controls of the current form (rebuilt on a mode or key choice).
    TQTextField* field(const QString& label) const;
    PopupDropdown* modeDropdown() const { return _modeDropdown; }
    PopupDropdown* keyDropdown() const { return _keyDropdown; }

private:
    void rebuild(bool first = false);

    QPointer<DialogRoute> _route;
    std::shared_ptr<NetworkSettingMgr> _mgr;
    NetworkSettingMgr::JumpboxPtr _jumpbox;
    bool _isEdit;
    QString _confirmPassword;
    QVBoxLayout* _column = nullptr;
    QWidget* _form = nullptr;
    PopupDropdown* _modeDropdown = nullptr;
    PopupDropdown* _keyDropdown = nullptr;
};

// The second-level commands of a jump box, edited in a state of their own and
// written into the jump box on "OK".
class JumpboxAdvancedPage : public QWidget {
    Q_OBJECT
public:
    JumpboxAdvancedPage(DialogRoute* route, NetworkSettingMgr::JumpboxPtr jumpbox, QWidget* parent = nullptr);

    static QCoro::Task<> show(QWidget* context, NetworkSettingMgr::JumpboxPtr jumpbox);
    QWidget* buildDialog();

    QString _valideInput() const;
    void updateJumpbox();
    void onOk();

    TQTextField* field(const QString& label) const;

private:
    QPointer<DialogRoute> _route;
    NetworkSettingMgr::JumpboxPtr _jumpbox;
    QString _telnetCommand;
    QString _sshCommand;
    QString _enableCmd;
    QString _enablePasswordPrompt;
    QString _enablePassword;
    QString _confirmEnablePassword;
    QString _enablePrompt;
    QString _quitCmd;
};
