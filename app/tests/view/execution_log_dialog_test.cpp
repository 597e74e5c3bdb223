// The "Execution Log" dialog and what its opener stores: the switch and the
// folder read back from the user's ini file with Python's configparser.

#include "mgr/command_mgrs.h"
#include "mgr/conndb_env.h"
#include "support/test_support.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/url_launcher.h"
#include "view/execution_log_dialog.h"
#include "view/server_view_env.h"
#include "widget/kit_test_support.h"
#include "widget/tq/tq_text_field.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using testing_support::waitUntil;
using view_test::RunningVoid;

namespace {

// What Python's configparser reads from the user's ini file.
QString iniValue(const QString& section, const QString& key)
{
    // The three values arrive on standard input, one per line, so paths need no quoting inside the
    // script. Interpolation is off so that a "%" in a path is taken literally, the fallback tells
    // a missing key from an empty or "0" value, and end='' keeps a newline out of the comparison.
    const QString script = QStringLiteral(
        "import configparser, sys\n"
        "path, section, key = sys.stdin.read().split('\\n')\n"
        "c = configparser.ConfigParser(interpolation=None)\n"
        "c.read(path, encoding='utf-8')\n"
        "print(c.get(section, key, fallback='<none>'), end='')\n");
    const auto out =
        testing_support::runPython(script, (app.fileSys->getConfigFile() + '\n' + section + '\n' + key).toUtf8());
    // The text for a failed run equals none of the expected values, so the checks fail instead of
    // passing without having read anything.
    return out ? QString::fromUtf8(*out) : QStringLiteral("<python3 missing>");
}

// The File menu's opener: the manager's setting in, the answer stored.
QCoro::Task<> openAndStore(QWidget* context, ExecutionLogDialog::FolderPicker picker)
{
    auto shown = ExecutionLogDialog::show(context, app.executionLogMgr->getSetting(), std::move(picker));
    const std::optional<ExecutionLogSetting> result = co_await std::move(shown);
    // Cancel gives no result and leaves the manager and the ini file alone. OK gives one even when
    // the switch is off.
    if (result) {
        app.executionLogMgr->applySetting(*result);
    }
}

class ExecutionLogDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        // The file goes before init() so that no value from an earlier test is read back. The
        // manager lives on between tests too, so its switch and folder are emptied as well.
        QFile::remove(app.fileSys->getConfigFile());
        app.config->init();
        app.executionLogMgr->enabled.reset();
        app.executionLogMgr->folder.clear();
        window = kit_test::shownWindow();
        // Links are recorded in opened instead of being launched on the desktop.
        UrlLauncher::setHandlerForTests([this](const QUrl& url) { opened.append(url); });
    }
    void TearDown() override
    {
        window.reset();
        // Objects released with deleteLater() wait for an event loop, so their deletion is
        // delivered here, inside the test that made them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The handler captures this fixture and must not stay behind once the fixture is
        // destroyed.
        UrlLauncher::setHandlerForTests({});
    }

    // Opens the dialog through the opener; the picker answers with `picked`.
    ExecutionLogDialog* open()
    {
        // The picker reads picked when the browse button calls it, not when the dialog opens. An
        // empty string stands for a cancelled picker, and pickerStarts keeps the folder each call
        // was told to start in.
        running = std::make_unique<RunningVoid>(openAndStore(window.get(), [this](QWidget*, const QString& start) {
            pickerStarts.append(start);
            return picked;
        }));
        return view_test::waitForPage<ExecutionLogDialog>(QStringLiteral("ExecutionLogDialog"));
    }
    // Answers the message box on top with the button; its text.
    QString answer(const QString& button)
    {
        DialogRoute* box = view_test::waitForRouteWith(QStringLiteral("msgBox"));
        if (!box) {
            return QStringLiteral("<no box>");
        }
        // The text is taken before the click, since the box may be deleted once it is answered.
        const QString text = kit_test::textOf(box);
        QPointer<DialogRoute> closing(box);
        kit_test::click(kit_test::buttonOf(box, button));
        // The answer arrives once the box has faded out; until then it holds back input.
        waitUntil([&closing] { return !closing || !closing->isVisible(); });
        // Lets the dialog waiting for this answer act on it before the caller looks at its
        // controls.
        QCoreApplication::processEvents();
        return text;
    }
    void close(ExecutionLogDialog* dialog, const QString& button)
    {
        DialogRoute* route = DialogRoute::of(dialog);
        kit_test::click(kit_test::buttonOf(route, button));
        // Waiting for the opener to end means its storing step is over too, so the ini file can be
        // read straight afterwards.
        ASSERT_TRUE(running->finish());
    }
    void tick(ExecutionLogDialog* dialog) { QTest::mouseClick(dialog->enableBox(), Qt::LeftButton); }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<RunningVoid> running;
    QString picked;
    QStringList pickerStarts;
    QList<QUrl> opened;
};

