// The server-device half of the connection dialog: loading a found device,
// completing one given to the edit types, and its login settings (template
// or the device's own setting, credentials, key, jump box, advanced rows).

#include "view/connection_dialog.h"

#include "app.h"
#include "mgr/connection_data_mgr.h"
#include "net/web_rsp.h"
#include "util/coro.h"
#include "util/loger.h"
#include "view/credential/credential_dialogs.h"
#include "view/credential/jumpbox_page.h"
#include "view/credential/login_template_page.h"
#include "view/credential/private_key_page.h"
#include "view/dlg_select_profile.h"
#include "widget/loading.h"
#include "widget/message_box.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

namespace {

constexpr int rowHeight = 34;
// Lower bound for the label column. buildDeviceSettings takes the larger of this and the check
// box's width hint plus 5: a hint of 160 gives 165, a hint of 120 stays at 150.
constexpr int minLabelWidth = 150;

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Keys and jump boxes made here get a new id; the record once the server keeps it, else null.
template<typename Ptr>
QCoro::Task<Ptr> savedWithNewId(std::shared_ptr<NetworkSettingMgr> network, Ptr record,
                                QCoro::Task<bool> (NetworkSettingMgr::*save)(Ptr))
{
    // Set before the save starts, so the server receives the record under this id. An id the
    // record already had is replaced.
    record->ID = newId();
    // The member pointer lets one template serve both keys and jump boxes. `network` is a by-value
    // parameter kept in the coroutine frame, so the manager lives until the save ends even if the
    // dialog is gone.
    auto saving = (network.get()->*save)(record);
    const bool saved = co_await std::move(saving);
    // A refused save becomes null, which chosenRecord reads as "keep the current choice".
    co_return saved ? record : Ptr();
}

// The managers come in by value and stay in the coroutine frame, so both loads can finish after
// the dialog is destroyed. Nothing is caught here: if the profiles fail to load, the network
// settings are not requested, and callers wrap the task in webFailureOf to get the failure as a
// value.
QCoro::Task<> loadSettings(std::shared_ptr<LoginProfileMgr> profiles, std::shared_ptr<NetworkSettingMgr> network,
                           QString tenantId, QString domainId)
{
    // The manager takes the domain first and the tenant second, the reverse of this function's
    // parameters. Both are QString, so the compiler would not notice a swap.
    auto loadingProfiles = profiles->loadAllLoginProfiles(domainId, tenantId);
    co_await std::move(loadingProfiles);
    auto loadingNetwork = network->loadUserNetworkSetting(domainId, tenantId);
    co_await std::move(loadingNetwork);
}

// `text` is what the closed dropdown shows and need not be one of the items, as with "Select".
// onIndex receives the position in `items`, so callers must build the list in the order their
// handler expects.
PopupDropdown* namedDropdown(const QString& name, const QStringList& items, const QString& text, bool enabled,
                             std::function<void(int)> onIndex)
{
    PopupDropdown::Options options;
    options.enabled = enabled;
    options.onSelectedIndex = std::move(onIndex);
    auto* dropdown = new PopupDropdown(items, text, options);
    dropdown->setObjectName(name);
    return dropdown;
}

// Writes each edit straight into *target, so there is no separate step to collect the fields. The
// target must outlive the field: callers pass strings inside _data, whose address stays the same
// even when _data is assigned as a whole. The shown text is read only once, so a changed target
// appears only after a rebuild.
TQTextField* boundField(const QString& name, QString* target, bool enabled, bool hidden = false, bool focus = false)
{
    TQTextFieldOptions options;
    options.text = *target;
    options.obscureText = hidden;
    options.enabled = enabled;
    options.autofocus = focus;
    options.onChanged = [target](const QString& text) { *target = text; };
    auto* field = new TQTextField(options);
    field->setObjectName(name);
    return field;
}

} // namespace

// ---- loading ----------------------------------------------------------------

