// The login template editor (its checks in order, the protocol switch, its
// widths) and the picker that chooses the template to receive the settings.

#include "view/credential_env.h"

#include "mgr/login_profile_mgr.h"
#include "view/credential/login_template_page.h"
#include "view/credential_editors.h"
#include "view/dlg_select_profile.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/table_view.h"
#include "widget/tq/tq_controls.h"
#include "widget/wording/wording.h"

#include <QTemporaryDir>

using namespace credential_test;

namespace {

// Builds a template with just an id, a name, a description and a user name. The other connection
// fields keep the defaults of LoginProfile, so a test that depends on a port, a key or a protocol
// sets it itself.
LoginProfileMgr::ProfilePtr cachedTemplate(const QString& id, const QString& name, const QString& description)
{
    auto profile = std::make_shared<LoginProfile>();
    profile->id = id;
    profile->name = name;
    profile->description = description;
    profile->connectionTemplete.UserName = QStringLiteral("ops");
    return profile;
}

// Each test starts from one stored key, K1, and two cached templates. The tests address these by
// position, so the order and number of the records set up here are part of their expectations.
class TemplateTest : public CredentialTest {
protected:
    void SetUp() override
    {
        CredentialTest::SetUp();
        // The key has to be on the server before loadUserNetworkSetting runs below, because the
        // manager fills its list from that load. The entry sits under "D1", the same id the load
        // passes.
        server->set("sshKeys", QJsonObject{{"D1", QJsonArray{QJsonObject{{"ID", "K1"}, {"alias", "one"},
                                                                         {"keyName", "one.pem"},
                                                                         {"keyContent", "KEY ONE"}}}}});
        networkMgr = std::make_shared<NetworkSettingMgr>();
        testing_support::runSync(networkMgr->loadUserNetworkSetting("D1", "T1"));
        // A fatal failure in SetUp makes the framework skip the test body, so no test goes on to
        // choose key entry 0 from an empty list.
        ASSERT_EQ(networkMgr->sshPrivateKeyList.size(), 1);
        profileMgr = std::make_shared<LoginProfileMgr>(&app);
        // Position 0 is P1 and position 1 is P2. The picker's rows and profiles.at(1) rely on this
        // order.
        profileMgr->profiles = {cachedTemplate("P1", "Core Telnet", "core routers"),
                                cachedTemplate("P2", "Edge SSH", "edge routers")};
    }

    // Opens the editor and gives back two handles: the page to drive and, through the reference
    // parameter, the task that finishes when the editor closes. Without a given template the
    // editor makes a new one; with one it edits.
    LoginTemplatePage* openEditor(Background<LoginProfileMgr::ProfilePtr>*& task, LoginProfileMgr::ProfilePtr given = {})
    {
        task = new Background<LoginProfileMgr::ProfilePtr>(
            LoginTemplatePage::show(window.get(), profileMgr, networkMgr, given));
        // The fixture takes ownership here, so the raw pointer the caller holds stays valid until
        // the test object is destroyed.
        tasks.emplace_back(task);
        return shownPage<LoginTemplatePage>();
    }

    // Chooses entry i of the editor's current dropdown with that name.
    static void choose(LoginTemplatePage* editor, const QString& name, int index)
    {
        // The dropdown is looked up on each call because a protocol change replaces the form. A
        // failed assertion leaves only this helper; the calling test carries on.
        PopupDropdown* dropdown = editor->dropdown(name);
        ASSERT_NE(dropdown, nullptr) << name.toStdString();
        dropdown->choose(index);
    }

    // The current form's port field (an older form waits hidden for its deletion).
    static QLineEdit* portEdit(LoginTemplatePage* editor)
    {
        // Widgets given to deleteLater go only when their deferred delete event is handled.
        // Forcing that now removes the old form, so the lookup below can't find its port field
        // instead of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* port = editor->control(QStringLiteral("Port:"));
        return port ? port->findChild<QLineEdit*>() : nullptr;
    }

    // Types through key events, as a user would, so the editor's own change handling runs. An
    // empty text leaves the field cleared, which the empty port case needs.
    static void retypePort(LoginTemplatePage* editor, const QString& text)
    {
        QLineEdit* edit = portEdit(editor);
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        if (!text.isEmpty()) {
            QTest::keyClicks(edit, text);
        }
    }