TEST_F(ExecutionLogDialogTest, TickingThenNoStaysOffAndStoresNoFolder)
{
    // A folder stored beforehand shows whether OK with the switch off overwrites it.
    app.config->setExecutionFolder(QStringLiteral("/kept/before"));
    ExecutionLogDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // Passes when either the field or the editor inside it is disabled, as one of them is enough
    // to block typing.
    EXPECT_FALSE(dialog->folderField()->isEnabled() && dialog->folderField()->editor()->isEnabled());
    EXPECT_FALSE(dialog->browseButton()->isEnabled());
    tick(dialog);
    EXPECT_EQ(answer(QStringLiteral("No")),
              "The Execution Log will be stored without encryption.\n Are you sure you want to continue?");
    EXPECT_FALSE(dialog->enableBox()->isChecked());
    EXPECT_FALSE(dialog->setting().enabled);
    close(dialog, QStringLiteral("OK"));
    EXPECT_EQ(iniValue("terminalView", "log.auto.save"), "0");
    EXPECT_EQ(iniValue("cli_log", "export_folder"), "/kept/before");
}

TEST_F(ExecutionLogDialogTest, OnWithBrowsedFolderThenOffKeepsThatFolder)
{
    QTemporaryDir chosen;
    // Only the parent directory exists at this point; "exec logs" is not created by the test
    // itself.
    picked = chosen.filePath(QStringLiteral("exec logs"));
    ExecutionLogDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // Remembered now because browsing changes the folder, and the picker is expected to start from
    // this one with a slash added.
    const QString start = dialog->setting().folder;
    EXPECT_EQ(start, ExecutionLogMgr::getDefaultLogFolder());
    tick(dialog);
    answer(QStringLiteral("Yes"));
    EXPECT_TRUE(dialog->enableBox()->isChecked());
    EXPECT_TRUE(dialog->browseButton()->isEnabled());
    EXPECT_TRUE(dialog->openFolderButton()->isEnabled());
    kit_test::click(dialog->browseButton());
    EXPECT_EQ(pickerStarts, QStringList{start + "/"});
    EXPECT_EQ(dialog->folderField()->text(), picked);
    close(dialog, QStringLiteral("OK"));
    EXPECT_EQ(iniValue("terminalView", "log.auto.save"), "1");
    EXPECT_EQ(iniValue("cli_log", "export_folder"), picked);

    // Off again, with the folder edited meanwhile: the switch goes, the folder stays.
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->folderField()->text(), picked);
    EXPECT_TRUE(QFileInfo(picked).isDir()) << "made when the opener asked for it";
    QLineEdit* field = dialog->folderField()->lineEdit();
    // Selecting everything makes the typed path replace the old one instead of being inserted into
    // it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("/edited/while/off"));
    EXPECT_EQ(dialog->setting().folder, "/edited/while/off");
    tick(dialog); // unticking asks nothing
    EXPECT_FALSE(dialog->enableBox()->isChecked());
    close(dialog, QStringLiteral("OK"));
    EXPECT_EQ(iniValue("terminalView", "log.auto.save"), "0");
    // The edited path was in the dialog's setting when OK was pressed, but with the switch off
    // only the "0" is stored and the browsed folder stays.
    EXPECT_EQ(iniValue("cli_log", "export_folder"), picked);
}

TEST_F(ExecutionLogDialogTest, CancelAndAnEmptyPickStoreNothing)
{
    picked.clear(); // the picker is cancelled
    ExecutionLogDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    tick(dialog);
    answer(QStringLiteral("Yes"));
    const QString before = dialog->folderField()->text();
    kit_test::click(dialog->browseButton());
    // An empty pick leaves the field as it was instead of clearing it.
    EXPECT_EQ(dialog->folderField()->text(), before);
    close(dialog, QStringLiteral("Cancel"));
    // Both keys are missing altogether, not "0": the switch was ticked and confirmed, but Cancel
    // kept the opener from storing anything.
    EXPECT_EQ(iniValue("terminalView", "log.auto.save"), "<none>");
    EXPECT_EQ(iniValue("cli_log", "export_folder"), "<none>");
}

TEST_F(ExecutionLogDialogTest, OpenFolderOpensOnlyAnExistingDirectory)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ExecutionLogDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    tick(dialog);
    answer(QStringLiteral("Yes"));
    QLineEdit* field = dialog->folderField()->lineEdit();
    // A path that does not exist, a regular file, text that looks like a command-line option, and
    // an empty field: none of them names an existing directory.
    const QStringList typed{dir.filePath(QStringLiteral("missing")), file.fileName(), QStringLiteral("--help"),
                            QString()};
    for (const QString& text : typed) {
        field->selectAll();
        // The explicit delete matters for the last entry, because typing an empty string over a
        // selection would leave the previous text in place.
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
        kit_test::click(dialog->openFolderButton());
        EXPECT_TRUE(opened.isEmpty()) << text.toStdString();
    }
    field->selectAll();
    QTest::keyClicks(field, dir.path());
    kit_test::click(dialog->openFolderButton());
    // The list has gathered every launch since the test began, so this one entry also confirms
    // that the four earlier clicks opened nothing. The directory is passed on with a slash at its
    // end.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(dir.path() + "/")});
    close(dialog, QStringLiteral("Cancel"));
}

} // namespace
