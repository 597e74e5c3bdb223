#pragma once

#include "mgr/login_profile_mgr.h"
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

// Creates or edits one login template on a working copy; "OK" returns the
// copy once the checks pass (a new template with an empty id). Saves nothing
// itself, except the private keys and jump boxes made from its dropdowns,
// which go to the server at once.
class LoginTemplatePage : public QWidget {
    Q_OBJECT
public:
    // The template is copied; the given object never changes. The template
    // manager checks new names; the network manager fills the dropdowns.
    LoginTemplatePage(DialogRoute* route, std::shared_ptr<LoginProfileMgr> profileMgr,
                      std::shared_ptr<NetworkSettingMgr> networkMgr, LoginProfileMgr::ProfilePtr profile = {},
                      QWidget* parent = nullptr);

    // Opens the editor; the working copy after "OK", else null.
    static QCoro::Task<LoginProfileMgr::ProfilePtr> show(QWidget* context, std::shared_ptr<LoginProfileMgr> profileMgr,
                                                         std::shared_ptr<NetworkSettingMgr> networkMgr,
                                                         LoginProfileMgr::ProfilePtr profile = {});
    QWidget* buildDialog();

    static const QStringList& protocols();

    const LoginProfile& workingCopy() const { return *_profile; }
    bool isEdit() const { return _isEdit; }
    QString title() const { return _isEdit ? QStringLiteral("Edit Login Template") : QStringLiteral("New Login Template"); }
    // Wider while SSH shows the decode-challenge row.
    int contentWidth() const;
    int labelWidth() const;

    void _onChangeProtocol(int index);
    QCoro::Task<> _onSelectPrivateKey(int index);
    QCoro::Task<> _onSelectDecodeChallengePrivateKey(int index);
    QCoro::Task<> _onSelectJumpbox(int index);
    void onDecodeChallengeChanged(bool checked);
    // The first failing check's text, "" when all pass.
    QString _valideInput() const;
    void onSubmit();

    TQTextField* field(const QString& label) const;
    PopupDropdown* dropdown(const QString& label) const;
    QWidget* control(const QString& label) const;

signals:
    void rebuilt();

private:
    void rebuild();
    // A new key or jump box from its editor, saved on the server: its id, or "" when none was made.
    template<typename Ptr>
    QCoro::Task<QString> _addRecord();
    // A key or jump box chosen in its dropdown (the jump boxes' starts with
    // "none", each ends with its "--New ...--" entry) into the template field.
    template<typename Ptr>
    QCoro::Task<> _selectIntoField(int index, QList<Ptr> records, QString& field);

    QPointer<DialogRoute> _route;
    std::shared_ptr<LoginProfileMgr> _profileMgr;
    std::shared_ptr<NetworkSettingMgr> _networkMgr;
    LoginProfileMgr::ProfilePtr _profile;
    bool _isEdit;
    QVBoxLayout* _column = nullptr;
    QWidget* _form = nullptr;
};