QCoro::Task<bool> ConnectionDialog::loadDomainSettings(QString tenantId, QString domainId)
{
    // The dialog can be destroyed during an await. The QPointer then turns null, so it has to be
    // checked after an await before members are touched.
    QPointer<ConnectionDialog> self(this);
    auto loading = webFailureOf(loadSettings(_profileMgr, _networkMgr, tenantId, domainId));
    std::optional<WebExeption> failure = co_await std::move(loading);
    // True is returned without looking at the dialog, so a caller must check its own guard before
    // acting on the result.
    if (!failure) {
        co_return true;
    }
    if (self) {
        _failed = true;
        // Awaited before false goes back, so completeServerDevice closes the dialog only after the
        // failure was shown.
        auto shown = showServerFailure(*failure);
        co_await std::move(shown);
    }
    co_return false;
}

// Collects everything in locals and touches _data and the screen only at the end. A failure, a
// dismissed loading indicator or a destroyed dialog therefore leaves the session data as it was.
QCoro::Task<> ConnectionDialog::onSearchDevice(SearchDeviceInfo info)
{
    QPointer<ConnectionDialog> self(this);
    app.log->info(Logs::main, QStringLiteral("begin search device:") + info.name);
    // Once started, the indicator has to be ended on every way out, also when the dialog is gone,
    // which is why the early returns below call end first.
    Loading loading;
    auto starting = loading.start(this, true, 50);
    co_await std::move(starting);

    ConnectionData loaded;
    // keepResult puts the connection into `loaded` while webFailureOf hands back the failure, so
    // `loaded` has meaning only when there is no failure. It lives in the coroutine frame, which
    // keeps the pointer valid across the await.
    auto fetching = webFailureOf(keepResult(app.connectionDataMgr->loadConnection(info), &loaded));
    std::optional<WebExeption> failure = co_await std::move(fetching);
    if (failure) {
        app.log->error(Logs::main, QStringLiteral("search device excepton:") + failure->error);
        auto ending = loading.end(self.data());
        co_await std::move(ending);
        // Checked after the indicator has ended, because that await is one more chance for the
        // dialog to go away.
        if (self) {
            auto shown = self->showServerFailure(*failure);
            co_await std::move(shown);
        }
        co_return;
    }
    // Has to come before the next load, which reads the managers from the dialog's members.
    if (!self) {
        auto ending = loading.end(nullptr);
        co_await std::move(ending);
        co_return;
    }
    // Tenant and domain come from the loaded connection, not from the search entry, so the
    // templates, keys and jump boxes belong to the device about to be shown.
    auto settings = webFailureOf(loadSettings(_profileMgr, _networkMgr, loaded.tenantId, loaded.domainId));
    failure = co_await std::move(settings);
    auto ending = loading.end(self.data());
    co_await std::move(ending);
    if (!self) {
        co_return;
    }
    // Tested before the dismissal, so a failed load is reported even if the user has dismissed the
    // indicator.
    if (failure) {
        _failed = true;
        auto shown = showServerFailure(*failure);
        co_await std::move(shown);
        app.log->error(Logs::main, QStringLiteral("search device load klsetting faield:"));
        co_return;
    }
    // Dismissing the indicator does not stop the requests. They run to their end and the result is
    // dropped here.
    if (loading.dismissed) {
        app.log->error(Logs::main, QStringLiteral("search device breaked by user."));
        co_return;
    }
    _data = loaded;
    _data.isLocal = false;
    _mode = ConnectionDisplayMode::KLConnectionShowAdvance;
    // A device named R1 with IP X is shown as R1(X).
    _hostText = info.name + QLatin1Char('(') + info.IP + QLatin1Char(')');
    // A one-time request: buildDeviceSettings reads and clears it, so it must be set before
    // rebuild().
    _focusHost = true;
    // Runs before rebuild(), because the builders read _useTemplate and _templateId, not the ids
    // in _data.
    loadStep();
    rebuild();
}

