/*
 * Lets the user choose or edit a connection and returns it through the dialog route. _mode decides
 * the screen: the search field, a direct connection with its host, or the settings of a server
 * device. Input is written into the working copy _data while the user types, apart from the host
 * text, which waits in _hostText; rebuild() replaces the whole body when a choice changes what is
 * shown. On submit, saveStep() must run before validInput(), because it fills fields that are then
 * checked; after that close() pops the route with the result.
 */
#include "view/connection_dialog.h"

#include "app.h"
#include "mgr/connection_data_mgr.h"
#include "mgr/tenant_domain_mgr.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "net/web_rsp.h"
#include "util/coro.h"
#include "util/loger.h"
#include "util/string_helper.h"
#include "view/credential/jumpbox_manger_page.h"
#include "view/credential/private_key_manger_page.h"
#include "view/search_device_drop_down.h"
#include "widget/dialog_route.h"
#include "widget/message_box.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int contentWidth = 460;
constexpr int rowHeight = 34;
constexpr int labelWidth = 130;

// The search callbacks must return a task even when the dialog is gone; this one has nothing to do
// and simply finishes.
QCoro::Task<> noWork()
{
    co_return;
}

// Method 0 is Telnet; 1 and 2 are both SSH and share one port. With TelnetPort 23 and SSHPort
// 2222, method 0 gives 23, and 1 or 2 gives 2222.
int currentPort(const CliSetting& cli)
{
    return cli.AccessMethod != 0 ? cli.SSHPort : cli.TelnetPort;
}

} // namespace

// The position of a name is the AccessMethod value that is stored, so the order must not change: 0
// Telnet, 1 SSH, 2 SSH Public Key.
const QStringList& ConnectionDialog::protocols()
{
    static const QStringList names{QStringLiteral("Telnet"), QStringLiteral("SSH"), QStringLiteral("SSH Public Key")};
    return names;
}

// Builds the first screen at once and leaves the loading to start(), which runs from the event
// loop. The given data is copied into _data only for the three edit types.
ConnectionDialog::ConnectionDialog(DialogRoute* route, const std::optional<ConnectionData>& data,
                                   ConnectionDlgType type, QWidget* parent)
    : QWidget(parent),
      _route(route),
      _type(type),
      _given(data),
      _profileMgr(std::make_shared<LoginProfileMgr>(&app)),
      _networkMgr(std::make_shared<NetworkSettingMgr>())
{
    setObjectName(QStringLiteral("connectionDialog"));
    setFixedWidth(contentWidth);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    const bool edits = data && (type == ConnectionDlgType::EDIT_TYPE || type == ConnectionDlgType::EDIT_SESSION_TAB_TYPE
                                || type == ConnectionDlgType::EDIT_DEVICE_INFO);
    if (edits) {
        // A copy that keeps the unique id: the caller's data changes only
        // through the result.
        _data = data->clone(true);
        // Never stored, so clone leaves them out; the session still needs them.
        _data.globalCliSetting = data->globalCliSetting;
        _data.incidentId = data->incidentId;
        // Reads the profile id from _data, so it has to come after the copy; the same holds for
        // sessionName() below.
        loadStep();
        _mode = _data.isLocal ? ConnectionDisplayMode::DirectConnection : ConnectionDisplayMode::KLConnectionShowAdvance;
        _hostText = sessionName();
        _focusHost = true;
    }
    rebuild();
    QPointer<ConnectionDialog> self(this);
    // The rest needs the dialog on screen (boxes over it, its first frame).
    QTimer::singleShot(0, this, [self] {
        if (self) {
            detach(self->start());
        }
    });
    if (_mode == ConnectionDisplayMode::Search) {
        // The delayed focus is skipped when loading has failed or the dialog is closing, since it
        // would take the keyboard from the message box or open the list once more.
        QTimer::singleShot(focusDelayMs, this, [self] {
            if (self && !self->_failed && self->_route && !self->_route->isClosing()) {
                self->focusSearch();
            }
        });
    }
}

ConnectionDialog::~ConnectionDialog() = default;

