/*
 * Lets a user edit one jump box on a copy made by the constructor, so the caller's object stays as
 * it was. The controls write into the page's state through pointers, and rebuild() draws them anew
 * when the mode or key choice changes. OK and Test run the same checks in _valideInput(); OK hands
 * the copy back through the route, and show() turns a dialog closed without a result into null.
 * The advanced dialog shares the copy but buffers its own fields until its OK. A private key added
 * on the way is saved through the manager at once.
 */
#include "view/credential/jumpbox_page.h"

#include "model/cli_protocol.h"
#include "net/web_rsp.h"
#include "util/coro.h"
#include "view/credential/credential_dialogs.h"
#include "util/string_helper.h"
#include "view/credential/jumpbox_test_page.h"
#include "view/credential/private_key_page.h"
#include "widget/dialog_route.h"
#include "widget/message_box.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"
#include "widget/wording/wording.h"
#include "widget/widget_look.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QUuid>
#include <QVBoxLayout>

namespace {

constexpr int rowHeight = 32;

// The label doubles as the object name, colon included, because field() finds a text field by that
// name.
TQTextField* namedField(TQTextFieldOptions options, const QString& label)
{
    auto* field = new TQTextField(std::move(options));
    field->setObjectName(label);
    return field;
}

// A one-line field that writes every change into `target`.
TQTextField* boundField(const QString& label, QString* target, bool hidden = false)
{
    // The field keeps the raw pointer, so the string must outlive it: callers pass members of the
    // page or of the jump box that the page holds.
    TQTextFieldOptions options;
    options.text = *target;
    options.obscureText = hidden;
    options.onChanged = [target](const QString& text) { *target = text; };
    return namedField(std::move(options), label);
}

// Takes both pointers by value so that its frame owns them while the save runs. The result goes
// out through `saved`, because webFailureOf() yields only the failure; the caller's variable must
// live until the task ends and stays untouched if the save throws.
QCoro::Task<> saveKey(std::shared_ptr<NetworkSettingMgr> mgr, NetworkSettingMgr::KeyPtr key, bool* saved)
{
    auto saving = mgr->savePrivateKey(std::move(key));
    *saved = co_await std::move(saving);
}

} // namespace

JumpboxPage::JumpboxPage(DialogRoute* route, std::shared_ptr<NetworkSettingMgr> mgr,
                         NetworkSettingMgr::JumpboxPtr jumpbox, QWidget* parent)
    : QWidget(parent), _route(route), _mgr(std::move(mgr)), _jumpbox(std::make_shared<Jumpbox>()),
      _isEdit(bool(jumpbox))
{
    setObjectName(QStringLiteral("jumpboxPage"));
    if (jumpbox) {
        _jumpbox->copy(*jumpbox);
        // Prefilled to match, so that an edit which leaves the password alone passes the
        // comparison in _valideInput().
        _confirmPassword = _jumpbox->password;
    } else {
        // A new jump box starts as Telnet: mode 0 is the first entry of modes(), and 23 is the
        // Telnet port.
        _jumpbox->type = 0;
        _jumpbox->port = 23;
        _jumpbox->mode = 0;
        _jumpbox->setDefaultPrompt();
    }
    setFixedWidth(420);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);

    auto* buttons = new QHBoxLayout;
    auto* advanced = new QPushButton(QStringLiteral("Advanced"));
    auto* test = new QPushButton(QStringLiteral("Test"));
    QPointer<JumpboxPage> self(this);
    connect(advanced, &QPushButton::clicked, this, [self] {
        if (self) {
            detach(self->showAdvanced());
        }
    });
    connect(test, &QPushButton::clicked, this, [self] {
        if (self) {
            detach(self->_showTestJumpbox());
        }
    });
    buttons->addStretch(1);
    buttons->addWidget(advanced);
    buttons->addWidget(test);
    _column->addLayout(buttons);
    // Comes last because it inserts the form into _column, which must exist by now; position 0
    // puts the form above the button row.
    rebuild(true);
}