// Works in a fixed order: domain settings first, since templates, keys and jump boxes are looked
// up in the managers they fill; then the refresh of the connection's shared network setting; then,
// for EDIT_TYPE, a full reload of the device. If a step fails, the dialog closes without a result.
QCoro::Task<> ConnectionDialog::completeServerDevice(std::optional<ConnectionData> given)
{
    QPointer<ConnectionDialog> self(this);
    auto loading = loadDomainSettings(_data.tenantId, _data.domainId);
    const bool loaded = co_await std::move(loading);
    if (!self) {
        co_return;
    }
    // loadDomainSettings has already shown the failure, so the dialog only has to close.
    if (!loaded) {
        close();
        co_return;
    }
    // The refresh works on a shared copy that does not depend on the dialog's lifetime, and _data
    // is replaced only when it succeeded.
    auto record = std::make_shared<ConnectionData>(_data);
    auto refreshing = webFailureOf(app.connectionDataMgr->loadConnSharedNetworkSetting(record));
    std::optional<WebExeption> failure = co_await std::move(refreshing);
    if (!self) {
        co_return;
    }
    if (!failure) {
        _data = *record;
        CliSetting& cli = _data.stDeviceSetting.cliSetting;
        // Copied on purpose: _selectNewProfile takes its argument by reference and writes this
        // very field of _data.
        const QString profileId = _data.stDeviceSetting.profileId;
        // A template id applies the cached template over the device's settings. An empty or
        // customized id leaves the settings alone, and only the jump box and key ids are resolved
        // to records.
        if (!profileId.isEmpty() && profileId != customizedProfileId) {
            _selectNewProfile(profileId);
        } else {
            _data.setJumpbox(_networkMgr->getJumpboxById(cli.TelnetProxyIdForPallastro));
            _data.setPrivateKey(_networkMgr->getSshPrivateKeyById(cli.SSHKeyId));
        }
        // The branch without a template has not updated the dialog's template choice yet. After
        // _selectNewProfile this only repeats the step.
        loadStep();
        _hostText = sessionName();
        if (_data.name.isEmpty()) {
            _data.name = _hostText;
        }
        if (_type == ConnectionDlgType::EDIT_TYPE && given) {
            // A favourite's stored settings may be old: the device is loaded afresh.
            SearchDeviceInfo info;
            // No search ran for an edited device, so the entry loadConnection needs is put
            // together from the given data.
            info.id = given->stDeviceSetting.devId;
            info.name = given->stDeviceSetting.hostname;
            info.IP = given->stDeviceSetting.manageIp;
            info.domainId = given->domainId;
            info.mainType = given->mainType;
            info.subType = given->subType;
            ConnectionData fresh;
            auto reloading = webFailureOf(keepResult(app.connectionDataMgr->loadConnection(info), &fresh));
            failure = co_await std::move(reloading);
            if (!self) {
                co_return;
            }
            if (!failure) {
                // The edited session stays the same session.
                fresh.takeUniqueIdOf(_data);
                // Replaces what the refresh and the template choice above put into _data, so the
                // host text and the template choice have to be derived again.
                _data = fresh;
                _hostText = sessionName();
                // The reload brings its own name, and the one from the given data takes its place.
                _data.name = given->name;
                loadStep();
            }
        }
    }
    // Both requests report through the same variable, so this handles a failed refresh as well as
    // a failed reload.
    if (failure) {
        _failed = true;
        auto shown = showServerFailure(*failure);
        co_await std::move(shown);
        if (self) {
            self->close();
        }
        co_return;
    }
    rebuild();
}

// ---- templates ----------------------------------------------------------------

