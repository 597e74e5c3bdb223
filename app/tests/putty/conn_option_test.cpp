// The connection option of a session and how the client takes it over.
#include "model/connection_data.h"
#include "putty/putty_test_env.h"

#include <gtest/gtest.h>

namespace {

// Checks how a session's settings become one PuttyConnOption and how a client takes such an option
// over. The helpers fill a device, a jump box and a key with values that differ from each other,
// so an expected field shows which source it came from. The first test sends a table of
// ConnectionData through ConnOptionBuilder::buildConnOption and compares the results field by
// field. The second gives options to a client and reads back its time-out, port and plink
// arguments, without connecting.
std::shared_ptr<NsSshPrivateKey> key(const QString& content, const QString& phrase)
{
    auto k = std::make_shared<NsSshPrivateKey>();
    k->ID = QStringLiteral("key-1");
    k->keyContent = content;
    k->passwordPhrase = phrase;
    return k;
}

// Both ports are filled with different numbers, so the expected port shows which one the access
// method picked: 0 gives Telnet on 2323, while 1 and 2 give SSH on 2222.
ConnectionData device(int accessMethod)
{
    ConnectionData data;
    data.stDeviceSetting.manageIp = QStringLiteral("10.0.0.1");
    data.stDeviceSetting.cliSetting.AccessMethod = accessMethod;
    data.stDeviceSetting.cliSetting.SSHPort = 2222;
    data.stDeviceSetting.cliSetting.TelnetPort = 2323;
    data.stDeviceSetting.cliSetting.UserName = QStringLiteral("dev-user");
    data.stDeviceSetting.cliSetting.UserPassword = QStringLiteral("dev-pw");
    return data;
}

// The box has a single port, 2200, whatever its mode; the rows below expect Telnet for mode 0 and
// SSH for mode 1. No key is linked here, so a caller that wants one sets linkedKey itself.
std::shared_ptr<Jumpbox> jumpbox(int mode)
{
    auto box = std::make_shared<Jumpbox>();
    box->ID = QStringLiteral("jb-1");
    box->ipAddr = QStringLiteral("10.9.9.9");
    box->port = 2200;
    box->mode = mode;
    box->userName = QStringLiteral("jb-user");
    box->password = QStringLiteral("jb-pw");
    return box;
}

struct BuilderRow {
    const char* name;
    ConnectionData data;
    ConnProtocol protocol;
    QString host;
    int port;
    QString user;
    QString password;
    // No value means that the option must carry no key at all, which is not the same as an empty
    // key text.
    std::optional<QString> keyText;
};

TEST(ConnOptionBuilderTest, BuildsFromTheDeviceOrItsJumpBox)
{
    std::vector<BuilderRow> rows;
    rows.push_back({"SSH device", device(1), ConnProtocol::emSsh, QStringLiteral("10.0.0.1"), 2222,
                    QStringLiteral("dev-user"), QStringLiteral("dev-pw"), std::nullopt});
    rows.push_back({"Telnet device uses the Telnet port", device(0), ConnProtocol::emTelnet,
                    QStringLiteral("10.0.0.1"), 2323, QStringLiteral("dev-user"), QStringLiteral("dev-pw"),
                    std::nullopt});
    {
        ConnectionData data = device(2);
        data.setPrivateKey(key(QStringLiteral("KEY-TEXT"), QStringLiteral("phrase")));
        rows.push_back({"device key: its pass phrase replaces the password", data, ConnProtocol::emSsh,
                        QStringLiteral("10.0.0.1"), 2222, QStringLiteral("dev-user"), QStringLiteral("phrase"),
                        QStringLiteral("KEY-TEXT")});
    }
    {
        // The device asks for SSH and the box for Telnet, so an expected emTelnet can come from
        // the box alone.
        ConnectionData data = device(1);
        data.setJumpbox(jumpbox(0));
        rows.push_back({"a Telnet jump box wins over the device", data, ConnProtocol::emTelnet,
                        QStringLiteral("10.9.9.9"), 2200, QStringLiteral("jb-user"), QStringLiteral("jb-pw"),
                        std::nullopt});
    }
    {
        // The device is Telnet and has a key of its own, so a value leaking through from it would
        // show up. The linked key's phrase also has to replace the box's own password, jb-pw.
        ConnectionData data = device(0);
        auto box = jumpbox(1);
        box->linkedKey = key(QStringLiteral("JB-KEY"), QStringLiteral("jb-phrase"));
        data.setJumpbox(box);
        data.setPrivateKey(key(QStringLiteral("DEVICE-KEY"), QStringLiteral("device-phrase")));
        rows.push_back({"an SSH jump box with its own key", data, ConnProtocol::emSsh, QStringLiteral("10.9.9.9"),
                        2200, QStringLiteral("jb-user"), QStringLiteral("jb-phrase"), QStringLiteral("JB-KEY")});
    }
    for (const BuilderRow& row : rows) {
        // The checks in the loop don't stop it, so the row's name is needed to tell which case
        // failed.
        SCOPED_TRACE(row.name);
        const PuttyConnOption option = ConnOptionBuilder::buildConnOption(row.data);
        EXPECT_EQ(option.protocol, row.protocol);
        EXPECT_EQ(option.host, row.host);
        EXPECT_EQ(option.port, row.port);
        EXPECT_EQ(option.userName, row.user);
        EXPECT_EQ(option.password, row.password);
        EXPECT_EQ(option.keyText, row.keyText);
    }
}

TEST(PuttyClientOptionTest, SetConnectOptionTakesOverTheOptionAndResetsTheTimeout)
{
    conndb_test::setUpApp();
    putty_test::Recorder rec;
    // Starts from 5, which differs from the 60 expected later, so that the reset done by
    // setConnectOption can be seen.
    auto client = putty_test::makeClient(rec, ConnProtocol::emSsh, {.secondsTimeout = 5});
    EXPECT_EQ(client->secondsTimeout(), 5);

    PuttyConnOption option;
    option.protocol = ConnProtocol::emTelnet;
    option.host = QStringLiteral("router");
    client->setConnectOption(option);
    EXPECT_EQ(client->secondsTimeout(), 60);
    EXPECT_EQ(client->protocol(), ConnProtocol::emTelnet);
    EXPECT_EQ(client->port(), 23) << "an absent port is Telnet's";
    EXPECT_EQ(client->getPlinkParameters(),
              (QStringList{"-telnet", "-load", "non-launchable-session", "router", "-P", "23"}));

    // The same option is changed and handed over again: the host stays, and the port, still
    // absent, now follows SSH, so 23 becomes 22.
    option.protocol = ConnProtocol::emSsh;
    option.userName = QStringLiteral("admin");
    client->setConnectOption(option);
    EXPECT_EQ(client->port(), 22);
    // A known size adds -W and -H to the arguments; the list checked before this call had neither.
    client->setTermSize(132, 43);
    EXPECT_EQ(client->getPlinkParameters(), (QStringList{"-ssh", "-load", "non-launchable-session", "router", "-l",
                                                         "admin", "-P", "22", "-W", "132", "-H", "43"}));

    for (int given : {0, -3}) {
        // Zero and negative limits count as not given and fall back to 60 seconds.
        auto other = putty_test::makeClient(rec, ConnProtocol::emSsh, {.secondsTimeout = given});
        EXPECT_EQ(other->secondsTimeout(), 60) << given;
    }
    auto preferring = putty_test::makeClient(rec, ConnProtocol::emSsh, {.preferKnownHostkeys = true});
    EXPECT_EQ(preferring->getPlinkParameters().last(), QStringLiteral("-prefer-known-hostkeys"));
}

} // namespace
