#include "view/connection_dialog.h"

#include "mgr/connection_data_mgr.h"
#include "util/coro.h"
#include "util/string_helper.h"
#include "widget/util_widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int hostMaxLength = 48;

QLineEdit* lineEdit(const QString& name, const QString& text, bool secret)
{
    auto* edit = new QLineEdit(text);
    edit->setObjectName(name);
    if (secret) {
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

// The port of the current access method, as the form shows it.
int currentPort(const CliSetting& cli)
{
    return cli.AccessMethod != 0 ? cli.SSHPort : cli.TelnetPort;
}

} // namespace

QStringList ConnectionDialog::protocols()
{
    return {QStringLiteral("Telnet"), QStringLiteral("SSH"), QStringLiteral("SSH Public Key")};
}

ConnectionDialog::ConnectionDialog(const std::optional<ConnectionData>& data, ConnectionDlgType type, QWidget* parent)
    : QDialog(parent), _type(type)
{
    setObjectName(QStringLiteral("ConnectionDialog"));
    if (data) {
        _givenName = data->name;
        _working = data->clone(true);
        // clone() leaves out what is never stored; the session still needs it.
        _working.globalCliSetting = data->globalCliSetting;
        _working.incidentId = data->incidentId;
    } else {
        _working.isLocal = true;
    }
    setWindowTitle(dlgTitle());
    _direct = _working.isLocal;
    if (_direct) {
        buildDirectForm();
    } else {
        buildDeviceForm();
    }
}

QCoro::Task<std::optional<ConnectionData>> ConnectionDialog::showFor(QWidget* context, std::optional<ConnectionData> data,
                                                                  ConnectionDlgType type)
{
    auto* dialog = new ConnectionDialog(data, type, context);
    QPointer<ConnectionDialog> guard(dialog);
    auto shown = UtilWidgets::normalShowDialog(dialog);
    co_await std::move(shown);
    std::optional<ConnectionData> result;
    if (guard) {
        result = guard->resultData();
        guard->deleteLater();
    }
    co_return result;
}

QString ConnectionDialog::dlgTitle() const
{
    switch (_type) {
    case ConnectionDlgType::EDIT_TYPE:
        return QStringLiteral("Connection Property");
    case ConnectionDlgType::EDIT_SESSION_TAB_TYPE:
        return QStringLiteral("Edit Connection of ") + StringHelper::ellipses(_givenName.value_or(QString()), 48);
    default:
        return QStringLiteral("New Connection");
    }
}

void ConnectionDialog::buildDirectForm()
{
    CliSetting& cli = _working.stDeviceSetting.cliSetting;
    auto* form = new QFormLayout();

    // A direct connection is named after its host.
    _host = lineEdit(QStringLiteral("host"), _working.stDeviceSetting.hostname, false);
    _host->setMaxLength(hostMaxLength);
    _host->setEnabled(_type != ConnectionDlgType::EDIT_TYPE);
    form->addRow(QStringLiteral("Host:"), _host);

    _protocol = new QComboBox();
    _protocol->setObjectName(QStringLiteral("protocol"));
    _protocol->addItems(protocols());
    _protocol->setCurrentIndex(qBound(0, cli.AccessMethod, 2));
    form->addRow(QStringLiteral("Protocol:"), _protocol);

    _userRow = new QWidget();
    auto* userLayout = new QHBoxLayout(_userRow);
    userLayout->setContentsMargins(0, 0, 0, 0);
    userLayout->addWidget(new QLabel(QStringLiteral("Username:")));
    _directUser = lineEdit(QStringLiteral("userName"), cli.UserName, false);
    userLayout->addWidget(_directUser, 1);
    form->addRow(_userRow);

    _directPort = lineEdit(QStringLiteral("port"), QString::number(currentPort(cli)), false);
    _directPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), _directPort));
    form->addRow(QStringLiteral("Port:"), _directPort);

    connect(_protocol, &QComboBox::currentIndexChanged, this, [this](int index) {
        CliSetting& c = _working.stDeviceSetting.cliSetting;
        if (index == c.AccessMethod) {
            return;
        }
        c.AccessMethod = index;
        if (index != 1) {
            c.decodeChallengeEnable = false;
        }
        _directPort->setText(QString::number(currentPort(c)));
        showDirectProtocol();
    });
    connect(_directUser, &QLineEdit::textEdited, this,
            [this](const QString& text) { _working.stDeviceSetting.cliSetting.UserName = text; });
    connect(_directPort, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int port = text.toInt(&ok);
        // No number (an emptied field, or too many digits) stores 0, which validation refuses.
        _working.stDeviceSetting.cliSetting.setPort(ok ? port : 0);
    });

    auto* buttons = new QDialogButtonBox();
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    const bool saves = _type == ConnectionDlgType::NEW_SAVE_TYPE || _type == ConnectionDlgType::EDIT_TYPE;
    QPushButton* submit =
        buttons->addButton(saves ? QStringLiteral("Save") : QStringLiteral("Connect"), QDialogButtonBox::AcceptRole);
    submit->setObjectName(QStringLiteral("submit"));
    submit->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    showDirectProtocol();
    _host->setFocus();
}

void ConnectionDialog::showDirectProtocol()
{
    // A Telnet login asks for the user name at the device's own prompt.
    _userRow->setVisible(_working.stDeviceSetting.cliSetting.AccessMethod != 0);
}

void ConnectionDialog::saveDirect()
{
    DeviceSetting& device = _working.stDeviceSetting;
    device.profileId = ConnectionDataMgr::customizedProfileId;
    device.hostname = _host->text();
    device.manageIp = _host->text();
    // The session name is the host, whatever name the data had before.
    _working.name = device.hostname;
}

QString ConnectionDialog::validInput() const
{
    const CliSetting& cli = _working.stDeviceSetting.cliSetting;
    if (_working.isLocal) {
        if (_working.stDeviceSetting.manageIp.isEmpty()) {
            return QStringLiteral("Please enter an IP address to connect.");
        }
        if (cli.AccessMethod != 0 && cli.UserName.isEmpty()) {
            return QStringLiteral("Please enter the Username to connect.");
        }
        if (cli.AccessMethod == 1 && cli.decodeChallengeEnable && !_working.decodeChallengePrivateKey()) {
            return QStringLiteral("Please select a private key for Decode Challenge to connect.");
        }
    }
    if (cli.AccessMethod == 1 && cli.decodeChallengeEnable && cli.decodeChallengePrivateKeyID.isEmpty()) {
        return QStringLiteral("Please select a private key for Decode Challenge to connect.");
    }
    if (cli.AccessMethod == 2 && !_working.privateKey()) {
        return QStringLiteral("Please select a private key to connect.");
    }
    const int port = currentPort(cli);
    if (port < 1 || port > 65535) {
        return QStringLiteral("Invalid port. Please enter a port between 1 and 65535.");
    }
    return {};
}

void ConnectionDialog::buildDeviceForm()
{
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
    if (_direct) {
        saveDirect();
        const QString complaint = validInput();
        if (!complaint.isEmpty()) {
            // Over this dialog: a box over the main window would sit behind its modality.
            MsgBoxOptions options;
            options.title = QStringLiteral("Tessaro Pallastro");
            detach(UtilWidgets::msgBox(this, complaint, options));
            return;
        }
        _working.saveNetworkSettingInfo();
        _result = _working;
        QDialog::accept();
        return;
    }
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
