/*
 * Edits one private key in a form whose fields write straight into a working copy as the user
 * types. The key's text comes in separately: selectFile picks a path, and loadKeyFile checks the
 * extension, reads the file through readKeyFile and stores content and name together. "OK" runs
 * onSubmit, which pops the dialog with the working copy once _valideInput finds nothing wrong, and
 * show() hands that copy to its awaiting caller. The confirmation phrase is kept beside the
 * record, not in it.
 */
#include "view/credential/private_key_page.h"

#include "util/coro.h"
#include "view/credential/credential_dialogs.h"
#include "widget/dialog_route.h"
#include "widget/message_box.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"
#include "widget/wording/wording.h"
#include "widget/widget_look.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

PrivateKeyPage::PrivateKeyPage(DialogRoute* route, std::shared_ptr<NetworkSettingMgr> mgr, NetworkSettingMgr::KeyPtr key,
                               QWidget* parent)
    : QWidget(parent), _route(route), _mgr(std::move(mgr)), _key(std::make_shared<NsSshPrivateKey>()), _isEdit(bool(key))
{
    setObjectName(QStringLiteral("privateKeyPage"));
    if (key) {
        // Copying into a separate object means a cancelled edit leaves the caller's record as it
        // was.
        _key->copy(*key);
        // Filled in advance so that an edit which doesn't touch the passphrase passes the match
        // check.
        _confirmPhrase = _key->passwordPhrase;
    }
    setFixedWidth(450);
    setMinimumHeight(180);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* intro = new QLabel(QStringLiteral("Please insert your private key file for authentication"));
    intro->setFont(Themes::defaultTextStyle());
    column->addWidget(intro);

    // The field callbacks hold a plain pointer. It stays valid because _key owns the object and is
    // not pointed elsewhere after construction.
    NsSshPrivateKey* working = _key.get();
    TQTextFieldOptions alias;
    alias.text = _key->alias;
    alias.maxLength = 32;
    // The alias is fixed once a key exists, which is why _valideInput can skip the duplicate check
    // for edits.
    alias.enabled = !_isEdit;
    alias.autofocus = !_isEdit;
    alias.onChanged = [working](const QString& text) { working->alias = text; };
    _alias = new TQTextField(alias);

    TQTextFieldOptions keyName;
    keyName.text = _key->keyName;
    // The name changes through loadKeyFile alone, so it can't drift from the loaded content.
    keyName.readOnly = true;
    _keyName = new TQTextField(keyName);
    auto* browse = new QPushButton(QStringLiteral("Browser..."));
    browse->setObjectName(QStringLiteral("browseKeyFile"));
    connect(browse, &QPushButton::clicked, this, &PrivateKeyPage::selectFile);
    auto* keyCell = new QWidget;
    auto* keyRow = new QHBoxLayout(keyCell);
    keyRow->setContentsMargins(0, 0, 0, 0);
    keyRow->addWidget(_keyName, 1);
    keyRow->addWidget(browse);

    TQTextFieldOptions phrase;
    phrase.text = _key->passwordPhrase;
    phrase.obscureText = true;
    phrase.onChanged = [working](const QString& text) { working->passwordPhrase = text; };
    _phrase = new TQTextField(phrase);

    TQTextFieldOptions confirm;
    confirm.text = _confirmPhrase;
    confirm.obscureText = true;
    confirm.onChanged = [this](const QString& text) { _confirmPhrase = text; };
    _confirm = new TQTextField(confirm);

    column->addWidget(new DialogItems({{QStringLiteral("Alias:"), nullptr, _alias},
                                       {QStringLiteral("Private Key:"), nullptr, keyCell},
                                       {QStringLiteral("Passphrase:"), nullptr, _phrase},
                                       {QStringLiteral("Confirm Passphrase:"), nullptr, _confirm}},
                                      35, 160));
    column->addStretch(1);
}

QWidget* PrivateKeyPage::buildDialog()
{
    // The guarded pointer makes "OK" do nothing once the page is gone.
    QPointer<PrivateKeyPage> self(this);
    return credentialEditorDialog(_route, this, title(), [self] {
        if (self) {
            self->onSubmit();
        }
    });
}

QCoro::Task<NetworkSettingMgr::KeyPtr> PrivateKeyPage::show(QWidget* context, std::shared_ptr<NetworkSettingMgr> mgr,
                                                           NetworkSettingMgr::KeyPtr key)
{
    auto shown = UtilWidgets::normalShowDialog<NetworkSettingMgr::KeyPtr>(
        [mgr, key](DialogRoute* route) { return (new PrivateKeyPage(route, mgr, key))->buildDialog(); }, context);
    const std::optional<NetworkSettingMgr::KeyPtr> result = co_await std::move(shown);
    co_return result.value_or(nullptr);
}