// Ends when the route is popped. A submit carries the edited connection; the other calls of
// close() carry an empty value, so the result then holds none.
QCoro::Task<std::optional<ConnectionData>> ConnectionDialog::showFor(QWidget* context,
                                                                  std::optional<ConnectionData> data,
                                                                  ConnectionDlgType type)
{
    auto shown = UtilWidgets::normalShowDialog<ConnectionData>(
        [data, type](DialogRoute* route) { return (new ConnectionDialog(route, data, type))->buildDialog(); },
        context);
    std::optional<ConnectionData> result = co_await std::move(shown);
    co_return result;
}

QWidget* ConnectionDialog::buildDialog()
{
    return UtilWidgets::normalDialog(_route, this, dlgTitle());
}

QString ConnectionDialog::dlgTitle() const
{
    switch (_type) {
    case ConnectionDlgType::EDIT_TYPE:
        return QStringLiteral("Connection Property");
    case ConnectionDlgType::EDIT_SESSION_TAB_TYPE:
        // Uses the name as it was given, so the title does not change while the host is being
        // edited.
        return QStringLiteral("Edit Connection of ")
               + StringHelper::ellipses(_given ? _given->name : QString(), hostMaxLength);
    default:
        return QStringLiteral("New Connection");
    }
}

// Gives an empty name for a method outside 0 to 2, such as the -1 that an unknown protocol leaves
// behind.
QString ConnectionDialog::currProtocols() const
{
    const int method = _data.stDeviceSetting.cliSetting.AccessMethod;
    return method >= 0 && method < protocols().size() ? protocols().at(method) : QString();
}

// Expects a name from protocols(); any other is stored as -1. Decode Challenge belongs to method 1
// alone, so choosing Telnet or SSH Public Key switches it off, and it stays off when the user goes
// back to SSH.
void ConnectionDialog::setCurrProtocols(const QString& protocol)
{
    CliSetting& cli = _data.stDeviceSetting.cliSetting;
    cli.AccessMethod = int(protocols().indexOf(protocol));
    if (cli.AccessMethod != 1) {
        cli.decodeChallengeEnable = false;
    }
}

// Without given data the search needs the tenants, which are loaded only after a login. With a
// given server device its details are completed instead. A given local connection has nothing to
// load.
QCoro::Task<> ConnectionDialog::start()
{
    QPointer<ConnectionDialog> self(this);
    if (!_given) {
        if (!app.loginStatus->isLogin) {
            co_return;
        }
        // Kept outside the catch block because C++ does not allow co_await inside a handler; the
        // message box is awaited further down.
        std::optional<WebExeption> failure;
        try {
            auto loading = app.domainMgr->loadTenants(app.web);
            co_await std::move(loading);
        } catch (const WebExeption& e) {
            failure = e;
        }
        if (!self) {
            co_return;
        }
        if (failure) {
            // Set before the box opens, so that the delayed focus from the constructor does not
            // fire into it.
            _failed = true;
            if (_search && _search->editor()) {
                _search->editor()->clearFocus();
            }
            auto shown = showServerFailure(*failure);
            co_await std::move(shown);
            if (self) {
                // Without tenants the search is of no use here, so the dialog closes without a
                // result once the box is done.
                self->close();
            }
            co_return;
        }
        // In search mode this keeps the field and what has been typed, and only reloads the recent
        // connections.
        rebuild();
        co_return;
    }
    if (!_data.isLocal) {
        _completing = true;
        auto completing = completeServerDevice(_given);
        co_await std::move(completing);
        if (self) {
            // Cleared before the rebuild, so that the new screen is built in the finished state.
            _completing = false;
            rebuild();
        }
    }
}

// Takes the exception by value: the coroutine then owns it during the wait and does not depend on
// the caller's copy.
QCoro::Task<> ConnectionDialog::showServerFailure(WebExeption exception)
{
    auto shown = UtilWidgets::webExeptionMsgbox(this, QString(), std::move(exception));
    co_await std::move(shown);
}

// Does nothing once the route is closing, so a second call, such as a cancel during the close,
// cannot pop twice. Without a result an empty QVariant is popped.
void ConnectionDialog::close(const std::optional<ConnectionData>& result)
{
    if (!_route || _route->isClosing()) {
        return;
    }
    _route->pop(result ? QVariant::fromValue(*result) : QVariant());
}

// Has no effect on the settings screens, because rebuild() sets _search to null there.
void ConnectionDialog::focusSearch()
{
    if (_search && _search->editor()) {
        _search->editor()->setFocus(Qt::OtherFocusReason);
    }
}

