// The private key editor over key files the tests write, and the jump box
// editor with its checks, mode switch, key choice and advanced page.

#include "view/credential_env.h"

#include "view/credential/jumpbox_page.h"
#include "view/credential/private_key_page.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/tq_text_field.h"
#include "widget/wording/wording.h"

#include <QUuid>

#include <sys/stat.h>

using namespace credential_test;

namespace {

// Drives the private key editor and the jump box editor over a fake server whose domain D1 holds
// one jump box and one key. A test starts an editor as a background task, finds its page among the
// open layers, and works it through its fields, its methods or its dialog buttons. The page's
// working copy can be read while the editor is open; the task's result is there only once the task
// is done. The manager filled by the fixture is shared with the editors, so duplicate checks and
// key choices follow its lists.
const QString refusedText = QStringLiteral(
    "Invalide file format.\nFiles with the following extensions are not allowed: .exe, .bat, .bin, .com, .dmg, "
    ".app, .inf, .ipa, .osx, .pif, .run, .wsh, .vb, .scr");

// Adds to the base fixture a manager that already holds D1's data and a folder for key files.
// GoogleTest builds a new fixture for each test, so a key added in one test is not seen by the
// next.
class EditorTest : public CredentialTest {
protected:
    void SetUp() override
    {
        // The base goes first: the server and the window used below come from it.
        CredentialTest::SetUp();
        // J1 carries values that a mode switch can be seen to change or keep: port 2323 is neither
        // 22 nor 23, the password is not empty, and the key id K1 is set although mode 1 offers no
        // key choice.
        server->set("jumpboxes", QJsonObject{{"D1", QJsonArray{QJsonObject{
                                                        {"ID", "J1"}, {"alias", "first"}, {"ipAddr", "10.0.0.1"},
                                                        {"port", 2323}, {"mode", 1}, {"password", "pw-1"},
                                                        {"userName", "ops"}, {"SSHKeyId", "K1"}}}}});
        // The alias "one" is what the duplicate check of the key editor must run into and what the
        // key dropdown must list.
        server->set("sshKeys", QJsonObject{{"D1", QJsonArray{QJsonObject{{"ID", "K1"}, {"alias", "one"},
                                                                         {"keyName", "one.pem"},
                                                                         {"keyContent", "KEY ONE"}}}}});
        mgr = std::make_shared<NetworkSettingMgr>();
        // The tests index the manager's lists without waiting, so the load has to be over before
        // SetUp returns.
        testing_support::runSync(mgr->loadUserNetworkSetting("D1", "T1"));
    }

