#pragma once

#include "model/connection_data.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

enum class ConnectionDlgType { NEW_CONNECT_TYPE, NEW_SAVE_TYPE, EDIT_TYPE, EDIT_SESSION_TAB_TYPE, EDIT_DEVICE_INFO };

// The connection dialog. It stands in for the full editor with two forms:
// a direct connection (host, protocol, user name, port), which a new
// connection starts with and which edits an open direct session; and the
// device-information form, in which the user completes the login settings of
// a server device. Both work on a copy of the given data that keeps its
// unique id (a new connection gets a fresh one); the copy is the result once
// the dialog is accepted.
class ConnectionDialog : public QDialog {
    Q_OBJECT
public:
    ConnectionDialog(const std::optional<ConnectionData>& data, ConnectionDlgType type, QWidget* parent = nullptr);

    // Shows the dialog modally over the context and completes with its
    // result: the edited data, or none when cancelled.
    static QCoro::Task<std::optional<ConnectionData>> showFor(QWidget* context, std::optional<ConnectionData> data,
                                                           ConnectionDlgType type);

    ConnectionDlgType type() const { return _type; }
    QString dlgTitle() const;
    // The edited data after Connect or OK; none while open and after Cancel.
    const std::optional<ConnectionData>& resultData() const { return _result; }
    // "" when the working data may be used, else the first complaint.
    QString validInput() const;

    // The direct form's protocols, by access method.
    static QStringList protocols();

    // The direct form's controls (none in the device form).
    QLineEdit* hostEdit() const { return _host; }
    QComboBox* protocolBox() const { return _protocol; }
    QLineEdit* userNameEdit() const { return _directUser; }
    QLineEdit* portEdit() const { return _directPort; }
    QWidget* userNameRow() const { return _userRow; }

    void accept() override;

private:
    void buildDirectForm();
    void buildDeviceForm();
    void showDirectProtocol();
    // The form's values into the working data.
    void saveDirect();

    ConnectionDlgType _type;
    std::optional<QString> _givenName;
    bool _direct = false;
    ConnectionData _working;
    std::optional<ConnectionData> _result;
    // Direct form.
    QLineEdit* _host = nullptr;
    QComboBox* _protocol = nullptr;
    QWidget* _userRow = nullptr;
    QLineEdit* _directUser = nullptr;
    QLineEdit* _directPort = nullptr;
    // Device form.
    QComboBox* _accessMethod = nullptr;
    QSpinBox* _port = nullptr;
    QLineEdit* _userName = nullptr;
    QLineEdit* _password = nullptr;
    QLineEdit* _enableUserName = nullptr;
    QLineEdit* _enablePassword = nullptr;
};
