#pragma once

#include "mgr/network_setting_mgr.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class DialogRoute;
class TQTextField;

// The outcome of reading a private key file: its text, or the error box's text.
struct KeyFileRead {
    QString text;
    QString error; // empty on success
};

// Creates or edits one private key on a working copy; "OK" returns the copy
// once the checks pass (a new key with an empty ID). Saves nothing itself.
class PrivateKeyPage : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 maxKeyFileSize = 1048576;

    // The key is copied; the given object never changes.
    PrivateKeyPage(DialogRoute* route, std::shared_ptr<NetworkSettingMgr> mgr, NetworkSettingMgr::KeyPtr key,
                   QWidget* parent = nullptr);

    // Opens the editor over the context; the working copy after "OK", else null.
    static QCoro::Task<NetworkSettingMgr::KeyPtr> show(QWidget* context, std::shared_ptr<NetworkSettingMgr> mgr,
                                                       NetworkSettingMgr::KeyPtr key = {});
    QWidget* buildDialog();

    static const QStringList& refusedExtensions();
    // The extension of a file name: from its last dot, dot included; "" without a dot.
    static QString extensionOf(const QString& fileName);
    // Reads a key file as UTF-8 text: at most one byte more than the limit,
    // regular files only, invalid UTF-8 refused. Does not check the extension.
    static KeyFileRead readKeyFile(const QString& path);

    // "Browser...": the file picker, then loadKeyFile.
    void selectFile();
    // Takes the key from a chosen file, or shows why not; true when taken.
    bool loadKeyFile(const QString& path);

    // The first failing check's text, "" when all pass.
    QString _valideInput() const;
    void onSubmit();

    const NsSshPrivateKey& workingCopy() const { return *_key; }
    bool isEdit() const { return _isEdit; }
    QString title() const { return _isEdit ? QStringLiteral("Edit Private Key") : QStringLiteral("New Private Key"); }

    TQTextField* aliasField() const { return _alias; }
    TQTextField* keyNameField() const { return _keyName; }
    TQTextField* passphraseField() const { return _phrase; }
    TQTextField* confirmField() const { return _confirm; }

private:
    QPointer<DialogRoute> _route;
    std::shared_ptr<NetworkSettingMgr> _mgr;
    NetworkSettingMgr::KeyPtr _key;
    bool _isEdit;
    QString _confirmPhrase;
    TQTextField* _alias = nullptr;
    TQTextField* _keyName = nullptr;
    TQTextField* _phrase = nullptr;
    TQTextField* _confirm = nullptr;
};