    std::shared_ptr<NetworkSettingMgr> mgr;
    QTemporaryDir dir;
};

// One editor takes all the files in turn, so the key left by an accepted file is the state that a
// later refused file must leave alone.
TEST_F(EditorTest, KeyFilesAreCheckedBeforeTheKeyChanges)
{
    Background<NetworkSettingMgr::KeyPtr> task(PrivateKeyPage::show(window.get(), mgr));
    auto* editor = shownPage<PrivateKeyPage>();
    ASSERT_NE(editor, nullptr);

    // 1048576 is 1024 * 1024, the largest size accepted; the next case adds a single byte to it
    // and must be refused.
    const QByteArray limit(1048576, 'k');
    const QString fifo = dir.filePath("pipe.pem");
    // Opening a FIFO for reading blocks while nobody writes to it, so a loader that simply opened
    // the path would hang here. Mode 0600 lets the owner read it, so permissions are not the cause
    // of the refusal.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    struct Case {
        const char* name;
        QString file;
        QByteArray bytes; // written unless the file is the FIFO
        QString error;    // empty: accepted
    };
    // The text after this opening is the reason for the failure. It is not compared word for word,
    // only required to be there.
    const QString prefix = QStringLiteral("cann't open selected Private Key file.\n Error: ");
    // Only the part after the last dot counts, and its case matters: "a.b.scr" is refused while
    // "k.EXE" is taken. The bytes 0xff and 0xfe never occur in UTF-8, and the explicit length 6
    // covers "KEY " plus those two.
    const Case cases[] = {
        {"exactly 1 MB", "big.pem", limit, {}},
        {"one byte more", "bigger.pem", limit + "k", "The file size can't exceed 1.0 MB."},
        {"refused extension", "k.exe", "KEY", refusedText},
        {"last extension counts", "a.b.scr", "KEY", refusedText},
        {"upper case extension", "k.EXE", "UPPER KEY", {}},
        {"no extension", "id_rsa", "PLAIN KEY", {}},
        {"invalid UTF-8", "bad.pem", QByteArray("KEY \xff\xfe", 6), prefix},
        {"a FIFO", "pipe.pem", {}, prefix},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.file);
        // The FIFO already exists, and writing to it would wait for a reader.
        if (path != fifo) {
            ASSERT_TRUE(testing_support::writeFile(path, c.bytes)) << c.name;
        }
        // Taken by value, since the working copy itself may change during the load.
        const NsSshPrivateKey before = editor->workingCopy();
        const bool taken = editor->loadKeyFile(path);
        EXPECT_EQ(taken, c.error.isEmpty()) << c.name;
        if (c.error.isEmpty()) {
            // The name kept is the bare file name, without the folder it was read from.
            EXPECT_EQ(editor->workingCopy().keyName, c.file) << c.name;
            EXPECT_EQ(editor->workingCopy().keyContent, QString::fromUtf8(c.bytes)) << c.name;
            EXPECT_EQ(editor->keyNameField()->text(), c.file) << c.name;
            continue;
        }
        // loadKeyFile has already returned while its error box is still open. The box must be
        // answered before the next case, or the next search for "Error" could find this one.
        DialogRoute* box = boxTitled("Error");
        ASSERT_NE(box, nullptr) << c.name;
        EXPECT_TRUE(textOf(box).startsWith(c.error)) << c.name << ": " << textOf(box).toStdString();
        EXPECT_GT(textOf(box).size(), c.error == prefix ? prefix.size() : 0) << c.name << ": with the reason";
        ASSERT_TRUE(answer(box)) << c.name;
        EXPECT_EQ(editor->workingCopy(), before) << c.name << ": the key is unchanged";
    }
}

// Each step mends just the fault reported before it, so the next message shows which check comes
// after: passwords, empty alias, special characters, missing key, duplicate alias.
TEST_F(EditorTest, KeyChecksInOrder)
{
    Background<NetworkSettingMgr::KeyPtr> task(PrivateKeyPage::show(window.get(), mgr));
    auto* editor = shownPage<PrivateKeyPage>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->aliasField()->editor()->isEnabled());
    typeInto(editor->passphraseField(), "phrase");
    EXPECT_EQ(editor->_valideInput(), "Password is not match!") << "before the empty alias";
    typeInto(editor->confirmField(), "phrase");
    EXPECT_EQ(editor->_valideInput(), "Alias is required.");
    typeInto(editor->aliasField(), "a:b");
    EXPECT_EQ(editor->_valideInput(), verifySpecilChar("a:b", "Alias"));
    // Typing adds to the text already there; without the clearing the alias would become "a:bone".
    editor->aliasField()->lineEdit()->clear();
    // "one" is already K1's alias, yet the missing key is reported first; the duplicate shows only
    // once a file is loaded.
    typeInto(editor->aliasField(), "one");
    EXPECT_EQ(editor->_valideInput(), "Private key is required.");
    const QString file = dir.filePath("id_ed25519");
    testing_support::writeFile(file, "KEY");
    ASSERT_TRUE(editor->loadKeyFile(file));
    EXPECT_EQ(editor->_valideInput(), "The private key already exists.");

    // Editing keeps the alias (disabled field), skips the duplicate check and
    // keeps the stored key when no new file is chosen.
    Background<NetworkSettingMgr::KeyPtr> edit(PrivateKeyPage::show(window.get(), mgr, mgr->sshPrivateKeyList[0]));
    // The first editor is still open beneath this one, so it is passed as the page to leave out of
    // the search.
    auto* second = shownPage<PrivateKeyPage>(editor);
    ASSERT_NE(second, editor);
    EXPECT_EQ(titleOf(DialogRoute::of(second)), "Edit Private Key");
    EXPECT_FALSE(second->aliasField()->editor()->isEnabled());
    EXPECT_EQ(second->_valideInput(), "");
    click(buttonOf(DialogRoute::of(second), "OK"));
    ASSERT_TRUE(waitUntil([&] { return edit.done; }));
    ASSERT_NE(*edit.result, nullptr);
    // Compared first by pointer, then by value: pressing OK without a change gives a new object
    // with equal contents.
    EXPECT_NE(*edit.result, mgr->sshPrivateKeyList[0]) << "a copy";
    EXPECT_EQ(**edit.result, *mgr->sshPrivateKeyList[0]);
}