void ConnectionDialog::mousePressEvent(QMouseEvent* event)
{
    // A press beside the search field closes its list.
    if (_search && _search->editor() && _search->editor()->hasFocus()) {
        _search->editor()->clearFocus();
    }
    QWidget::mousePressEvent(event);
}

// ---- choosing a device ------------------------------------------------------

void ConnectionDialog::onDirectConnect(const QString& text)
{
    // Starts from a blank connection, so that no setting of an earlier choice carries over. The
    // typed text goes to _hostText and reaches the device setting only in saveStep().
    _data = ConnectionData();
    _data.isLocal = true;
    _hostText = text;
    _mode = ConnectionDisplayMode::DirectConnection;
    _focusHost = true;
    rebuild();
}

// A recent local connection is taken over with all its stored settings. For a server device only
// what identifies it goes on to onSearchDevice(), as if the user had just found it by searching.
QCoro::Task<> ConnectionDialog::onSearchRecent(ConnectionData data)
{
    const QString name = data.name;
    app.log->info(Logs::main, QStringLiteral("begain search device:") + name);
    if (data.isLocal) {
        _data = data;
        _hostText = data.stDeviceSetting.hostname;
        _mode = ConnectionDisplayMode::DirectConnection;
        _focusHost = true;
        // Must follow the assignment to _data, from which it reads the profile id.
        loadStep();
        rebuild();
    } else {
        // Settings stored with a recent server device are not reused: the
        // server's current ones are loaded.
        SearchDeviceInfo info;
        info.id = data.stDeviceSetting.devId;
        info.name = data.stDeviceSetting.hostname;
        info.IP = data.stDeviceSetting.manageIp;
        info.domainId = data.domainId;
        info.mainType = data.mainType;
        info.subType = data.subType;
        auto loading = onSearchDevice(info);
        co_await std::move(loading);
    }
    app.log->info(Logs::main, QStringLiteral("end search device:") + name);
}

// ---- load and save steps ----------------------------------------------------

QString ConnectionDialog::sessionName() const
{
    // A local connection is named by its host alone; a server device gets its management address
    // in brackets, in the form host(address). The same text fills the host field when an existing
    // connection is edited.
    const DeviceSetting& device = _data.stDeviceSetting;
    if (_data.isLocal) {
        return device.hostname;
    }
    return device.hostname + QLatin1Char('(') + device.manageIp + QLatin1Char(')');
}

void ConnectionDialog::loadStep()
{
    // The counterpart of saveStep(). A connection without a profile id counts as customized, so
    // _templateId is not empty afterwards, and _useTemplate is true only for a real profile.
    const QString profileId = _data.stDeviceSetting.profileId;
    _templateId = profileId.isEmpty() ? customizedProfileId : profileId;
    _useTemplate = _templateId != customizedProfileId;
}

// Moves the state of the screen into _data. It may run again after a refused submit, since it
// overwrites the same fields each time.
void ConnectionDialog::saveStep()
{
    DeviceSetting& device = _data.stDeviceSetting;
    if (_useTemplate && !_templateId.isEmpty()) {
        device.profileId = _templateId;
        // If the profile is not found, its id is still stored and the profile name stays as it
        // was.
        if (const LoginProfileMgr::ProfilePtr profile = _profileMgr->getProfileById(_templateId)) {
            _data.profileName = profile->name;
        }
    } else {
        device.profileId = customizedProfileId;
    }
    // For a direct connection the one typed text serves as both name and address: "lab1" ends up
    // in hostname, manageIp and, through sessionName(), in the connection's name.
    if (_data.isLocal) {
        device.hostname = _hostText;
        device.manageIp = _hostText;
    }
    // Last, because the name is put together from the hostname set just above.
    _data.name = sessionName();
}

// ---- validation and submit --------------------------------------------------

