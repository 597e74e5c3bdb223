/*
 * Edits a login template in a dialog whose lower part changes with the chosen protocol. Controls
 * write straight into a working copy of the template, and the login settings form is thrown away
 * and built again from that copy whenever the protocol, the decode-challenge box or a dropdown
 * choice changes. The working copy is therefore the only state that has to stay correct; the
 * widgets merely mirror it. Choosing a "--New ...--" entry opens another editor, saves the record
 * and stores its id in the copy. OK runs the checks and hands the copy back through the dialog
 * route.
 */
#include "view/credential/login_template_page.h"

#include "net/web_rsp.h"
#include "util/coro.h"
#include "view/credential/credential_dialogs.h"
#include "view/credential/jumpbox_page.h"
#include "view/credential/private_key_page.h"
#include "widget/dialog_route.h"
#include "widget/message_box.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"
#include "widget/wording/wording.h"

#include <QUuid>
#include <QVBoxLayout>

#include <type_traits>

namespace {

constexpr int rowHeight = 32;
// These are positions in protocols(), which CliSetting stores as AccessMethod; 0 is Telnet.
// Reordering that list would change the meaning of stored templates.
constexpr int sshMethod = 1;
constexpr int publicKeyMethod = 2;

// Binds a text field to a string: each change is written through the raw pointer, so the target
// must outlive the field. The callers pass members of the working copy, which the page holds. The
// label becomes the object name, the key that field() searches by.
TQTextField* boundField(const QString& label, QString* target, bool hidden = false)
{
    TQTextFieldOptions options;
    options.text = *target;
    options.obscureText = hidden;
    options.onChanged = [target](const QString& text) { *target = text; };
    auto* field = new TQTextField(options);
    field->setObjectName(label);
    return field;
}

// The callback receives a position in the item list, not a text, so callers have to map it back to
// their records.
PopupDropdown* namedDropdown(const QString& name, const QStringList& items, const QString& text,
                             std::function<void(int)> onIndex, bool enabled = true)
{
    PopupDropdown::Options options;
    options.enabled = enabled;
    options.onSelectedIndex = std::move(onIndex);
    auto* dropdown = new PopupDropdown(items, text, options);
    dropdown->setObjectName(name);
    return dropdown;
}

} // namespace

LoginTemplatePage::LoginTemplatePage(DialogRoute* route, std::shared_ptr<LoginProfileMgr> profileMgr,
                                     std::shared_ptr<NetworkSettingMgr> networkMgr, LoginProfileMgr::ProfilePtr profile,
                                     QWidget* parent)
    : QWidget(parent),
      _route(route),
      _profileMgr(std::move(profileMgr)),
      _networkMgr(std::move(networkMgr)),
      _profile(std::make_shared<LoginProfile>()),
      _isEdit(bool(profile))
{
    setObjectName(QStringLiteral("loginTemplatePage"));
    // Without a given template the working copy stays a default LoginProfile.
    if (profile) {
        _profile->copy(*profile);
    }
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);

    TQTextFieldOptions name;
    name.text = _profile->name;
    name.maxLength = 128;
    // The name is locked while editing, which is why _valideInput() looks for duplicates only for
    // new templates.
    name.enabled = !_isEdit;
    name.autofocus = !_isEdit;
    name.onChanged = [this](const QString& text) { _profile->name = text; };
    auto* nameField = new TQTextField(name);
    nameField->setObjectName(QStringLiteral("Template Name:"));

    TQTextFieldOptions description;
    description.text = _profile->description;
    description.lines = 2;
    description.maxLength = 1024;
    description.autofocus = _isEdit;
    description.onChanged = [this](const QString& text) { _profile->description = text; };
    auto* descriptionField = new TQTextField(description);
    descriptionField->setObjectName(QStringLiteral("Description:"));

    // Name and description sit outside the form that rebuild() replaces, so their widgets survive
    // a protocol change.
    _column->addWidget(new DialogItems({{QStringLiteral("Template Name:"), nullptr, nameField},
                                        {QStringLiteral("Description:"), nullptr, descriptionField}},
                                       rowHeight + TQTextField::lineHeight, 120));
    // Comes last because it adds the form to _column below the fields above.
    rebuild();
}

const QStringList& LoginTemplatePage::protocols()
{
    static const QStringList names{QStringLiteral("Telnet"), QStringLiteral("SSH"), QStringLiteral("SSH Public Key")};
    return names;
}

int LoginTemplatePage::contentWidth() const
{
    return _profile->connectionTemplete.AccessMethod == sshMethod ? 520 : 420;
}