// The box is changed partly through the fields and partly on the working copy itself; the checks
// see both.
TEST_F(EditorTest, JumpboxChecksInOrder)
{
    Background<NetworkSettingMgr::JumpboxPtr> task(JumpboxPage::show(window.get(), mgr));
    auto* editor = shownPage<JumpboxPage>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(titleOf(DialogRoute::of(editor)), "New Jumpbox");
    // This pointer is the editor's own object, not a snapshot: what is typed shows up in it, and
    // what the test writes to it reaches the checks.
    const NetworkSettingMgr::JumpboxPtr box = editor->workingCopy();
    EXPECT_EQ(box->port, 23);
    EXPECT_EQ(box->loginPrompt, "login:");
    EXPECT_EQ(box->quitCmd, "exit");

    // Dropping a, b and x from the typed text leaves 10.0.0.1.
    typeInto(editor->field("IP Address:"), "1a0.b0.0.x1");
    EXPECT_EQ(box->ipAddr, "10.0.0.1") << "letters are refused as typed";
    // Field and copy are both emptied, so that the "address empty" step really meets an empty
    // address.
    editor->field("IP Address:")->lineEdit()->clear();
    box->ipAddr.clear();

    struct Step {
        const char* name;
        std::function<void()> change;
        QString expected;
    };
    // The steps build on each other and must stay in this order. The alias "first" set in the
    // third step is a duplicate from then on, but it is reported only after the address and the
    // passwords pass.
    const Step steps[] = {
        {"alias empty", [] {}, "Alias is required."},
        {"special character", [&] { box->alias = "a|b"; }, verifySpecilChar("a|b", "Alias")},
        {"address empty", [&] { box->alias = "first"; }, "IP address is required."},
        {"three numbers", [&] { box->ipAddr = "10.0.1"; }, "Invalid IP address"},
        {"password only typed once", [&] { box->ipAddr = "10.0.0.1"; typeInto(editor->field("Password:"), "pw"); },
         "Password is not match!"},
        {"duplicate alias", [&] { typeInto(editor->field("Confirm Password:"), "pw"); }, "The jumpbox already exists."},
        {"all pass", [&] { box->alias = "new"; }, ""},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(editor->_valideInput(), step.expected) << step.name;
    }
    // The field already shows 23, so the four zeros are added behind it and give 230000.
    typeInto(editor->field("Port:"), "0000");
    EXPECT_EQ(box->port, 230000) << "the port is not range-checked";
    click(buttonOf(DialogRoute::of(editor), "OK"));
    ASSERT_TRUE(waitUntil([&] { return task.done; }));
    // The same pointer comes back: OK hands over the working copy and not another copy of it.
    ASSERT_EQ(*task.result, box);
    EXPECT_EQ(box->ID, "") << "the caller gives the id";
}