QString ConnectionDialog::validInput() const
{
    // Returns the first complaint found, or an empty text when the input can be used. It relies on
    // saveStep() having run: for a direct connection manageIp holds the typed host only after
    // that.
    const CliSetting& cli = _data.stDeviceSetting.cliSetting;
    const QString decodeKeyText = QStringLiteral("Please select a private key for Decode Challenge to connect.");
    if (_data.isLocal) {
        if (_data.stDeviceSetting.manageIp.isEmpty()) {
            return QStringLiteral("Please enter an IP address to connect.");
        }
        // Telnet is exempt, as its screen has no field for the user name.
        if (cli.AccessMethod != 0 && cli.UserName.isEmpty()) {
            return QStringLiteral("Please enter the Username to connect.");
        }
        // A direct connection needs the key itself to be found here, not just its id, which is all
        // the next check asks for.
        if (cli.AccessMethod == 1 && cli.decodeChallengeEnable && !_data.decodeChallengePrivateKey()) {
            return decodeKeyText;
        }
    }
    if (cli.AccessMethod == 1 && cli.decodeChallengeEnable && cli.decodeChallengePrivateKeyID.isEmpty()) {
        return decodeKeyText;
    }
    if (cli.AccessMethod == 2 && !_data.privateKey()) {
        return QStringLiteral("Please select a private key to connect.");
    }
    // Only the port of the chosen protocol is checked. An emptied field has stored 0 and is
    // refused; 1 and 65535 pass, 65536 does not.
    const int port = currentPort(cli);
    if (port < 1 || port > 65535) {
        return QStringLiteral("Invalid port. Please enter a port between 1 and 65535.");
    }
    return {};
}

void ConnectionDialog::onSubmit()
{
    saveStep();
    const QString complaint = validInput();
    if (!complaint.isEmpty()) {
        // The dialog stays open behind the warning with all input kept, so the user can correct it
        // and submit again.
        detach(MessageBox::warn(complaint, QStringLiteral("Tessaro Pallastro")));
        return;
    }
    // Has to come before close(), which copies _data into the result; later changes would not
    // reach the caller.
    _data.saveNetworkSettingInfo();
    close(_data);
}

// ---- the screen -------------------------------------------------------------

QWidget* ConnectionDialog::control(const QString& label) const
{
    // Controls carry their label as object name, so "Port:" finds the port field. The result is
    // null when the current screen has no such row, and a pointer must not be kept across
    // rebuild(), which replaces the controls.
    return _body ? _body->findChild<QWidget*>(label) : nullptr;
}

PopupDropdown* ConnectionDialog::dropdown(const QString& label) const
{
    return _body ? _body->findChild<PopupDropdown*>(label) : nullptr;
}

TQTextField* ConnectionDialog::field(const QString& label) const
{
    return _body ? _body->findChild<TQTextField*>(label) : nullptr;
}