// The position in this list is the mode number, so the order is fixed: 2 has to stay the public
// key mode that rebuild() tests for.
const QStringList& JumpboxPage::modes()
{
    static const QStringList names{QStringLiteral("Telnet"), QStringLiteral("SSH"), QStringLiteral("SSH Public Key")};
    return names;
}

QCoro::Task<NetworkSettingMgr::JumpboxPtr> JumpboxPage::show(QWidget* context, std::shared_ptr<NetworkSettingMgr> mgr,
                                                             NetworkSettingMgr::JumpboxPtr jumpbox)
{
    auto shown = UtilWidgets::normalShowDialog<NetworkSettingMgr::JumpboxPtr>(
        [mgr, jumpbox](DialogRoute* route) { return (new JumpboxPage(route, mgr, jumpbox))->buildDialog(); },
        context);
    const std::optional<NetworkSettingMgr::JumpboxPtr> result = co_await std::move(shown);
    co_return result.value_or(nullptr);
}

QWidget* JumpboxPage::buildDialog()
{
    QPointer<JumpboxPage> self(this);
    return credentialEditorDialog(_route, this, title(), [self] {
        if (self) {
            self->onSubmit();
        }
    });
}

// Searches only the current form, because a replaced one may still be waiting for its deletion
// with fields of the same names.
TQTextField* JumpboxPage::field(const QString& label) const
{
    return _form ? _form->findChild<TQTextField*>(label) : nullptr;
}

// Replaces the whole form with one drawn from the working copy. Values entered so far survive,
// because the fields have already written them there.
void JumpboxPage::rebuild(bool first)
{
    if (_form) {
        // A choice in a dropdown of this very form can lead here, so the form is hidden now and
        // deleted from the event loop later. Deleting it at once would destroy the control whose
        // signal is still being handled.
        _form->hide();
        _form->deleteLater();
    }
    Jumpbox* box = _jumpbox.get();
    QPointer<JumpboxPage> self(this);

    TQTextFieldOptions alias;
    alias.text = box->alias;
    alias.maxLength = 128;
    // The alias cannot change once the jump box exists, so in edit mode the cursor starts in the
    // address field instead.
    alias.enabled = !_isEdit;
    alias.autofocus = first && !_isEdit;
    alias.onChanged = [box](const QString& text) { box->alias = text; };

    TQTextFieldOptions ip;
    ip.text = box->ipAddr;
    // Fifteen characters hold the longest dotted address, 255.255.255.255. The filter admits
    // digits and dots in any arrangement, so the form of the address is left to the checks in
    // _valideInput().
    ip.maxLength = 15;
    ip.autofocus = first && _isEdit;
    ip.inputFilter = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")));
    ip.onChanged = [box](const QString& text) { box->ipAddr = text; };

    PopupDropdown::Options modeOptions;
    modeOptions.onSelectedIndex = [self](int index) {
        if (self) {
            self->_onChangeProtocol(index);
        }
    };
    // A mode outside the list shows as empty text, where at() would fail.
    const QString modeText = box->mode >= 0 && box->mode < modes().size() ? modes().at(box->mode) : QString();
    _modeDropdown = new PopupDropdown(modes(), modeText, modeOptions);
    _modeDropdown->setObjectName(QStringLiteral("Mode:"));

    auto* port = new IntTextField(box->port, [box](std::optional<int> value) {
        // A change that leaves no number in the field keeps the last port.
        if (value) {
            box->port = *value;
        }
    });
    port->setObjectName(QStringLiteral("Port:"));

    QList<DialogItem> items{
        {QStringLiteral("Alias:"), nullptr, namedField(alias, QStringLiteral("Alias:"))},
        {QStringLiteral("IP Address:"), nullptr, namedField(ip, QStringLiteral("IP Address:"))},
        {QStringLiteral("Mode:"), nullptr, _modeDropdown},
        {QStringLiteral("Port:"), nullptr, port},
        {QStringLiteral("Username:"), nullptr, boundField(QStringLiteral("Username:"), &box->userName)},
        {QStringLiteral("Password:"), nullptr, boundField(QStringLiteral("Password:"), &box->password, true)},
        {QStringLiteral("Confirm Password:"), nullptr,
         boundField(QStringLiteral("Confirm Password:"), &_confirmPassword, true)},
    };
    // The old dropdown goes away with the old form, so the pointer is reset; outside mode 2
    // keyDropdown() gives null.
    _keyDropdown = nullptr;
    if (box->mode == 2) {
        QStringList keys;
        // Remains the shown text when no key in the manager's list has the stored ID.
        QString shown = QStringLiteral("Select");
        for (const NetworkSettingMgr::KeyPtr& key : _mgr->sshPrivateKeyList) {
            keys.append(key->alias);
            if (key->ID == box->SSHKeyId) {
                shown = key->alias;
            }
        }
        // The keys keep the manager's order and this entry comes last, because
        // _onSelectPrivateKey() works by position: with three keys, 0 to 2 pick a key and 3 adds
        // one.
        keys.append(QStringLiteral("--Add Private Key--"));
        PopupDropdown::Options keyOptions;
        keyOptions.onSelectedIndex = [self](int index) {
            if (self) {
                detach(self->_onSelectPrivateKey(index));
            }
        };
        _keyDropdown = new PopupDropdown(keys, shown, keyOptions);
        _keyDropdown->setObjectName(QStringLiteral("Private Key:"));
        items.append({QStringLiteral("Private Key:"), nullptr, _keyDropdown});
    }
    items.append({QStringLiteral("Login Prompt:"), nullptr, boundField(QStringLiteral("Login Prompt:"), &box->loginPrompt)});
    items.append({QStringLiteral("Password Prompt:"), nullptr,
                  boundField(QStringLiteral("Password Prompt:"), &box->passwordPrompt)});
    items.append({QStringLiteral("Command Prompt:"), nullptr,
                  boundField(QStringLiteral("Command Prompt:"), &box->commandPrompt)});
    items.append({QStringLiteral("Yes/No Prompt:"), nullptr,
                  boundField(QStringLiteral("Yes/No Prompt:"), &box->yesNoPrompt)});
    _form = new DialogItems(items, rowHeight, 150);
    _column->insertWidget(0, _form);
}