TEST_F(EditorTest, EditingNeverChangesTheGivenJumpboxAndModeSwitchResets)
{
    const NetworkSettingMgr::JumpboxPtr given = mgr->jumpboxList[0];
    // A separate clone made before the editor opens. A second pointer to the given box would show
    // the same changes and the comparison at the end would prove nothing.
    const Jumpbox original = given->clone();
    Background<NetworkSettingMgr::JumpboxPtr> task(JumpboxPage::show(window.get(), mgr, given));
    auto* editor = shownPage<JumpboxPage>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(titleOf(DialogRoute::of(editor)), "Edit Jumpbox");
    EXPECT_FALSE(editor->field("Alias:")->editor()->isEnabled());
    EXPECT_EQ(editor->keyDropdown(), nullptr) << "no key choice for SSH";
    const NetworkSettingMgr::JumpboxPtr box = editor->workingCopy();
    EXPECT_EQ(box->linkedKey, nullptr) << "the link is not copied";

    // J1 is already in mode 1, so this choice must keep its own port 2323 and not set a default.
    editor->modeDropdown()->choose(1);
    EXPECT_EQ(box->port, 2323) << "the same mode changes nothing";
    // A real change of mode sets the port to 22, empties both passwords and brings up the key
    // choice, while the key id stays.
    editor->modeDropdown()->choose(2);
    EXPECT_EQ(box->port, 22);
    EXPECT_EQ(box->password, "");
    EXPECT_EQ(editor->confirmPassword(), "");
    EXPECT_EQ(box->SSHKeyId, "K1");
    ASSERT_NE(editor->keyDropdown(), nullptr);
    // The keys come first and the adding entry last, so with one key index 0 is "one" and index 1
    // opens the key editor.
    EXPECT_EQ(editor->keyDropdown()->items(), (QStringList{"one", "--Add Private Key--"}));
    EXPECT_EQ(editor->keyDropdown()->textLabel()->text(), "one");
    editor->modeDropdown()->choose(0);
    EXPECT_EQ(box->port, 23);
    EXPECT_EQ(box->password, "") << "not restored";
    EXPECT_EQ(box->mode, 0);
    EXPECT_EQ(box->SSHKeyId, "K1") << "kept whatever the mode";
    // Added behind the stored "ops", which gives "ops-changed".
    typeInto(editor->field("Username:"), "-changed");

    click(buttonOf(DialogRoute::of(editor), "OK"));
    ASSERT_TRUE(waitUntil([&] { return task.done; }));
    ASSERT_NE(*task.result, given);
    EXPECT_EQ((*task.result)->ID, "J1");
    EXPECT_EQ((*task.result)->userName, "ops-changed");
    QJsonObject now;
    QJsonObject before;
    // Comparing the JSON of both objects covers all the fields that are saved in one go.
    given->saveToJson(now);
    original.saveToJson(before);
    EXPECT_EQ(now, before) << "the given object never changes";
}