// Call this after a change in _data or _mode that affects which rows exist or what they show.
// Plain typing does not need it, since the fields already hold the text. Except in an unchanged
// search, all controls are new afterwards.
void ConnectionDialog::rebuild()
{
    if (_mode == ConnectionDisplayMode::Search && _search) {
        // The search keeps its text and results; only the domains may have changed.
        detach(_search->loadRecentConnections());
        emit rebuilt();
        return;
    }
    // The control that had the keyboard focus (a dropdown whose choice
    // rebuilt the screen) has it again on the new screen.
    QString focusName;
    if (_body) {
        // The focus usually sits in an unnamed inner widget, so the walk goes up to the first
        // named one below _body. From the editor inside the port field it arrives at "Port:".
        for (QWidget* w = _body->window()->focusWidget(); w && w != _body && _body->isAncestorOf(w);
             w = w->parentWidget()) {
            if (!w->objectName().isEmpty()) {
                focusName = w->objectName();
                break;
            }
        }
        // The old body lives until the event loop deletes it; while hidden it takes no room in the
        // layout.
        _body->hide();
        // Later: a rebuild may come from a control of the old screen.
        _body->deleteLater();
    }
    // Both belonged to the old body and would dangle once it is deleted.
    _search = nullptr;
    _hostField = nullptr;
    _body = new QWidget;
    _body->setObjectName(QStringLiteral("connectionDialogBody"));
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* hostRow = new QHBoxLayout;
    auto* hostLabel = new TQLabel(QStringLiteral("Host:"));
    hostLabel->setFixedWidth(50);
    hostRow->addWidget(hostLabel);
    if (_mode == ConnectionDisplayMode::Search) {
        QPointer<ConnectionDialog> self(this);
        SearchDeviceDropDownOptions options;
        // The search may call back after the dialog has gone, so the callbacks hold a guarded
        // pointer and fall back to noWork().
        options.onSearchRecent = [self](ConnectionData data) -> QCoro::Task<> {
            return self ? self->onSearchRecent(std::move(data)) : noWork();
        };
        options.onDirectConnect = [self](const QString& text) {
            if (self) {
                self->onDirectConnect(text);
            }
        };
        _search = new SearchDeviceDropDown(
            20,
            [self](SearchDeviceInfo info) -> QCoro::Task<> {
                return self ? self->onSearchDevice(std::move(info)) : noWork();
            },
            options);
        hostRow->addWidget(_search, 1);
    } else {
        TQTextFieldOptions host;
        host.text = _hostText;
        host.maxLength = hostMaxLength;
        // The host can be typed only for a direct connection, and not under EDIT_TYPE; a server
        // device shows its name and address for reading.
        const bool editable = _mode == ConnectionDisplayMode::DirectConnection && _type != ConnectionDlgType::EDIT_TYPE;
        host.enabled = editable;
        // Once, when the mode begins: later rebuilds leave the focus where the user put it.
        host.autofocus = editable && _focusHost;
        _focusHost = false;
        // Typing only stores the text; a rebuild here would replace the field under the cursor.
        host.onChanged = [this](const QString& text) { _hostText = text; };
        _hostField = new TQTextField(host);
        _hostField->setObjectName(QStringLiteral("Host:"));
        hostRow->addWidget(_hostField, 1);
    }
    column->addLayout(hostRow);

    if (_mode == ConnectionDisplayMode::KLConnectionShowAdvance) {
        auto* domain = new TQLabel(QStringLiteral("Domain:") + _data.tenantName + QLatin1Char('/') + _data.domainName);
        domain->setObjectName(QStringLiteral("domainLine"));
        column->addWidget(domain);
    }
    if (_mode != ConnectionDisplayMode::Search) {
        QWidget* settings = _data.isLocal ? buildDirectSettings() : buildDeviceSettings();
        column->addWidget(new GroupBox(QStringLiteral("Login Settings"), settings));
        column->addWidget(buildButtons());
    }
    _column->addWidget(_body);
    if (!focusName.isEmpty()) {
        // The new screen may lack the control, since the rows depend on the protocol; the focus is
        // then left alone.
        if (QPointer<QWidget> again = _body->findChild<QWidget*>(focusName)) {
            // After the new screen is shown, which the layout does a turn later.
            QTimer::singleShot(0, again.data(), [again] {
                // Another rebuild in between may have deleted the control or hidden it with its
                // screen.
                if (again && again->isVisible()) {
                    again->setFocus(Qt::TabFocusReason);
                }
            });
        }
    }
    emit rebuilt();
}

QWidget* ConnectionDialog::buildButtons()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(10);
    layout->addStretch(1);
    QPointer<ConnectionDialog> self(this);
    QPushButton* cancel = UtilWidgets::nonDefaultButton(this, [self] {
        if (self) {
            self->close();
        }
    });
    cancel->setObjectName(QStringLiteral("cancel"));
    // Changes only the caption; both captions lead to onSubmit(), and what happens with the result
    // is up to the caller.
    const bool saves = _type == ConnectionDlgType::NEW_SAVE_TYPE || _type == ConnectionDlgType::EDIT_TYPE;
    QPushButton* submit = UtilWidgets::defaultButton(
        [self] {
            if (self) {
                self->onSubmit();
            }
        },
        saves ? QStringLiteral("Save") : QStringLiteral("Connect"));
    submit->setObjectName(QStringLiteral("submit"));
    layout->addWidget(cancel);
    layout->addWidget(submit);
    return row;
}

