#pragma once

#include "mgr/login_profile_mgr.h"
#include "mgr/network_setting_mgr.h"
#include "model/connection_data.h"
#include "model/search_device_info.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DialogRoute;
class WebExeption;
class PopupDropdown;
class QVBoxLayout;
class SearchDeviceDropDown;
class TQTextField;

enum class ConnectionDlgType { NEW_CONNECT_TYPE, NEW_SAVE_TYPE, EDIT_TYPE, EDIT_SESSION_TAB_TYPE, EDIT_DEVICE_INFO };

// What the dialog shows: only the device search, a direct connection's
// settings, or a server device's settings.
enum class ConnectionDisplayMode { Search, DirectConnection, KLConnectionShowAdvance };

// The modal dialog in which the user picks the device of a session (found by
// the device search, or a direct connection) and completes its login
// settings. It works on its own copy of the data (the edit types keep the
// given data's unique id) and closes with that copy after Connect or Save.
// The templates, jump boxes and keys of the device's domain live in the
// dialog's own managers and go with it.
class ConnectionDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString customizedProfileId = QStringLiteral("DEVICE_CUSTOMIZED_PROFILE");
    static constexpr int hostMaxLength = 48;
    static constexpr int focusDelayMs = 200;

    ConnectionDialog(DialogRoute* route, const std::optional<ConnectionData>& data, ConnectionDlgType type,
                     QWidget* parent = nullptr);
    ~ConnectionDialog() override;

    // Shows the dialog over the context's window and completes with the
    // edited data, or none when it was closed or cancelled.
    static QCoro::Task<std::optional<ConnectionData>> showFor(QWidget* context, std::optional<ConnectionData> data,
                                                           ConnectionDlgType type);
    // The dialog frame around this content, for the route.
    QWidget* buildDialog();

    static const QStringList& protocols();

    ConnectionDlgType type() const { return _type; }
    QString dlgTitle() const;
    ConnectionDisplayMode mode() const { return _mode; }
    const ConnectionData& workingData() const { return _data; }
    QString hostText() const { return _hostText; }
    bool useTemplate() const { return _useTemplate; }
    QString templateId() const { return _templateId; }
    bool advancedShown() const { return _advancedShown; }
    bool failed() const { return _failed; }
    // A server device given to an edit type is being completed from the server.
    bool completing() const { return _completing; }
    const std::shared_ptr<LoginProfileMgr>& loginProfileMgr() const { return _profileMgr; }
    const std::shared_ptr<NetworkSettingMgr>& networkSettingMgr() const { return _networkMgr; }

    // The protocol list entry of the access method, "" outside 0..2.
    QString currProtocols() const;
    // Takes the entry's index as the access method; any method but SSH
    // switches the decode challenge off.
    void setCurrProtocols(const QString& protocol);

    // The device search's choices.
    QCoro::Task<> onSearchDevice(SearchDeviceInfo info);
    QCoro::Task<> onSearchRecent(ConnectionData data);
    void onDirectConnect(const QString& text);

    // "" when the working data may be used, else the first complaint.
    QString validInput() const;
    // Connect or Save.
    void onSubmit();

    // Server-device settings.
    QCoro::Task<bool> loadDomainSettings(QString tenantId, QString domainId);
    // Applies the cached template with this id, else the one chosen before
    // the device's own setting, else the first; its id, "" when none is cached.
    QString _selectNewProfile(const QString& id = {});
    void onUseTemplateChanged(bool checked);
    QCoro::Task<> onSelectTemplate(int index);
    QCoro::Task<> onSelectPrivateKey(int index);
    QCoro::Task<> onSelectJumpbox(int index);
    QCoro::Task<> onSelectDecodeChallengeKey(int index);
    void onDecodeChallengeChanged(bool checked);
    void toggleAdvanced();
    QCoro::Task<> saveToTemplate();

    // Direct settings: the links of the jump box and the private key.
    QCoro::Task<> onPressJumpboxLink();
    QCoro::Task<> onPressPrivateKeyLink();
    void clearJumpbox();
    void clearPrivateKey();

    // The controls of the current screen (rebuilt on every change).
    SearchDeviceDropDown* searchDropDown() const { return _search; }
    TQTextField* hostField() const { return _hostField; }
    QWidget* control(const QString& label) const;
    PopupDropdown* dropdown(const QString& label) const;
    TQTextField* field(const QString& label) const;

signals:
    // The screen was rebuilt.
    void rebuilt();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> start();
    QCoro::Task<> completeServerDevice(std::optional<ConnectionData> given);
    void rebuild();
    QWidget* buildDirectSettings();
    QWidget* buildDeviceSettings();
    QWidget* buildButtons();
    void focusSearch();
    void close(const std::optional<ConnectionData>& result = std::nullopt);
    // The data into the dialog's template choice.
    void loadStep();
    // The dialog's choices into the data.
    void saveStep();
    QString sessionName() const;
    QCoro::Task<> showServerFailure(WebExeption exception);
    // The editors behind the "--New ...--" entries; null when nothing was made.
    // The editor's record goes to the server through save (which hands back the
    // stored record, null when the server did not keep it); a failure shows its
    // box and hands back null, so the dropdown keeps its choice.
    template<typename Ptr>
    QCoro::Task<Ptr> saveNewRecord(QCoro::Task<Ptr> editing, std::function<QCoro::Task<Ptr>(Ptr)> save);
    // The key or jump box chosen at that dropdown index (the jump boxes' list
    // starts with "None", each ends with its "--New ...--" entry); `current`
    // when nothing new was made; nothing when the dialog went meanwhile.
    template<typename Ptr>
    QCoro::Task<std::optional<Ptr>> chosenRecord(int index, Ptr current);
    QCoro::Task<LoginProfileMgr::ProfilePtr> newTemplate();
    QCoro::Task<NetworkSettingMgr::JumpboxPtr> newJumpbox();
    QCoro::Task<NetworkSettingMgr::KeyPtr> newPrivateKey();

    QPointer<DialogRoute> _route;
    ConnectionDlgType _type;
    std::optional<ConnectionData> _given;
    ConnectionData _data;
    ConnectionDisplayMode _mode = ConnectionDisplayMode::Search;
    QString _hostText;
    bool _useTemplate = false;
    QString _templateId;
    bool _advancedShown = true;
    bool _failed = false;
    bool _completing = false;
    bool _focusHost = false; // the host field (or the user name) takes the focus at the next build
    std::shared_ptr<LoginProfileMgr> _profileMgr;
    std::shared_ptr<NetworkSettingMgr> _networkMgr;

    QVBoxLayout* _column = nullptr;
    QWidget* _body = nullptr;
    SearchDeviceDropDown* _search = nullptr;
    TQTextField* _hostField = nullptr;
};