int LoginTemplatePage::labelWidth() const
{
    return _profile->connectionTemplete.AccessMethod == sshMethod ? 260 : 160;
}

// A dialog closed without a result gives an empty optional, which becomes a null pointer, so
// callers test just one thing.
QCoro::Task<LoginProfileMgr::ProfilePtr> LoginTemplatePage::show(QWidget* context,
                                                                std::shared_ptr<LoginProfileMgr> profileMgr,
                                                                std::shared_ptr<NetworkSettingMgr> networkMgr,
                                                                LoginProfileMgr::ProfilePtr profile)
{
    auto shown = UtilWidgets::normalShowDialog<LoginProfileMgr::ProfilePtr>(
        [profileMgr, networkMgr, profile](DialogRoute* route) {
            return (new LoginTemplatePage(route, profileMgr, networkMgr, profile))->buildDialog();
        },
        context);
    const std::optional<LoginProfileMgr::ProfilePtr> result = co_await std::move(shown);
    co_return result.value_or(nullptr);
}

QWidget* LoginTemplatePage::buildDialog()
{
    QPointer<LoginTemplatePage> self(this);
    return credentialEditorDialog(_route, this, title(), [self] {
        if (self) {
            self->onSubmit();
        }
    });
}

TQTextField* LoginTemplatePage::field(const QString& label) const
{
    return findChild<TQTextField*>(label);
}

// Searches the current form instead of the page: after a rebuild the old form may still be a child
// of the page, with dropdowns of the same names, until its delayed deletion runs.
PopupDropdown* LoginTemplatePage::dropdown(const QString& label) const
{
    return _form ? _form->findChild<PopupDropdown*>(label) : nullptr;
}

QWidget* LoginTemplatePage::control(const QString& label) const
{
    return findChild<QWidget*>(label);
}

// Builds the login settings from the working copy alone. Anything not stored there before the call
// is lost with the old widgets.
void LoginTemplatePage::rebuild()
{
    if (_form) {
        _form->hide();
        // Later: the rebuild may come from a control of the old form.
        _form->deleteLater();
    }
    CliSetting& cli = _profile->connectionTemplete;
    QPointer<LoginTemplatePage> self(this);
    // The width depends on the access method, so it is set again with each form: 520 for SSH, 420
    // for the other two.
    setFixedWidth(contentWidth());

    // A stored method outside the list shows an empty protocol instead of reading past its end.
    const int method = cli.AccessMethod;
    const QString protocol = method >= 0 && method < protocols().size() ? protocols().at(method) : QString();
    QList<DialogItem> items;
    items.append({QStringLiteral("Protocol:"), nullptr,
                  namedDropdown(QStringLiteral("Protocol:"), protocols(), protocol, [self](int index) {
                      if (self) {
                          self->_onChangeProtocol(index);
                      }
                  })});
    // Methods 1 and 2 share SSHPort and method 0 has TelnetPort, the same split that
    // _valideInput() checks.
    auto* port = new IntTextField(method != 0 ? cli.SSHPort : cli.TelnetPort, [this](std::optional<int> value) {
        // Text that is not a number counts as 0, which the checks refuse.
        _profile->connectionTemplete.setPort(value.value_or(0));
    });
    port->setObjectName(QStringLiteral("Port:"));
    items.append({QStringLiteral("Port:"), nullptr, port});
    items.append({QStringLiteral("Username:"), nullptr, boundField(QStringLiteral("Username:"), &cli.UserName)});

    // One pass fills the list for both key dropdowns and finds the alias each of them shows. An id
    // that matches no key leaves "Select". Item i must stay key i, because _selectIntoField() uses
    // the position as the list index.
    QStringList keys;
    QString loginKey = QStringLiteral("Select");
    QString decodeKey = QStringLiteral("Select");
    for (const NetworkSettingMgr::KeyPtr& key : std::as_const(_networkMgr->sshPrivateKeyList)) {
        keys.append(key->alias);
        if (key->ID == cli.SSHKeyId) {
            loginKey = key->alias;
        }
        if (key->ID == cli.decodeChallengePrivateKeyID) {
            decodeKey = key->alias;
        }
    }
    keys.append(QStringLiteral("--New Private Key--"));
    // Public key login takes a key in place of a password, so the two rows exclude each other.
    if (method == publicKeyMethod) {
        items.append({QStringLiteral("Private Key:"), nullptr,
                      namedDropdown(QStringLiteral("Private Key:"), keys, loginKey, [self](int index) {
                          if (self) {
                              detach(self->_onSelectPrivateKey(index));
                          }
                      })});
    } else {
        items.append({QStringLiteral("Password:"), nullptr,
                      boundField(QStringLiteral("Password:"), &cli.UserPassword, true)});
    }
    // Only plain SSH has this row. Its dropdown is disabled while the box is off, and toggling the
    // box rebuilds the form to switch it.
    if (method == sshMethod) {
        auto* decode = new TextCheckBox(QStringLiteral("Decode Challenge:"), cli.decodeChallengeEnable, [self](bool on) {
            if (self) {
                self->onDecodeChallengeChanged(on);
            }
        });
        decode->setObjectName(QStringLiteral("Decode Challenge:"));
        items.append({QString(), decode,
                      namedDropdown(
                          QStringLiteral("decodeChallengeKey"), keys, decodeKey,
                          [self](int index) {
                              if (self) {
                                  detach(self->_onSelectDecodeChallengePrivateKey(index));
                              }
                          },
                          cli.decodeChallengeEnable)});
    }
    items.append({QStringLiteral("Privilege Username:"), nullptr,
                  boundField(QStringLiteral("Privilege Username:"), &cli.EnableUsername)});
    items.append({QStringLiteral("Privilege Password:"), nullptr,
                  boundField(QStringLiteral("Privilege Password:"), &cli.EnablePassword, true)});

    // "None" takes position 0 and shifts the boxes by one. With two jump boxes the items are 0 for
    // none, 1 and 2 for the boxes, and 3 for the new entry.
    QStringList jumpboxes{QStringLiteral("None")};
    QString jumpbox = QStringLiteral("None");
    for (const NetworkSettingMgr::JumpboxPtr& box : std::as_const(_networkMgr->jumpboxList)) {
        jumpboxes.append(box->alias);
        if (box->ID == cli.TelnetProxyIdForPallastro) {
            jumpbox = box->alias;
        }
    }
    jumpboxes.append(QStringLiteral("--New Jumpbox--"));
    items.append({QStringLiteral("Jumpbox:"), nullptr,
                  namedDropdown(QStringLiteral("Jumpbox:"), jumpboxes, jumpbox, [self](int index) {
                      if (self) {
                          detach(self->_onSelectJumpbox(index));
                      }
                  })});

    _form = new GroupBox(QStringLiteral("Login Settings"), new DialogItems(items, rowHeight, labelWidth()));
    _column->addWidget(_form);
    // Sent once _form points to the new form, so a listener calling dropdown() gets the new
    // controls.
    emit rebuilt();
}