// A key added from inside the jump box editor is saved at once, so cancelling the jump box
// afterwards does not take it back.
TEST_F(EditorTest, AddedPrivateKeyStaysSavedAfterCancel)
{
    Background<NetworkSettingMgr::JumpboxPtr> task(JumpboxPage::show(window.get(), mgr));
    auto* editor = shownPage<JumpboxPage>();
    ASSERT_NE(editor, nullptr);
    // The key dropdown exists only in the mode chosen here; it is null before.
    editor->modeDropdown()->choose(2);
    ASSERT_NE(editor->keyDropdown(), nullptr);
    EXPECT_EQ(editor->keyDropdown()->textLabel()->text(), "Select");
    editor->keyDropdown()->choose(0);
    EXPECT_EQ(editor->workingCopy()->SSHKeyId, "K1");

    // "--Add Private Key--" then Cancel keeps the earlier choice.
    editor->keyDropdown()->choose(1);
    auto* keyEditor = shownPage<PrivateKeyPage>();
    ASSERT_NE(keyEditor, nullptr);
    click(buttonOf(DialogRoute::of(keyEditor), "Cancel"));
    // One open layer means that the key editor is gone and only the jump box editor is left.
    ASSERT_TRUE(waitUntil([] { return openRoutes().size() == 1; }));
    EXPECT_EQ(editor->workingCopy()->SSHKeyId, "K1");
    EXPECT_TRUE(server->requests("SSHPrivateKey/save").isEmpty());

    editor->keyDropdown()->choose(1);
    keyEditor = shownPage<PrivateKeyPage>();
    ASSERT_NE(keyEditor, nullptr);
    typeInto(keyEditor->aliasField(), "added");
    const QString file = dir.filePath("added.key");
    testing_support::writeFile(file, "ADDED KEY");
    ASSERT_TRUE(keyEditor->loadKeyFile(file));
    click(buttonOf(DialogRoute::of(keyEditor), "OK"));
    // The list held K1 alone, so a size of 2 means the new key has arrived, at index 1.
    ASSERT_TRUE(waitUntil([&] { return mgr->sshPrivateKeyList.size() == 2 && openRoutes().size() == 1; }));
    const QString newId = mgr->sshPrivateKeyList[1]->ID;
    EXPECT_EQ(QUuid::fromString(newId).version(), QUuid::Random);
    // Waited for on its own, because the choice may reach the jump box after the key editor has
    // closed.
    ASSERT_TRUE(waitUntil([&] { return editor->workingCopy()->SSHKeyId == newId; }));
    EXPECT_EQ(editor->keyDropdown()->textLabel()->text(), "added");

    click(buttonOf(DialogRoute::of(editor), "Cancel"));
    ASSERT_TRUE(waitUntil([&] { return task.done; }));
    EXPECT_EQ(*task.result, nullptr);
    // Read from the server's own state, since the manager's list would not show whether the key
    // was stored there.
    const QJsonArray stored = server->command({{"cmd", "state"}})["state"].toObject()["sshKeys"].toObject()["D1"].toArray();
    bool kept = false;
    for (const QJsonValue& entry : stored) {
        kept = kept || entry.toObject()["ID"].toString() == newId;
    }
    EXPECT_TRUE(kept) << "the added key stays on the server";
    EXPECT_EQ(header(server->requests("SSHPrivateKey/save")[0], "DomainGuid"), "D1");
}

TEST_F(EditorTest, AdvancedPageWritesOnlyOnOkWithMatchingPasswords)
{
    Background<NetworkSettingMgr::JumpboxPtr> task(JumpboxPage::show(window.get(), mgr));
    auto* editor = shownPage<JumpboxPage>();
    ASSERT_NE(editor, nullptr);
    const NetworkSettingMgr::JumpboxPtr box = editor->workingCopy();
    // Started without waiting for its end, as the test itself has to fill in the page and close
    // it.
    detach(editor->showAdvanced());
    auto* advanced = shownPage<JumpboxAdvancedPage>();
    ASSERT_NE(advanced, nullptr);
    EXPECT_EQ(titleOf(DialogRoute::of(advanced)), "Advanced Settigns of Jumpbox");
    EXPECT_EQ(advanced->field("Telnet:")->text(), "telnet $(IP) $(PORT)");
    typeInto(advanced->field("Command 2:"), "enable");
    typeInto(advanced->field("Command 2 Password:"), "en");
    // "en" is typed in only one of the two password fields, so this OK must warn and leave the
    // page open.
    click(buttonOf(DialogRoute::of(advanced), "OK"));
    DialogRoute* warn = boxTitled("Warning");
    ASSERT_NE(warn, nullptr);
    EXPECT_EQ(textOf(warn), "Password is not match!");
    ASSERT_TRUE(answer(warn));
    EXPECT_EQ(box->enableCmd, "") << "nothing written yet";
    typeInto(advanced->field("Confirm Command 2 Password:"), "en");
    typeInto(advanced->field("Command 2 Mode Prompt:"), "#");
    click(buttonOf(DialogRoute::of(advanced), "OK"));
    // Only the jump box editor is left, so the advanced page has closed and its values can be read
    // from the box.
    ASSERT_TRUE(waitUntil([] { return openRoutes().size() == 1; }));
    EXPECT_EQ(box->enableCmd, "enable");
    EXPECT_EQ(box->enablePassword, "en");
    EXPECT_EQ(box->enablePrompt, "#");
}

} // namespace