void JumpboxPage::_onChangeProtocol(int index)
{
    // Choosing the current mode again does nothing, which keeps a custom port. A real change
    // resets it: 2222 under SSH becomes 22 under SSH Public Key, or 23 under Telnet.
    if (index < 0 || index >= modes().size() || index == _jumpbox->mode) {
        return;
    }
    _jumpbox->port = index == 0 ? 23 : 22;
    if (index == 2) {
        // Both are cleared together, or the comparison in _valideInput() would fail. The old
        // password does not come back when the user leaves this mode.
        _jumpbox->password.clear();
        _confirmPassword.clear();
    }
    // The comparison above and the test for mode 2 in rebuild() treat the stored mode as a list
    // position, so stringToInt() has to agree with the order of modes().
    _jumpbox->mode = CliProtocol::stringToInt(modes().at(index));
    rebuild();
}

QCoro::Task<> JumpboxPage::_onSelectPrivateKey(int index)
{
    const int count = int(_mgr->sshPrivateKeyList.size());
    if (index == count) {
        // The page may be destroyed while the key dialog is open, so it is checked before its
        // members are used again.
        QPointer<JumpboxPage> self(this);
        auto adding = _addPrivateKey();
        co_await std::move(adding);
        if (!self) {
            co_return;
        }
    } else if (index >= 0 && index < count) {
        _jumpbox->SSHKeyId = _mgr->sshPrivateKeyList.at(index)->ID;
    }
    // Runs after a cancelled addition too, so that the new dropdown shows the stored key or
    // "Select" again.
    rebuild();
}