// Choosing the current protocol again returns early and so keeps a custom port. A real change sets
// the default one: going from SSH on port 2222 to SSH Public Key makes SSHPort 22.
void LoginTemplatePage::_onChangeProtocol(int index)
{
    CliSetting& cli = _profile->connectionTemplete;
    if (index < 0 || index >= protocols().size() || index == cli.AccessMethod) {
        return;
    }
    cli.AccessMethod = index;
    if (index == 0) {
        cli.TelnetPort = 23;
    } else {
        cli.SSHPort = 22;
    }
    // The login key belongs to public key login alone, so leaving that method drops it.
    if (index != publicKeyMethod) {
        cli.SSHKeyId.clear();
    }
    rebuild();
}

void LoginTemplatePage::onDecodeChallengeChanged(bool checked)
{
    _profile->connectionTemplete.decodeChallengeEnable = checked;
    rebuild();
}

// Ptr selects the editor and the save call at compile time, so one flow serves keys and jump
// boxes. The steps are edit, assign an id, save, report a failure.
template<typename Ptr>
QCoro::Task<QString> LoginTemplatePage::_addRecord()
{
    constexpr bool isJumpbox = std::is_same_v<Ptr, NetworkSettingMgr::JumpboxPtr>;
    QPointer<LoginTemplatePage> self(this);
    const std::shared_ptr<NetworkSettingMgr> mgr = _networkMgr;
    // The lambda is called on the spot. It lets each branch return its own task type, as the
    // discarded branch plays no part in the deduced type.
    auto editing = [this, &mgr] {
        if constexpr (isJumpbox) {
            return JumpboxPage::show(this, mgr);
        } else {
            return PrivateKeyPage::show(this, mgr);
        }
    }();
    Ptr record = co_await std::move(editing);
    if (!record) {
        co_return QString();
    }
    // The id is made here, before saving, so it can be returned to the caller without reading it
    // from a reply.
    record->ID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Captures by reference, which is sound because this frame holds both objects and waits for
    // the save to end.
    auto save = [&mgr, &record] {
        if constexpr (isJumpbox) {
            return mgr->saveJumpbox(record);
        } else {
            return mgr->savePrivateKey(record);
        }
    }();
    bool saved = false;
    auto saving = webFailureOf(keepResult(std::move(save), &saved));
    std::optional<WebExeption> failure = co_await std::move(saving);
    auto shown = showWebFailure(self.data(), std::move(failure));
    const bool failed = co_await std::move(shown);
    // An empty id covers both a reported failure and a save that returned false, so the caller
    // keeps its previous choice.
    co_return failed || !saved ? QString() : record->ID;
}