    // A disabled dropdown is drawn grey and opens no menu.
    static bool greyed(PopupDropdown* dropdown)
    {
        // The test is a case-sensitive search for the colour in its "#rrggbb" form, so a style
        // sheet that named the colour by a word would not count as greyed.
        return dropdown->textLabel()->styleSheet().contains(QColor(Qt::gray).name());
    }

    static void retypeName(LoginTemplatePage* editor, const QString& text)
    {
        QLineEdit* edit = editor->control(QStringLiteral("Template Name:"))->findChild<QLineEdit*>();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    // The editor gets this same manager, so a record saved through the editor can be looked up
    // here afterwards.
    std::shared_ptr<NetworkSettingMgr> networkMgr;
    std::shared_ptr<LoginProfileMgr> profileMgr;
    // Held by unique_ptr so that a task keeps its address when the vector grows. Being declared
    // last, the tasks are destroyed before the fixture's references to the managers.
    std::vector<std::unique_ptr<Background<LoginProfileMgr::ProfilePtr>>> tasks;
};

// Walks through the checks by repairing one failure at a time: name, port, login key, then decode
// key. Each step relies on the values the earlier ones left in the form.
TEST_F(TemplateTest, EditorChecksInOrderAndOkReturnsTheCopy)
{
    Background<LoginProfileMgr::ProfilePtr>* task = nullptr;
    LoginTemplatePage* editor = openEditor(task);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(titleOf(DialogRoute::of(editor)), "New Login Template");
    QWidget* name = editor->control(QStringLiteral("Template Name:"));
    ASSERT_NE(name, nullptr);

    // _valideInput returns the text of the first check that fails, or an empty string when the
    // form can be accepted.
    EXPECT_EQ(editor->_valideInput(), "Template name is required.");
    // OK with a failing check warns and keeps the editor open.
    click(buttonOf(DialogRoute::of(editor), "OK"));
    DialogRoute* warning = boxTitled("Warning");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(textOf(warning), "Template name is required.");
    ASSERT_TRUE(answer(warning));
    EXPECT_FALSE(task->done);

    retypeName(editor, "a:b");
    EXPECT_EQ(editor->_valideInput(), verifySpecilChar("a:b"));
    // Without this line the comparison above would also pass if both sides were empty, that is, if
    // the colon were accepted.
    EXPECT_FALSE(editor->_valideInput().isEmpty());
    // This is the name of P1 in the cache, so it passes the character check and fails only as a
    // duplicate.
    retypeName(editor, "Core Telnet");
    EXPECT_EQ(editor->_valideInput(), "The template name already exists.");
    retypeName(editor, "Fresh");
    EXPECT_EQ(editor->_valideInput(), "");

    const QString portText = QStringLiteral("Invalid port. Please enter a port between 1 and 65535.");
    struct PortCase {
        const char* typed;
        bool accepted;
    };
    // 0 and 65536 lie just outside the range, 1 and 65535 just inside. A valid port comes last, so
    // the form is left acceptable for the steps that follow.
    for (const PortCase& c : {PortCase{"", false}, PortCase{"0", false}, PortCase{"65536", false},
                              PortCase{"1", true}, PortCase{"65535", true}}) {
        retypePort(editor, c.typed);
        EXPECT_EQ(editor->_valideInput(), c.accepted ? QString() : portText) << "port \"" << c.typed << "\"";
    }
    EXPECT_EQ(editor->workingCopy().connectionTemplete.TelnetPort, 65535);

    choose(editor, "Protocol:", 2); // "SSH Public Key"
    EXPECT_EQ(editor->_valideInput(), "Please select a private key.");
    // Port and key are now both wrong, which shows which of the two is reported.
    retypePort(editor, "0");
    EXPECT_EQ(editor->_valideInput(), portText) << "the port comes before the key";
    retypePort(editor, "2222");
    // Under an SSH protocol the typed port goes to SSHPort; the 65535 typed earlier under Telnet
    // went to TelnetPort.
    EXPECT_EQ(editor->workingCopy().connectionTemplete.SSHPort, 2222);
    choose(editor, "Private Key:", 0);
    EXPECT_EQ(editor->workingCopy().connectionTemplete.SSHKeyId, "K1");
    EXPECT_EQ(editor->_valideInput(), "");

    choose(editor, "Protocol:", 1); // "SSH"
    auto* decode = editor->findChild<TextCheckBox*>(QStringLiteral("Decode Challenge:"));
    ASSERT_NE(decode, nullptr);
    EXPECT_TRUE(greyed(editor->dropdown("decodeChallengeKey")));
    EXPECT_EQ(editor->_valideInput(), "") << "without the switch no decode key is needed";
    // Calls the handler directly instead of clicking the check box; the box itself is only checked
    // for being present.
    editor->onDecodeChallengeChanged(true);
    EXPECT_FALSE(greyed(editor->dropdown("decodeChallengeKey")));
    EXPECT_EQ(editor->_valideInput(), "Please select a private key for Decode Challenge to connect.");
    // The decode key is still missing here, so two checks fail at once.
    retypeName(editor, "");
    EXPECT_EQ(editor->_valideInput(), "Template name is required.") << "the first failure wins";
    retypeName(editor, "Fresh");
    choose(editor, "decodeChallengeKey", 0);
    EXPECT_EQ(editor->_valideInput(), "");

    // Telnet neither shows nor checks the decode challenge, and keeps it.
    editor->onDecodeChallengeChanged(false);
    // Switching off and on again must not drop the chosen decode key: K1 is still expected below.
    editor->onDecodeChallengeChanged(true);
    editor->_onChangeProtocol(0);
    EXPECT_TRUE(editor->workingCopy().connectionTemplete.decodeChallengeEnable);
    EXPECT_EQ(editor->workingCopy().connectionTemplete.decodeChallengePrivateKeyID, "K1");

    click(buttonOf(DialogRoute::of(editor), "OK"));
    ASSERT_TRUE(waitUntil([task] { return task->done; }));
    ASSERT_TRUE(task->result && *task->result);
    // The first dereference gives the shared pointer and the second the template, hence the double
    // check above: a finished task can also carry a null pointer.
    const LoginProfile& made = **task->result;
    EXPECT_EQ(made.name, "Fresh");
    EXPECT_TRUE(made.id.isEmpty()) << "the save gives it an id";
    EXPECT_EQ(made.connectionTemplete.AccessMethod, 0);
    // The 65535 typed at the start is gone, because entering Telnet again set its port back to 23.
    EXPECT_EQ(made.connectionTemplete.TelnetPort, 23);
    EXPECT_EQ(profileMgr->profiles.size(), 2) << "the editor saves nothing";
}

// A switch resets the port of the protocol being entered and clears the login key, while the other
// protocol's port and the password stay.
TEST_F(TemplateTest, ProtocolSwitchResetsThePortAndTheLoginKey)
{
    // This pointer shares the cached template, so the writes below change the cache itself. The
    // snapshot is taken after them, as a value, to show later that the editor worked on a copy.
    LoginProfileMgr::ProfilePtr given = profileMgr->profiles.at(1);
    CliSetting& cli = given->connectionTemplete;
    cli.AccessMethod = 2;
    // Both ports differ from 22 and 23, so a reset can be told from a port left alone.
    cli.SSHPort = 2200;
    cli.TelnetPort = 2300;
    cli.SSHKeyId = "K1";
    cli.UserPassword = "kept";
    const LoginProfile before = *given;

    Background<LoginProfileMgr::ProfilePtr>* task = nullptr;
    LoginTemplatePage* editor = openEditor(task, given);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(titleOf(DialogRoute::of(editor)), "Edit Login Template");
    EXPECT_FALSE(editor->field(QStringLiteral("Template Name:"))->editor()->isEnabled());
    // "Edge SSH" is in the cache as P2, yet the duplicate check must not count the edited template
    // against itself.
    EXPECT_EQ(editor->_valideInput(), "") << "an edited template keeps its own name";
    EXPECT_EQ(editor->width(), 420);
    EXPECT_EQ(editor->dropdown("Private Key:")->textLabel()->text(), "one");

    struct Step {
        const char* name;
        int protocol;
        int width;
        // Width of the label column. SSH needs 260 instead of 160, and the form grows by the same
        // 100, from 420 to 520.
        int labels;
        int telnetPort;
        int sshPort;
        const char* keyId;
    };
    // The steps build on each other. SSHPort goes from 2200 to 22 on entering SSH while TelnetPort
    // stays 2300; only entering Telnet turns that into 23. The key, once cleared, does not return
    // with SSH Public Key.
    const Step steps[] = {
        {"same protocol changes nothing", 2, 420, 160, 2300, 2200, "K1"},
        {"to SSH clears the key", 1, 520, 260, 2300, 22, ""},
        {"to Telnet resets its port", 0, 420, 160, 23, 22, ""},
        {"back to SSH Public Key", 2, 420, 160, 23, 22, ""},
    };
    for (const Step& s : steps) {
        if (s.protocol == 1) {
            retypePort(editor, "4000"); // a typed port does not survive the switch
        }
        choose(editor, "Protocol:", s.protocol);
        const CliSetting& now = editor->workingCopy().connectionTemplete;
        EXPECT_EQ(now.AccessMethod, s.protocol) << s.name;
        EXPECT_EQ(editor->width(), s.width) << s.name;
        EXPECT_EQ(editor->contentWidth(), s.width) << s.name;
        EXPECT_EQ(editor->labelWidth(), s.labels) << s.name;
        EXPECT_EQ(now.TelnetPort, s.telnetPort) << s.name;
        EXPECT_EQ(now.SSHPort, s.sshPort) << s.name;
        EXPECT_EQ(now.SSHKeyId, s.keyId) << s.name;
        EXPECT_EQ(now.UserPassword, "kept") << s.name;
        // Checks the visible field as well as the stored value, since the rebuilt form must show
        // the port of the protocol now chosen.
        EXPECT_EQ(portEdit(editor)->text(), QString::number(s.protocol == 0 ? s.telnetPort : s.sshPort)) << s.name;
    }
    EXPECT_EQ(editor->dropdown("Private Key:")->textLabel()->text(), "Select");
    EXPECT_EQ(*given, before) << "the given template never changes";

    click(buttonOf(DialogRoute::of(editor), "Cancel"));
    ASSERT_TRUE(waitUntil([task] { return task->done; }));
    // Cancel finishes the task with a null template, which is how a caller tells it from OK.
    EXPECT_EQ(*task->result, nullptr);
}

TEST_F(TemplateTest, NewKeyAndJumpboxEntriesSaveOnTheServerAndAFailedSaveKeepsTheField)
{
    Background<LoginProfileMgr::ProfilePtr>* task = nullptr;
    LoginTemplatePage* editor = openEditor(task);
    ASSERT_NE(editor, nullptr);
    choose(editor, "Protocol:", 2); // "SSH Public Key" shows the key row
    QTemporaryDir dir;
    // The lambdas below read through this reference when they are called, so they see the field's
    // current value and not the one at the time the table was built.
    const CliSetting& cli = editor->workingCopy().connectionTemplete;
    struct Row {
        const char* dropdown;
        const char* savePath;
        // A function, because the position depends on the list's length when it is called. With
        // one stored key the new entry is at 1. For jumpboxes one more entry comes first, so an
        // empty list also gives 1.
        std::function<int()> newEntry;
        std::function<void()> fill; // completes the editor and presses OK
        std::function<QString()> field;
        // Gives an id only once the list has grown by exactly one: keys from 1 to 2, jumpboxes
        // from 0 to 1.
        std::function<QString()> made; // the id of the record the cache gained, or ""
    };
    const Row rows[] = {
        {"Private Key:", "SSHPrivateKey/save", [&] { return int(networkMgr->sshPrivateKeyList.size()); },
         [&] { completeNewKey(shownPage<PrivateKeyPage>(), QDir(dir.path())); },
         [&] { return cli.SSHKeyId; },
         [&] { return networkMgr->sshPrivateKeyList.size() == 2 ? networkMgr->sshPrivateKeyList.last()->ID : QString(); }},
        {"Jumpbox:", "Jumpbox/save", [&] { return int(networkMgr->jumpboxList.size()) + 1; },
         [&] { completeNewJumpbox(shownPage<JumpboxPage>()); },
         [&] { return cli.TelnetProxyIdForPallastro; },
         [&] { return networkMgr->jumpboxList.size() == 1 ? networkMgr->jumpboxList.last()->ID : QString(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dropdown);
        const QString before = row.field();
        // The refusal applies to one request only. The first save fails with it and the second,
        // for the same row, gets the server's normal answer.
        server->override({{"path", QStringLiteral(".*") + row.savePath},
                          {"times", 1},
                          {"body", QJsonObject{{"operationResult",
                                                QJsonObject{{"ResultCode", 42}, {"ResultDesc", "save refused"}}}}}});
        choose(editor, row.dropdown, row.newEntry());
        row.fill();
        DialogRoute* box = boxTitled("Error", 15000);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(textOf(box).contains("save refused")) << textOf(box).toStdString();
        ASSERT_TRUE(answer(box));
        EXPECT_EQ(row.field(), before);
        EXPECT_EQ(row.made(), "") << "nothing new in the cache";

        choose(editor, row.dropdown, row.newEntry());
        row.fill();
        // Waits for both the cache and the field, as the save finishes later. The check for a
        // non-empty id matters: before the save both sides could be empty and so already equal.
        ASSERT_TRUE(waitUntil([&] { return !row.made().isEmpty() && row.field() == row.made(); }, 15000))
            << "field " << row.field().toStdString() << ", made " << row.made().toStdString();
        // One refused request and one accepted, so neither attempt was skipped or sent twice.
        EXPECT_EQ(server->requests(row.savePath).size(), 2);
    }
    click(buttonOf(DialogRoute::of(editor), "Cancel"));
    ASSERT_TRUE(waitUntil([task] { return task->done; }));
}

TEST_F(TemplateTest, PickerWarnsWithoutARowAndNoKeepsItOpen)
{
    Background<LoginProfileMgr::ProfilePtr> task(DlgSelectProfile::show(window.get(), profileMgr));
    auto* picker = shownPage<DlgSelectProfile>();
    ASSERT_NE(picker, nullptr);
    DialogRoute* route = DialogRoute::of(picker);
    EXPECT_EQ(titleOf(route), "Save Settings to Template");

    click(buttonOf(route, "OK"));
    DialogRoute* warning = boxTitled("Warning");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(textOf(warning), "Please select a template first.");
    ASSERT_TRUE(answer(warning));
    EXPECT_FALSE(task.done);

    // Row 1 is P2, whose name the question must quote.
    picker->tableController()->setSelected(1, true);
    click(buttonOf(route, "OK"));
    DialogRoute* question = boxTitled("Confirmation");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(textOf(question),
              "Are you sure you want to update the login template \"Edge SSH\" with current login settings?");
    ASSERT_TRUE(answer(question, "No"));
    EXPECT_FALSE(task.done);
    EXPECT_TRUE(route->isVisible());
    EXPECT_EQ(picker->tableController()->getFirstSelected(), 1) << "the row stays selected";

    // The picker takes a new OK once the first answer has reached it, a
    // moment after its box is gone; a click before that asks nothing.
    DialogRoute* again = nullptr;
    // Each pass clicks OK and gives the box a short time to appear; a pass without one returns
    // false and is repeated. The loop ends at the first box, so no second question is asked.
    ASSERT_TRUE(waitUntil([&] {
        click(buttonOf(route, "OK"));
        again = boxTitled(QStringLiteral("Confirmation"), 200);
        return again != nullptr;
    }));
    ASSERT_TRUE(answer(again, "Yes"));
    ASSERT_TRUE(waitUntil([&task] { return task.done; }));
    // Compares pointers, not contents: the caller receives the very object held in the cache.
    EXPECT_EQ(*task.result, profileMgr->profiles.at(1)) << "the cached template itself";
}

TEST_F(TemplateTest, PickerWithoutTemplatesAlwaysWarns)
{
    // The fixture has already filled the cache, so it is emptied before the picker opens.
    profileMgr->profiles.clear();
    Background<LoginProfileMgr::ProfilePtr> task(DlgSelectProfile::show(window.get(), profileMgr));
    auto* picker = shownPage<DlgSelectProfile>();
    ASSERT_NE(picker, nullptr);
    // There is no row 0 to select, so the request must leave the picker without a selection and OK
    // must still warn.
    picker->tableController()->setSelected(0, true);
    click(buttonOf(DialogRoute::of(picker), "OK"));
    DialogRoute* warning = boxTitled("Warning");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(textOf(warning), "Please select a template first.");
    ASSERT_TRUE(answer(warning));
    click(buttonOf(DialogRoute::of(picker), "Cancel"));
    ASSERT_TRUE(waitUntil([&task] { return task.done; }));
    EXPECT_EQ(*task.result, nullptr);
}

} // namespace