QString ConnectionDialog::_selectNewProfile(const QString& id)
{
    // With "" as id and T2 as prevProfileId, a cached T2 is applied; if T2 is no longer cached,
    // the first template is.
    LoginProfileMgr::ProfilePtr profile = _profileMgr->getProfileById(id);
    if (!profile && !_data.prevProfileId.isEmpty()) {
        profile = _profileMgr->getProfileById(_data.prevProfileId);
    }
    if (!profile) {
        profile = _profileMgr->getFirstProfile();
    }
    if (!profile) {
        // Nothing has been written yet, so the device keeps its present settings.
        return {};
    }
    _data.stDeviceSetting.profileId = profile->id;
    CliSetting& cli = _data.stDeviceSetting.cliSetting;
    cli.copy(profile->connectionTemplete);
    // The lookups come after the copy, so they use the ids the settings hold now. The records have
    // to be set along with the ids, because the screen shows the records' aliases.
    _data.setJumpbox(_networkMgr->getJumpboxById(cli.TelnetProxyIdForPallastro));
    _data.setPrivateKey(_networkMgr->getSshPrivateKeyById(cli.SSHKeyId));
    _data.setDecodeChallengePrivateKey(_networkMgr->getSshPrivateKeyById(cli.decodeChallengePrivateKeyID));
    loadStep();
    return profile->id;
}

void ConnectionDialog::onUseTemplateChanged(bool checked)
{
    if (checked) {
        _useTemplate = true;
        _templateId = _selectNewProfile();
        // Set again because _selectNewProfile may run loadStep, which rewrites the template choice
        // from the data. The box stays ticked even when no template is cached and _templateId is
        // "".
        _useTemplate = true;
    } else {
        _useTemplate = false;
        // Has to be stored before _templateId is overwritten. Unticking with T1 chosen keeps T1
        // here, and ticking again brings T1 back. The settings copied from the template stay in
        // _data as the starting point for the device's own setting.
        _data.prevProfileId = _templateId;
        _templateId = customizedProfileId;
    }
    rebuild();
}

// The dropdown lists the cached templates followed by "--New Template--". With three templates, 0
// to 2 choose one, 3 opens the editor, and other values change nothing.
QCoro::Task<> ConnectionDialog::onSelectTemplate(int index)
{
    QPointer<ConnectionDialog> self(this);
    const int count = int(_profileMgr->profiles.size());
    QString id = _templateId;
    if (index >= 0 && index < count) {
        id = _profileMgr->profiles.at(index)->id;
    } else if (index == count) {
        auto creating = newTemplate();
        const LoginProfileMgr::ProfilePtr made = co_await std::move(creating);
        if (!self) {
            co_return;
        }
        if (made) {
            id = made->id;
        }
    }
    // Choosing the current template again does not copy its settings a second time.
    if (id != _templateId) {
        _selectNewProfile(id);
    }
    // Also runs when the choice did not change, for example after a cancelled editor, so the
    // dropdown is built anew from _templateId.
    rebuild();
}

// `editing` is an editor already at work, since QCoro tasks start at once. `save` is kept in this
// coroutine's frame together with the manager it captured.
template<typename Ptr>
QCoro::Task<Ptr> ConnectionDialog::saveNewRecord(QCoro::Task<Ptr> editing, std::function<QCoro::Task<Ptr>(Ptr)> save)
{
    QPointer<ConnectionDialog> self(this);
    Ptr made = co_await std::move(editing);
    // A dialog that went away while the editor was open means the record is not saved. Once the
    // save has begun, it runs to its end regardless.
    if (!made || !self) {
        co_return Ptr();
    }
    Ptr saved;
    auto saving = webFailureOf(keepResult(save(std::move(made)), &saved));
    const std::optional<WebExeption> failure = co_await std::move(saving);
    if (failure) {
        if (self) {
            _failed = true;
            auto shown = showServerFailure(*failure);
            co_await std::move(shown);
        }
        co_return Ptr();
    }
    co_return saved;
}

QCoro::Task<LoginProfileMgr::ProfilePtr> ConnectionDialog::newTemplate()
{
    // The manager is held by the save, so it outlives a dialog closed meanwhile.
    std::function<QCoro::Task<LoginProfileMgr::ProfilePtr>(LoginProfileMgr::ProfilePtr)> save =
        [profiles = _profileMgr](LoginProfileMgr::ProfilePtr profile) { return profiles->saveProfile(profile); };
    auto editing = LoginTemplatePage::show(this, _profileMgr, _networkMgr);
    // This is no coroutine itself but passes on saveNewRecord's task. The moves put the editor
    // task and the save function into that coroutine's frame, so nothing refers to locals of this
    // call.
    return saveNewRecord(std::move(editing), std::move(save));
}