// Turns a dropdown position into a record id. The records are taken by value, so the mapping holds
// even if the manager's list changes during the wait.
template<typename Ptr>
QCoro::Task<> LoginTemplatePage::_selectIntoField(int index, QList<Ptr> records, QString& field)
{
    constexpr bool startsWithNone = std::is_same_v<Ptr, NetworkSettingMgr::JumpboxPtr>;
    // With two records, keys use 0 and 1 and the new entry is 2; jump boxes use 1 and 2 and the
    // new entry is 3.
    constexpr int first = startsWithNone ? 1 : 0;
    QPointer<LoginTemplatePage> self(this);
    // The field lives in the working copy; held here, it is written only while the page lives.
    const LoginProfileMgr::ProfilePtr profile = _profile;
    // Starts from the current id, so a cancelled new record or a position out of range changes
    // nothing.
    QString id = field;
    if (startsWithNone && index == 0) {
        id.clear();
    } else if (index == first + records.size()) {
        auto adding = _addRecord<Ptr>();
        const QString made = co_await std::move(adding);
        if (!made.isEmpty()) {
            id = made;
        }
    } else if (index >= first && index < first + records.size()) {
        id = records.at(index - first)->ID;
    }
    if (!self) {
        co_return;
    }
    field = id;
    // Runs even when the id is unchanged, so the dropdown text follows the stored id and not the
    // entry just clicked.
    rebuild();
}

// Not a coroutine itself: it passes on the shared task with the list and the field to fill. Both
// key dropdowns use the same list but write different fields.
QCoro::Task<> LoginTemplatePage::_onSelectPrivateKey(int index)
{
    return _selectIntoField(index, _networkMgr->sshPrivateKeyList, _profile->connectionTemplete.SSHKeyId);
}

QCoro::Task<> LoginTemplatePage::_onSelectDecodeChallengePrivateKey(int index)
{
    return _selectIntoField(index, _networkMgr->sshPrivateKeyList,
                            _profile->connectionTemplete.decodeChallengePrivateKeyID);
}

QCoro::Task<> LoginTemplatePage::_onSelectJumpbox(int index)
{
    return _selectIntoField(index, _networkMgr->jumpboxList, _profile->connectionTemplete.TelnetProxyIdForPallastro);
}

// Checks run from the name down to the keys and stop at the first failure, so the user sees one
// message at a time.
QString LoginTemplatePage::_valideInput() const
{
    const CliSetting& cli = _profile->connectionTemplete;
    if (_profile->name.isEmpty()) {
        return QStringLiteral("Template name is required.");
    }
    const QString special = verifySpecilChar(_profile->name);
    if (!special.isEmpty()) {
        return special;
    }
    if (!_isEdit && _profileMgr->getProfileByName(_profile->name)) {
        return QStringLiteral("The template name already exists.");
    }
    const int port = cli.AccessMethod != 0 ? cli.SSHPort : cli.TelnetPort;
    // Both ends are allowed: 1 and 65535 pass, 0 and 65536 do not.
    if (port < 1 || port > 65535) {
        return QStringLiteral("Invalid port. Please enter a port between 1 and 65535.");
    }
    if (cli.AccessMethod == publicKeyMethod && cli.SSHKeyId.isEmpty()) {
        return QStringLiteral("Please select a private key.");
    }
    // Applies only while the decode row is visible and ticked, so a leftover setting does not
    // block a template switched to Telnet.
    if (cli.AccessMethod == sshMethod && cli.decodeChallengeEnable && cli.decodeChallengePrivateKeyID.isEmpty()) {
        return QStringLiteral("Please select a private key for Decode Challenge to connect.");
    }
    return {};
}

void LoginTemplatePage::onSubmit()
{
    const QString failure = _valideInput();
    if (!failure.isEmpty()) {
        detach(MessageBox::warn(failure));
        return;
    }
    // The route is a QPointer and may already be gone. What is popped is the working copy itself,
    // which show() returns to its caller.
    if (_route) {
        _route->pop(QVariant::fromValue(_profile));
    }
}
