// The connection dialog's direct-connection form: rows by protocol, the
// port of each method, validation in its order, and the data it answers.

#include "view/connection_dialog.h"

#include "widget/kit_test_support.h"

#include <QComboBox>
#include <QLineEdit>

using kit_test::buttonOf;
using kit_test::textOf;
using kit_test::titleOf;
using kit_test::waitForRoutes;

namespace {

class DirectDialogTest : public kit_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        dialog = std::make_unique<ConnectionDialog>(std::nullopt, ConnectionDlgType::NEW_CONNECT_TYPE, window.get());
        dialog->show();
    }
    void TearDown() override
    {
        for (DialogRoute* route : kit_test::openRoutes()) {
            route->pop();
        }
        testing_support::waitUntil([] { return kit_test::openRoutes().isEmpty(); }, 2000);
        dialog.reset();
    }

    void type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    // Presses Connect; the complaint shown over the dialog, or "" when it closed with data.
    QString submit()
    {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("submit")), Qt::LeftButton);
        if (dialog->resultData()) {
            return {};
        }
        DialogRoute* box = waitForRoutes(1);
        if (!box) {
            return QStringLiteral("<no box>");
        }
        EXPECT_EQ(titleOf(box), QStringLiteral("Tessaro Pallastro"));
        const QString text = textOf(box);
        box->pop();
        // Gone, not only closing: a fading layer still holds back the dialog's input.
        QPointer<DialogRoute> closing(box);
        testing_support::waitUntil([&closing] { return !closing || !closing->isVisible(); }, 3000);
        return text;
    }

    std::unique_ptr<ConnectionDialog> dialog;
};

TEST_F(DirectDialogTest, ProtocolChoosesRowsAndPort)
{
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("New Connection"));
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("submit"))->text(), QStringLiteral("Connect"));
    EXPECT_EQ(ConnectionDialog::protocols(),
              (QStringList{QStringLiteral("Telnet"), QStringLiteral("SSH"), QStringLiteral("SSH Public Key")}));
    struct Row {
        int protocol;
        bool userShown;
        const char* port;
    } const rows[] = {{0, false, "23"}, {1, true, "22"}, {2, true, "22"}, {0, false, "23"}};
    for (const Row& row : rows) {
        dialog->protocolBox()->setCurrentIndex(row.protocol);
        EXPECT_EQ(dialog->userNameRow()->isVisibleTo(dialog.get()), row.userShown) << row.protocol;
        EXPECT_EQ(dialog->portEdit()->text(), QLatin1String(row.port)) << row.protocol;
    }
}

TEST_F(DirectDialogTest, ValidationInOrder)
{
    EXPECT_EQ(submit(), QStringLiteral("Please enter an IP address to connect."));
    type(dialog->hostEdit(), QStringLiteral("127.0.0.1"));
    dialog->protocolBox()->setCurrentIndex(1);
    EXPECT_EQ(submit(), QStringLiteral("Please enter the Username to connect."));
    type(dialog->userNameEdit(), QStringLiteral("admin"));
    dialog->protocolBox()->setCurrentIndex(2);
    EXPECT_EQ(submit(), QStringLiteral("Please select a private key to connect."));
    dialog->protocolBox()->setCurrentIndex(1);
    for (const char* port : {"0", "65536", ""}) {
        type(dialog->portEdit(), QLatin1String(port));
        EXPECT_EQ(submit(), QStringLiteral("Invalid port. Please enter a port between 1 and 65535.")) << port;
    }
    type(dialog->portEdit(), QStringLiteral("65535"));
    EXPECT_EQ(submit(), QString());
}

TEST_F(DirectDialogTest, TelnetNeedsNoUserNameAndAnswersADirectConnection)
{
    type(dialog->hostEdit(), QStringLiteral("10.1.1.1"));
    type(dialog->portEdit(), QStringLiteral("1"));
    EXPECT_EQ(submit(), QString());
    ASSERT_TRUE(dialog->resultData());
    const ConnectionData& data = *dialog->resultData();
    EXPECT_TRUE(data.isLocal);
    EXPECT_EQ(data.name, QStringLiteral("10.1.1.1"));
    EXPECT_EQ(data.stDeviceSetting.hostname, QStringLiteral("10.1.1.1"));
    EXPECT_EQ(data.stDeviceSetting.manageIp, QStringLiteral("10.1.1.1"));
    EXPECT_EQ(data.stDeviceSetting.cliSetting.AccessMethod, 0);
    EXPECT_EQ(data.stDeviceSetting.cliSetting.TelnetPort, 1);
    EXPECT_EQ(data.stDeviceSetting.profileId, QStringLiteral("DEVICE_CUSTOMIZED_PROFILE"));
    EXPECT_FALSE(data.uniqueId().isEmpty());
}

TEST(ConnectionDialogTitleTest, EditOfATabCutsLongNames)
{
    ConnectionData data;
    data.isLocal = true;
    data.name = QString(60, QLatin1Char('n'));
    data.stDeviceSetting.hostname = QStringLiteral("10.0.0.1");
    data.stDeviceSetting.manageIp = QStringLiteral("10.0.0.1");
    ConnectionDialog dialog(data, ConnectionDlgType::EDIT_SESSION_TAB_TYPE);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Connection of ") + QString(48, QLatin1Char('n')) + QStringLiteral("..."));
    EXPECT_TRUE(dialog.hostEdit()->isEnabled());
    EXPECT_EQ(dialog.hostEdit()->text(), QStringLiteral("10.0.0.1"));
    dialog.accept();
    ASSERT_TRUE(dialog.resultData());
    EXPECT_EQ(dialog.resultData()->uniqueId(), data.uniqueId());
    EXPECT_EQ(dialog.resultData()->name, QStringLiteral("10.0.0.1"));
}

} // namespace