QCoro::Task<> ConnectionDialog::saveToTemplate()
{
    QPointer<ConnectionDialog> self(this);
    // Has to run before validInput, which judges the working data and not the dialog's own
    // template choice.
    saveStep();
    const QString complaint = validInput();
    if (!complaint.isEmpty()) {
        auto warned = MessageBox::warn(complaint, QStringLiteral("Warning"));
        co_await std::move(warned);
        co_return;
    }
    // Keeps the manager alive for the save below, even if the dialog is closed while it runs.
    const std::shared_ptr<LoginProfileMgr> profiles = _profileMgr;
    auto picking = DlgSelectProfile::show(this, profiles);
    const LoginProfileMgr::ProfilePtr chosen = co_await std::move(picking);
    if (!chosen || !self) {
        co_return;
    }
    // The cached template changes only once the server has the new settings.
    auto updated = std::make_shared<LoginProfile>(chosen->clone());
    // Only the connection settings are replaced. Whatever else the clone took over stays that of
    // the picked template.
    updated->connectionTemplete.copy(_data.stDeviceSetting.cliSetting);
    LoginProfileMgr::ProfilePtr saved;
    auto saving = webFailureOf(keepResult(profiles->saveProfile(updated), &saved));
    const std::optional<WebExeption> failure = co_await std::move(saving);
    if (failure && self) {
        _failed = true;
        auto shown = showServerFailure(*failure);
        co_await std::move(shown);
    }
}

// ---- keys and jump boxes --------------------------------------------------------

QCoro::Task<NetworkSettingMgr::KeyPtr> ConnectionDialog::newPrivateKey()
{
    // The manager is captured by value, so the save needs nothing from the dialog. savedWithNewId
    // gives the key its id just before it is sent.
    std::function<QCoro::Task<NetworkSettingMgr::KeyPtr>(NetworkSettingMgr::KeyPtr)> save =
        [network = _networkMgr](NetworkSettingMgr::KeyPtr key) {
            return savedWithNewId(network, key, &NetworkSettingMgr::savePrivateKey);
        };
    auto editing = PrivateKeyPage::show(this, _networkMgr);
    return saveNewRecord(std::move(editing), std::move(save));
}

QCoro::Task<NetworkSettingMgr::JumpboxPtr> ConnectionDialog::newJumpbox()
{
    // Built like the save in newPrivateKey, with jump boxes going through saveJumpbox.
    std::function<QCoro::Task<NetworkSettingMgr::JumpboxPtr>(NetworkSettingMgr::JumpboxPtr)> save =
        [network = _networkMgr](NetworkSettingMgr::JumpboxPtr jumpbox) {
            return savedWithNewId(network, jumpbox, &NetworkSettingMgr::saveJumpbox);
        };
    auto editing = JumpboxPage::show(this, _networkMgr);
    return saveNewRecord(std::move(editing), std::move(save));
}

