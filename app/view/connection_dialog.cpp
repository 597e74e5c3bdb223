#include "view/connection_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QLineEdit* lineEdit(const QString& name, const QString& text, bool secret)
{
    auto* edit = new QLineEdit(text);
    edit->setObjectName(name);
    if (secret) {
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

} // namespace

ConnectionDialog::ConnectionDialog(const ConnectionData& data, ConnectionDlgType type, QWidget* parent)
    : QDialog(parent), _type(type), _working(data.clone(true))
{
    setObjectName(QStringLiteral("ConnectionDialog"));
    setWindowTitle(QStringLiteral("Connection"));
    // clone() leaves out what is never stored; the session still needs it.
    _working.globalCliSetting = data.globalCliSetting;
    _working.incidentId = data.incidentId;

    const CliSetting& cli = _working.stDeviceSetting.cliSetting;
    auto* form = new QFormLayout();
    const DeviceSetting& device = _working.stDeviceSetting;
    form->addRow(QStringLiteral("Host"),
                 new QLabel(device.hostname + QLatin1Char('(') + device.manageIp + QLatin1Char(')')));

    _accessMethod = new QComboBox();
    _accessMethod->setObjectName(QStringLiteral("accessMethod"));
    _accessMethod->addItems({QStringLiteral("Telnet"), QStringLiteral("SSH"), QStringLiteral("SSH with key")});
    _accessMethod->setCurrentIndex(qBound(0, cli.AccessMethod, 2));
    form->addRow(QStringLiteral("Access method"), _accessMethod);

    _port = new QSpinBox();
    _port->setObjectName(QStringLiteral("port"));
    _port->setRange(1, 65535);
    _port->setValue(_working.port() > 0 ? _working.port() : 22);
    form->addRow(QStringLiteral("Port"), _port);
    connect(_accessMethod, &QComboBox::currentIndexChanged, this, [this](int index) {
        const CliSetting& c = _working.stDeviceSetting.cliSetting;
        _port->setValue(index == 0 ? c.TelnetPort : c.SSHPort);
    });

    _userName = lineEdit(QStringLiteral("userName"), cli.UserName, false);
    _password = lineEdit(QStringLiteral("password"), cli.UserPassword, true);
    _enableUserName = lineEdit(QStringLiteral("enableUserName"), cli.EnableUsername, false);
    _enablePassword = lineEdit(QStringLiteral("enablePassword"), cli.EnablePassword, true);
    form->addRow(QStringLiteral("User name"), _userName);
    form->addRow(QStringLiteral("Password"), _password);
    form->addRow(QStringLiteral("Enable user name"), _enableUserName);
    form->addRow(QStringLiteral("Enable password"), _enablePassword);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void ConnectionDialog::accept()
{
    CliSetting& cli = _working.stDeviceSetting.cliSetting;
    cli.AccessMethod = _accessMethod->currentIndex();
    cli.setPort(_port->value());
    cli.UserName = _userName->text();
    cli.UserPassword = _password->text();
    cli.EnableUsername = _enableUserName->text();
    cli.EnablePassword = _enablePassword->text();
    _result = _working;
    QDialog::accept();
}