QCoro::Task<> JumpboxPage::_addPrivateKey()
{
    QPointer<JumpboxPage> self(this);
    // Held by the coroutine, so the save can go on even if the page is gone by then.
    const std::shared_ptr<NetworkSettingMgr> mgr = _mgr;
    auto editing = PrivateKeyPage::show(this, mgr);
    NetworkSettingMgr::KeyPtr key = co_await std::move(editing);
    if (!key) {
        co_return;
    }
    // The ID is set before the save, so that the saved key and the reference stored below carry
    // the same value.
    key->ID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool saved = false;
    auto saving = webFailureOf(saveKey(mgr, key, &saved));
    std::optional<WebExeption> failure = co_await std::move(saving);
    // Awaited after a success as well, since its result tells whether there was a failure. The
    // page may be gone by now, in which case self.data() is null.
    auto shown = showWebFailure(self.data(), std::move(failure));
    const bool failed = co_await std::move(shown);
    if (!self || failed) {
        co_return;
    }
    // A save that returns false without an exception leaves the earlier key choice in place.
    if (saved) {
        self->_jumpbox->SSHKeyId = key->ID;
    }
}

// Returns the message of the first check that fails, or an empty string when all pass, so the
// order decides which message the user sees.
QString JumpboxPage::_valideInput() const
{
    if (_jumpbox->alias.isEmpty()) {
        return QStringLiteral("Alias is required.");
    }
    const QString special = verifySpecilChar(_jumpbox->alias, QStringLiteral("Alias"));
    if (!special.isEmpty()) {
        return special;
    }
    const QString address = verifyIpAddress(_jumpbox->ipAddr);
    if (!address.isEmpty()) {
        return address;
    }
    if (_jumpbox->password != _confirmPassword) {
        return QStringLiteral("Password is not match!");
    }
    // Only for a new jump box: in edit mode the lookup would find the edited jump box under its
    // own alias.
    if (!_isEdit && _mgr->getJumpboxByName(_jumpbox->alias)) {
        return QStringLiteral("The jumpbox already exists.");
    }
    if (!StringHelper::isValideIp(_jumpbox->ipAddr)) {
        return QStringLiteral("Invalid IP address");
    }
    return {};
}

void JumpboxPage::onSubmit()
{
    const QString failure = _valideInput();
    if (!failure.isEmpty()) {
        // The dialog stays open with its entries, so the user can correct them.
        detach(MessageBox::warn(failure));
        return;
    }
    if (_route) {
        // The shared pointer itself is returned, so the caller gets the very object that the form
        // was bound to.
        _route->pop(QVariant::fromValue(_jumpbox));
    }
}

QCoro::Task<> JumpboxPage::_showTestJumpbox()
{
    const QString failure = _valideInput();
    if (!failure.isEmpty()) {
        auto warned = MessageBox::warn(failure);
        co_await std::move(warned);
        co_return;
    }
    // A key choice stores only the ID, so the key object is looked up here, before the test page
    // builds its login from the jump box. Unsaved edits are tested too.
    if (!_jumpbox->SSHKeyId.isEmpty()) {
        _jumpbox->linkedKey = _mgr->getSshPrivateKeyById(_jumpbox->SSHKeyId);
    }
    auto testing = JumpboxTestPage::show(this, _jumpbox);
    co_await std::move(testing);
}

// Passes the working copy itself, so what the advanced dialog writes is dropped if this editor is
// cancelled. No rebuild follows, because the form shows none of those values.
QCoro::Task<> JumpboxPage::showAdvanced()
{
    auto shown = JumpboxAdvancedPage::show(this, _jumpbox);
    co_await std::move(shown);
}

// ---- JumpboxAdvancedPage ------------------------------------------------