// With jump boxes A and B the list is None, A, B, New: 0 gives null, 1 gives A, 2 gives B, 3 opens
// the editor. With keys K1 and K2 it is K1, K2, New: 0 gives K1, 1 gives K2, 2 opens the editor.
// An index outside the list gives `current`.
template<typename Ptr>
QCoro::Task<std::optional<Ptr>> ConnectionDialog::chosenRecord(int index, Ptr current)
{
    constexpr bool startsWithNone = std::is_same_v<Ptr, NetworkSettingMgr::JumpboxPtr>;
    constexpr int first = startsWithNone ? 1 : 0;
    QPointer<ConnectionDialog> self(this);
    QList<Ptr> records;
    if constexpr (startsWithNone) {
        records = _networkMgr->jumpboxList;
    } else {
        records = _networkMgr->sshPrivateKeyList;
    }
    if (startsWithNone && index == 0) {
        // This is a filled optional holding a null pointer, meaning "None" was chosen. It must
        // stay distinct from nullopt, which means the dialog is gone.
        co_return Ptr();
    }
    if (index >= first && index < first + records.size()) {
        co_return records.at(index - first);
    }
    if (index == first + records.size()) {
        // The two editors return different task types, so the choice has to be made at compile
        // time. Calling the lambda at once gives `creating` the type that fits Ptr.
        auto creating = [this] {
            if constexpr (startsWithNone) {
                return newJumpbox();
            } else {
                return newPrivateKey();
            }
        }();
        Ptr made = co_await std::move(creating);
        if (!self) {
            co_return std::nullopt;
        }
        co_return made ? made : current;
    }
    co_return current;
}

QCoro::Task<> ConnectionDialog::onSelectPrivateKey(int index)
{
    auto choosing = chosenRecord(index, _data.privateKey());
    const std::optional<NetworkSettingMgr::KeyPtr> key = co_await std::move(choosing);
    // Empty only when the dialog is gone, so members must not be touched past this point. A null
    // key inside a filled optional is a valid answer and goes on.
    if (!key) {
        co_return;
    }
    _data.setPrivateKey(*key);
    rebuild();
}

QCoro::Task<> ConnectionDialog::onSelectDecodeChallengeKey(int index)
{
    auto choosing = chosenRecord(index, _data.decodeChallengePrivateKey());
    const std::optional<NetworkSettingMgr::KeyPtr> key = co_await std::move(choosing);
    if (!key) {
        co_return;
    }
    _data.setDecodeChallengePrivateKey(*key);
    // The key can be null when none was set before and the editor made nothing; then there is no
    // ID to read and the stored one stays.
    if (*key) {
        _data.stDeviceSetting.cliSetting.decodeChallengePrivateKeyID = (*key)->ID;
    }
    rebuild();
}

QCoro::Task<> ConnectionDialog::onSelectJumpbox(int index)
{
    auto choosing = chosenRecord(index, _data.jumpbox());
    const std::optional<NetworkSettingMgr::JumpboxPtr> jumpbox = co_await std::move(choosing);
    if (!jumpbox) {
        co_return;
    }
    // Null here means "None" and removes the jump box from the working data.
    _data.setJumpbox(*jumpbox);
    rebuild();
}

void ConnectionDialog::onDecodeChallengeChanged(bool checked)
{
    _data.stDeviceSetting.cliSetting.decodeChallengeEnable = checked;
    // The key dropdown beside the check box is enabled only while it is ticked, so the row has to
    // be built again.
    rebuild();
}

void ConnectionDialog::toggleAdvanced()
{
    _advancedShown = !_advancedShown;
    // Typed values survive the rebuild because the fields have already written them into _data.
    rebuild();
}

// ---- the screen ---------------------------------------------------------------