// The rows follow the access method: Protocol, Port and Jumpbox for all, Username for both SSH
// kinds, Private Key for method 2 only. That is why a new protocol calls for a rebuild, while the
// text fields just write into _data.
QWidget* ConnectionDialog::buildDirectSettings()
{
    CliSetting& cli = _data.stDeviceSetting.cliSetting;
    QPointer<ConnectionDialog> self(this);
    QList<DialogItem> items;

    PopupDropdown::Options protocolOptions;
    protocolOptions.onSelected = [self](const QString& protocol) {
        // Choosing the protocol that is already set must not rebuild the screen for nothing.
        if (self && protocol != self->currProtocols()) {
            self->setCurrProtocols(protocol);
            self->rebuild();
        }
    };
    auto* protocol = new PopupDropdown(protocols(), currProtocols(), protocolOptions);
    protocol->setObjectName(QStringLiteral("Protocol:"));
    items.append({QStringLiteral("Protocol:"), nullptr, protocol});

    if (cli.AccessMethod != 0) {
        // A Telnet login asks for the user name at the device's own prompt.
        TQTextFieldOptions user;
        user.text = cli.UserName;
        user.onChanged = [this](const QString& text) { _data.stDeviceSetting.cliSetting.UserName = text; };
        auto* userField = new TQTextField(user);
        userField->setObjectName(QStringLiteral("Username:"));
        items.append({QStringLiteral("Username:"), nullptr, userField});
    }

    auto* port = new IntTextField(currentPort(cli), [this](std::optional<int> value) {
        // No number (an emptied field) stores 0, which validation refuses.
        _data.stDeviceSetting.cliSetting.setPort(value.value_or(0));
    });
    port->setObjectName(QStringLiteral("Port:"));
    items.append({QStringLiteral("Port:"), nullptr, port});

    const bool loggedIn = app.loginStatus->isLogin;
    // Shows the alias of the chosen item, else "Select" after a login or "None" without one.
    // Without a login the link gets no action, but a chosen item can still be removed; the delete
    // action is left out when nothing is chosen.
    const auto link = [&](const QString& name, const QString& chosen, std::function<void()> onTap,
                          std::function<void()> onDelete) {
        const QString label = !chosen.isEmpty() ? chosen : loggedIn ? QStringLiteral("Select") : QStringLiteral("None");
        auto* widget = new LinkWithDelete(label, loggedIn ? std::move(onTap) : std::function<void()>(),
                                          chosen.isEmpty() ? std::function<void()>() : std::move(onDelete));
        widget->setObjectName(name);
        items.append({name, nullptr, widget});
    };
    link(
        QStringLiteral("Jumpbox:"), _data.jumpbox() ? _data.jumpbox()->alias : QString(),
        [self] {
            if (self) {
                detach(self->onPressJumpboxLink());
            }
        },
        [self] {
            if (self) {
                self->clearJumpbox();
            }
        });
    if (cli.AccessMethod == 2) {
        link(
            QStringLiteral("Private Key:"), _data.privateKey() ? _data.privateKey()->alias : QString(),
            [self] {
                if (self) {
                    detach(self->onPressPrivateKeyLink());
                }
            },
            [self] {
                if (self) {
                    self->clearPrivateKey();
                }
            });
    }
    return new DialogItems(items, rowHeight, labelWidth);
}

// The login is checked again because the link was built with the state of that moment, and the
// user may have logged out since. Coming back without a choice keeps the current jumpbox; only
// clearJumpbox() removes it.
QCoro::Task<> ConnectionDialog::onPressJumpboxLink()
{
    if (!app.loginStatus->isLogin) {
        co_return;
    }
    QPointer<ConnectionDialog> self(this);
    auto choosing = JumpboxMangerPage::show(this, true);
    NetworkSettingMgr::JumpboxPtr chosen = co_await std::move(choosing);
    if (!self || !chosen) {
        co_return;
    }
    _data.setJumpbox(chosen);
    // The link's label is fixed when it is built, so the new alias appears only on a new screen.
    rebuild();
}

// Works like the jumpbox link. The key chosen here is the one validInput() demands for SSH Public
// Key.
QCoro::Task<> ConnectionDialog::onPressPrivateKeyLink()
{
    if (!app.loginStatus->isLogin) {
        co_return;
    }
    QPointer<ConnectionDialog> self(this);
    auto choosing = PrivateKeyMangerPage::show(this, true);
    NetworkSettingMgr::KeyPtr chosen = co_await std::move(choosing);
    if (!self || !chosen) {
        co_return;
    }
    _data.setPrivateKey(chosen);
    rebuild();
}

// After the rebuild the link shows "Select" or "None" again and no longer offers the delete
// action.
void ConnectionDialog::clearJumpbox()
{
    _data.setJumpbox(nullptr);
    rebuild();
}

// With SSH Public Key still chosen, a submit is refused until another key has been selected.
void ConnectionDialog::clearPrivateKey()
{
    _data.setPrivateKey(nullptr);
    rebuild();
}