const QStringList& PrivateKeyPage::refusedExtensions()
{
    static const QStringList extensions{".exe", ".bat", ".bin", ".com", ".dmg", ".app", ".inf",
                                        ".ipa", ".osx", ".pif", ".run", ".wsh", ".vb",  ".scr"};
    return extensions;
}

QString PrivateKeyPage::extensionOf(const QString& fileName)
{
    // "my.key.exe" gives ".exe", while "id_rsa" has no dot and gives an empty string.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot);
}

// Each failure returns an empty text with a message, so callers test error; an empty file is a
// success with empty text.
KeyFileRead PrivateKeyPage::readKeyFile(const QString& path)
{
    const QString sizeText = QStringLiteral("The file size can't exceed 1.0 MB.");
    const QString prefix = QStringLiteral("cann't open selected Private Key file.\n Error: ");
    const QFileInfo info(path);
    // A FIFO or device would block the read or never end.
    if (!info.exists()) {
        return {{}, prefix + QStringLiteral("the file does not exist")};
    }
    if (!info.isFile()) {
        return {{}, prefix + QStringLiteral("not a regular file")};
    }
    // A file of exactly 1048576 bytes is still accepted.
    if (info.size() > maxKeyFileSize) {
        return {{}, sizeText};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {{}, prefix + file.errorString()};
    }
    // One byte past the limit tells a file that grew since the size check.
    const QByteArray bytes = file.read(maxKeyFileSize + 1);
    // read() can return fewer bytes after a failure, so the error state is checked before the data
    // is used.
    if (file.error() != QFileDevice::NoError) {
        return {{}, prefix + file.errorString()};
    }
    if (bytes.size() > maxKeyFileSize) {
        return {{}, sizeText};
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // decode() converts lazily, when its result is assigned to the QString. The hasError() check
    // is meaningful only after that, so keep the explicit type and the order.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return {{}, prefix + QStringLiteral("the file is not valid UTF-8 text")};
    }
    return {std::move(text), {}};
}

void PrivateKeyPage::selectFile()
{
    const QString path = QFileDialog::getOpenFileName(this);
    // An empty path means the picker was cancelled, and the key stays as it was.
    if (path.isEmpty()) {
        return;
    }
    loadKeyFile(path);
}

bool PrivateKeyPage::loadKeyFile(const QString& path)
{
    // Checked by name before the file is opened. The message box is detached, so this function
    // returns without waiting for it.
    if (refusedExtensions().contains(extensionOf(QFileInfo(path).fileName()))) {
        detach(MessageBox::error(
            QStringLiteral("Invalide file format.\nFiles with the following extensions are not allowed: ")
            + refusedExtensions().join(QStringLiteral(", "))));
        return false;
    }
    KeyFileRead read = readKeyFile(path);
    if (!read.error.isEmpty()) {
        detach(MessageBox::error(read.error));
        return false;
    }
    // Reached only after a successful read, so a refused file leaves the earlier content and name
    // in place.
    _key->keyContent = std::move(read.text);
    _key->keyName = QFileInfo(path).fileName();
    _keyName->setText(_key->keyName);
    return true;
}

QString PrivateKeyPage::_valideInput() const
{
    // Two empty phrases match, so a key without a passphrase passes.
    if (_key->passwordPhrase != _confirmPhrase) {
        return QStringLiteral("Password is not match!");
    }
    if (_key->alias.isEmpty()) {
        return QStringLiteral("Alias is required.");
    }
    const QString special = verifySpecilChar(_key->alias, QStringLiteral("Alias"));
    if (!special.isEmpty()) {
        return special;
    }
    // An empty name means that no file has been taken yet, as loadKeyFile sets name and content
    // together.
    if (_key->keyName.isEmpty()) {
        return QStringLiteral("Private key is required.");
    }
    if (_isEdit) {
        return {};
    }
    // Applies to new keys only, since an edited key would find itself under its own alias. Without
    // a manager the check is skipped.
    if (_mgr && _mgr->getSshPrivateKeyByName(_key->alias)) {
        return QStringLiteral("The private key already exists.");
    }
    return {};
}

void PrivateKeyPage::onSubmit()
{
    const QString failure = _valideInput();
    // A failed check leaves the dialog open with the entries intact, so the user can correct them
    // and press "OK" again.
    if (!failure.isEmpty()) {
        detach(MessageBox::warn(failure));
        return;
    }
    if (_route) {
        // The variant must hold a KeyPtr, the type show() asks for. The caller gets the working
        // copy itself, not another copy.
        _route->pop(QVariant::fromValue(_key));
    }
}