JumpboxAdvancedPage::JumpboxAdvancedPage(DialogRoute* route, NetworkSettingMgr::JumpboxPtr jumpbox, QWidget* parent)
    : QWidget(parent), _route(route), _jumpbox(std::move(jumpbox)), _telnetCommand(_jumpbox->telnetCommand),
      _sshCommand(_jumpbox->SSHCommand), _enableCmd(_jumpbox->enableCmd),
      _enablePasswordPrompt(_jumpbox->enablePasswordPrompt), _enablePassword(_jumpbox->enablePassword),
      _confirmEnablePassword(_jumpbox->enablePassword), _enablePrompt(_jumpbox->enablePrompt),
      _quitCmd(_jumpbox->quitCmd)
{
    // The initialisers have copied the values into members, and the fields below are bound to
    // those. The confirmation starts equal to the stored password, so OK passes without retyping
    // it.
    setObjectName(QStringLiteral("jumpboxAdvancedPage"));
    setFixedSize(520, 360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new GroupBox(
        QString(), new DialogItems({{QStringLiteral("Telnet:"), nullptr, boundField(QStringLiteral("Telnet:"), &_telnetCommand)},
                                    {QStringLiteral("SSH:"), nullptr, boundField(QStringLiteral("SSH:"), &_sshCommand)}},
                                   rowHeight, 210)));
    TQTextField* enable = boundField(QStringLiteral("Command 2:"), &_enableCmd);
    column->addWidget(new GroupBox(
        QString(),
        new DialogItems(
            {{QStringLiteral("Command 2:"), nullptr, enable},
             {QStringLiteral("Command 2 Password Prompt:"), nullptr,
              boundField(QStringLiteral("Command 2 Password Prompt:"), &_enablePasswordPrompt)},
             {QStringLiteral("Command 2 Password:"), nullptr,
              boundField(QStringLiteral("Command 2 Password:"), &_enablePassword, true)},
             {QStringLiteral("Confirm Command 2 Password:"), nullptr,
              boundField(QStringLiteral("Confirm Command 2 Password:"), &_confirmEnablePassword, true)},
             {QStringLiteral("Command 2 Mode Prompt:"), nullptr,
              boundField(QStringLiteral("Command 2 Mode Prompt:"), &_enablePrompt)},
             {QStringLiteral("Quit Command:"), nullptr, boundField(QStringLiteral("Quit Command:"), &_quitCmd)}},
            rowHeight, 210)));
    column->addStretch(1);
    enable->editor()->setFocus();
}

QCoro::Task<> JumpboxAdvancedPage::show(QWidget* context, NetworkSettingMgr::JumpboxPtr jumpbox)
{
    auto shown = UtilWidgets::normalShowDialog<bool>(
        [jumpbox](DialogRoute* route) { return (new JumpboxAdvancedPage(route, jumpbox))->buildDialog(); }, context);
    co_await std::move(shown);
}

QWidget* JumpboxAdvancedPage::buildDialog()
{
    QPointer<JumpboxAdvancedPage> self(this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setFlat(true);
    // Closes without touching the jump box, as only onOk() copies the fields back.
    connect(cancel, &QPushButton::clicked, this, [self] {
        if (self && self->_route) {
            self->_route->pop();
        }
    });
    auto* ok = UtilWidgets::defaultButton([self] {
        if (self) {
            self->onOk();
        }
    });
    return UtilWidgets::normalDialog(_route, this, QStringLiteral("Advanced Settigns of Jumpbox"), {cancel, ok});
}

TQTextField* JumpboxAdvancedPage::field(const QString& label) const
{
    return findChild<TQTextField*>(label);
}

// Compares just the password pair; the other fields may be empty.
QString JumpboxAdvancedPage::_valideInput() const
{
    return _enablePassword != _confirmEnablePassword ? QStringLiteral("Password is not match!") : QString();
}

// Writes into the jump box shared with the editor, so onOk() calls it only after the check has
// passed.
void JumpboxAdvancedPage::updateJumpbox()
{
    _jumpbox->telnetCommand = _telnetCommand;
    _jumpbox->SSHCommand = _sshCommand;
    _jumpbox->enableCmd = _enableCmd;
    _jumpbox->enablePasswordPrompt = _enablePasswordPrompt;
    _jumpbox->enablePassword = _enablePassword;
    _jumpbox->enablePrompt = _enablePrompt;
    _jumpbox->quitCmd = _quitCmd;
}

void JumpboxAdvancedPage::onOk()
{
    const QString failure = _valideInput();
    if (!failure.isEmpty()) {
        detach(MessageBox::warn(failure));
        return;
    }
    updateJumpbox();
    // The pointer is null once the route is destroyed; the values are written all the same.
    if (_route) {
        _route->pop();
    }
}
