#pragma once

#include "model/connection_data.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLineEdit;
class QSpinBox;

enum class ConnectionDlgType { NEW_CONNECT_TYPE, NEW_SAVE_TYPE, EDIT_TYPE, EDIT_SESSION_TAB_TYPE, EDIT_DEVICE_INFO };

// The connection dialog. For now only the device-information form: the user
// completes the login settings of a server device on a copy of its data that
// keeps the unique id; the copy is the result once the dialog is accepted.
class ConnectionDialog : public QDialog {
    Q_OBJECT
public:
    ConnectionDialog(const ConnectionData& data, ConnectionDlgType type, QWidget* parent = nullptr);

    ConnectionDlgType type() const { return _type; }
    // The edited data after OK; none while open and after Cancel.
    const std::optional<ConnectionData>& resultData() const { return _result; }

    void accept() override;

private:
    ConnectionDlgType _type;
    ConnectionData _working;
    std::optional<ConnectionData> _result;
    QComboBox* _accessMethod = nullptr;
    QSpinBox* _port = nullptr;
    QLineEdit* _userName = nullptr;
    QLineEdit* _password = nullptr;
    QLineEdit* _enableUserName = nullptr;
    QLineEdit* _enablePassword = nullptr;
};