QWidget* ConnectionDialog::buildDeviceSettings()
{
    CliSetting& cli = _data.stDeviceSetting.cliSetting;
    // While a template is in use its settings are shown locked. Only the check box, the template
    // dropdown and the Advanced link stay usable.
    const bool editable = !_useTemplate;
    QPointer<ConnectionDialog> self(this);
    QList<DialogItem> items;

    // "Use Login Template: " and, while it is ticked, the template choice.
    auto* useTemplate = new TextCheckBox(QStringLiteral("Use Login Template: "), _useTemplate, [self](bool checked) {
        if (self) {
            self->onUseTemplateChanged(checked);
        }
    });
    useTemplate->setObjectName(QStringLiteral("Use Login Template: "));
    // Without a template an empty cell holds the dropdown's place.
    QWidget* templateChoice = nullptr;
    if (_useTemplate) {
        QStringList names;
        for (const LoginProfileMgr::ProfilePtr& profile : std::as_const(_profileMgr->profiles)) {
            names.append(profile->name);
        }
        // Must stay last: onSelectTemplate recognises this entry by its index being equal to the
        // number of templates.
        names.append(QStringLiteral("--New Template--"));
        // The label is the cached template's name if there is one. For a template id that is not
        // cached it is the profile name stored in the data, and otherwise "Select".
        QString shown = QStringLiteral("Select");
        if (const LoginProfileMgr::ProfilePtr profile = _profileMgr->getProfileById(_templateId)) {
            shown = profile->name;
        } else if (!_templateId.isEmpty() && _templateId != customizedProfileId && !_data.profileName.isEmpty()) {
            shown = _data.profileName;
        }
        templateChoice = namedDropdown(QStringLiteral("templateDropdown"), names, shown, true, [self](int index) {
            if (self) {
                // The callback cannot wait, so the coroutine is detached and guards itself with
                // its own QPointer.
                detach(self->onSelectTemplate(index));
            }
        });
    } else {
        templateChoice = new QWidget;
    }
    items.append({QString(), useTemplate, templateChoice});

    const bool focusUser = editable && _focusHost;
    // Cleared even when a template locks the field, so the request is dropped and does not take
    // the focus at some later rebuild.
    _focusHost = false;
    items.append({QStringLiteral("Username:"), nullptr,
                  boundField(QStringLiteral("Username:"), &cli.UserName, editable, false, focusUser)});

    QStringList keyAliases;
    // Keeps the order of sshPrivateKeyList, because chosenRecord turns the index back into a key.
    // The decode challenge row below uses the same list.
    for (const NetworkSettingMgr::KeyPtr& key : std::as_const(_networkMgr->sshPrivateKeyList)) {
        keyAliases.append(key->alias);
    }
    keyAliases.append(QStringLiteral("--New Private Key--"));
    // Access method 2 logs in with a key, so the key row takes the place of the password row.
    if (cli.AccessMethod == 2) {
        const QString shown = _data.privateKey() ? _data.privateKey()->alias : QStringLiteral("Select");
        items.append({QStringLiteral("Private Key:"), nullptr,
                      namedDropdown(QStringLiteral("Private Key:"), keyAliases, shown, editable, [self](int index) {
                          if (self) {
                              detach(self->onSelectPrivateKey(index));
                          }
                      })});
    } else {
        items.append({QStringLiteral("Password:"), nullptr,
                      boundField(QStringLiteral("Password:"), &cli.UserPassword, editable, true)});
    }

    // "None" comes first and moves each jump box up by one, which chosenRecord subtracts again.
    QStringList jumpboxes{QStringLiteral("None")};
    for (const NetworkSettingMgr::JumpboxPtr& jumpbox : std::as_const(_networkMgr->jumpboxList)) {
        jumpboxes.append(jumpbox->alias);
    }
    jumpboxes.append(QStringLiteral("--New Jumpbox--"));
    items.append({QStringLiteral("Jumpbox:"), nullptr,
                  namedDropdown(QStringLiteral("Jumpbox:"), jumpboxes,
                                _data.jumpbox() ? _data.jumpbox()->alias : QStringLiteral("None"), editable,
                                [self](int index) {
                                    if (self) {
                                        detach(self->onSelectJumpbox(index));
                                    }
                                })});

    auto* advanced = new QPushButton(QStringLiteral("Advanced"));
    advanced->setObjectName(QStringLiteral("advancedLink"));
    advanced->setFlat(true);
    advanced->setCursor(Qt::PointingHandCursor);
    advanced->setStyleSheet(WidgetSpec::textButtonStyle()
                            + QStringLiteral(" QPushButton { color: %1; }").arg(WidgetSpec::primaryColor().name()));
    advanced->setProperty("expanded", _advancedShown);
    connect(advanced, &QPushButton::clicked, this, [self] {
        if (self) {
            self->toggleAdvanced();
        }
    });
    auto* advancedRow = new QWidget;
    auto* advancedLayout = new QHBoxLayout(advancedRow);
    advancedLayout->setContentsMargins(0, 0, 0, 0);
    advancedLayout->setSpacing(2);
    advancedLayout->addWidget(advanced);
    advancedLayout->addWidget(_advancedShown ? UtilWidgets::dropupIcon() : UtilWidgets::dropdownIcon(WidgetSpec::primaryColor()));
    advancedLayout->addStretch(1);
    items.append({QString(), nullptr, advancedRow});

    if (_advancedShown) {
        items.append({QStringLiteral("Privilege Username:"), nullptr,
                      boundField(QStringLiteral("Privilege Username:"), &cli.EnableUsername, editable)});
        items.append({QStringLiteral("Privilege Password:"), nullptr,
                      boundField(QStringLiteral("Privilege Password:"), &cli.EnablePassword, editable, true)});
        items.append({QStringLiteral("Protocol:"), nullptr,
                      namedDropdown(QStringLiteral("Protocol:"), protocols(), currProtocols(), editable,
                                    [self](int index) {
                                        // Choosing the current protocol again does nothing. A real
                                        // change needs a rebuild, because the access method
                                        // decides between the password and key rows, which port is
                                        // shown, and whether the decode challenge row exists.
                                        if (self && index >= 0 && index < protocols().size()
                                            && protocols().at(index) != self->currProtocols()) {
                                            self->setCurrProtocols(protocols().at(index));
                                            self->rebuild();
                                        }
                                    })});
        // Access method 0 shows the Telnet port, the others the SSH port. An emptied field gives
        // no value and is passed to setPort as 0.
        auto* port = new IntTextField(cli.AccessMethod != 0 ? cli.SSHPort : cli.TelnetPort,
                                      [this](std::optional<int> value) {
                                          _data.stDeviceSetting.cliSetting.setPort(value.value_or(0));
                                      });
        port->setObjectName(QStringLiteral("Port:"));
        port->setEnabled(editable);
        items.append({QStringLiteral("Port:"), nullptr, port});
        if (cli.AccessMethod == 1) {
            auto* decode = new TextCheckBox(
                QStringLiteral("Decode Challenge:"), cli.decodeChallengeEnable,
                [self](bool checked) {
                    if (self) {
                        self->onDecodeChallengeChanged(checked);
                    }
                },
                editable);
            decode->setObjectName(QStringLiteral("Decode Challenge:"));
            // Fades the box to half strength only when it is ticked but locked by a template. The
            // effect belongs to the widget, which deletes it.
            if (!editable && cli.decodeChallengeEnable) {
                auto* faded = new QGraphicsOpacityEffect(decode);
                faded->setOpacity(0.5);
                decode->setGraphicsEffect(faded);
            }
            const QString shown = _data.decodeChallengePrivateKey() ? _data.decodeChallengePrivateKey()->alias
                                                                     : QStringLiteral("Select private key...");
            // The key can be chosen only when the settings are the device's own and the challenge
            // is ticked.
            items.append({QString(), decode,
                          namedDropdown(QStringLiteral("decodeChallengeKey"), keyAliases, shown,
                                        editable && cli.decodeChallengeEnable, [self](int index) {
                                            if (self) {
                                                detach(self->onSelectDecodeChallengeKey(index));
                                            }
                                        })});
        }
    }

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    // The check box's label is the widest; a fixed column would cut it.
    const int labelWidth = std::max(minLabelWidth, useTemplate->sizeHint().width() + 5);
    layout->addWidget(new DialogItems(items, rowHeight, labelWidth));
    // Offered only for the device's own settings; with a template in use the fields are locked and
    // there is nothing new to store.
    if (editable) {
        auto* save = new Link(QStringLiteral("Save to Template"), std::nullopt, std::nullopt, [self] {
            if (self) {
                detach(self->saveToTemplate());
            }
        });
        save->setObjectName(QStringLiteral("saveToTemplateLink"));
        layout->addWidget(save, 0, Qt::AlignRight);
    }
    return column;
}
