// The font, prompt-character and about dialogs, driven through their widgets
// over a private user data folder.

#include "view/about_dialog.h"
#include "view/font_setting_page.h"
#include "view/prompt_page.h"

#include "app.h"
#include "mgr/conndb_env.h"
#include "util/channel.h"
#include "util/command_line_parser.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/main_channel.h"
#include "util/url_launcher.h"
#include "widget/kit_test_support.h"
#include "widget/message_box.h"
#include "widget/tq/tq_controls.h"
#include "widget/widget_look.h"

#include <termweave/frontend/terminal_view_controller.h>

#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <optional>

using kit_test::buttonOf;
using kit_test::click;
using kit_test::openRoutes;
using kit_test::textOf;
using kit_test::waitForRoutes;
using termweave::TerminalViewController;
using testing_support::waitUntil;

namespace {

// Every layer, also one that is closing (it still holds the window's input).
int allRoutes()
{
    // Counts by visibility alone, so a layer that is fading out still adds one. The tests use this
    // count when the next click has to wait until such a layer no longer takes the input.
    int n = 0;
    for (QWidget* w : QApplication::allWidgets()) {
        // The cast gives null for the many widgets that are not layers. The visibility test leaves
        // out a layer that is already hidden but whose object still exists.
        if (auto* route = qobject_cast<DialogRoute*>(w); route && route->isVisible()) {
            ++n;
        }
    }
    return n;
}

// Common base of the three dialog fixtures. A derived fixture starts its dialog into `shown`,
// finds the page inside the layer with pageOf() and waits on closed() after pressing a button.
// Those steps depend on the event loop, so a test waits between them instead of checking straight
// after a click.
class DialogTest : public kit_test::WindowTest {
protected:
    // Runs once for each derived fixture's suite, not once per test. Whatever a test stores in
    // `app` therefore stays for the next one, which is why the derived SetUp() methods write their
    // starting values again.
    static void SetUpTestSuite() { conndb_test::setUpApp(); }
    void SetUp() override
    {
        WindowTest::SetUp();
        // Has to follow the base set-up, because it takes the window pointer of the current test.
        MessageBox::homeContext = window.get();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        // The task is dropped before the window, since the dialog it stands for was opened on that
        // window.
        shown.reset();
        window.reset();
    }
    // True when a dialog was started and its task has finished. Before the first open the optional
    // is empty and the answer is false rather than an invalid access.
    bool closed() const { return shown && shown->isReady(); }
    template<typename Page>
    Page* pageOf(DialogRoute* route)
    {
        // A null route, as after a wait that ran out, is passed on as a null page. The tests can
        // then stop at one ASSERT_NE instead of checking the route and the page separately.
        return route ? route->findChild<Page*>() : nullptr;
    }

    // Holds the running dialog task, because a coroutine's result has to live somewhere while the
    // test works the widgets. Calling emplace() again destroys the earlier task, so a test that
    // loops must first see the previous dialog closed.
    std::optional<QCoro::Task<>> shown;
};

// ---- Font ------------------------------------------------------------------

class FontSettingPageTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // Answers the font query in place of the platform. The handler captures this fixture, so
        // TearDown() has to take it away again before the fixture is destroyed.
        MethodChannel::setMethodCallHandler(QLatin1String(MainChannel::methodChannelName),
                                            [this](const QString& method, const QVariant&) {
                                                pallastro::MethodReply reply;
                                                // `served` and `families` are read when the query
                                                // arrives, not when the handler is set. A test can
                                                // therefore change them up to the moment it calls
                                                // open().
                                                if (method == QLatin1String("getFontList") && served) {
                                                    reply.status = pallastro::MethodReply::Status::Success;
                                                    reply.value = families;
                                                }
                                                // For another method, or with `served` off, the
                                                // reply goes back as constructed, with neither a
                                                // success status nor a value.
                                                return reply;
                                            });
        // The starting choice for each test: regular style and 14 pixels, which is row 6 of the
        // size list because that list starts at 8.
        storeFont(QStringLiteral("DejaVu Sans Mono"), false, 14, false);
    }
    void TearDown() override
    {
        // An empty handler replaces the one holding `this`. Without this line a later query would
        // run code on a destroyed fixture.
        MethodChannel::setMethodCallHandler(QLatin1String(MainChannel::methodChannelName), {});
        DialogTest::TearDown();
    }
    static void storeFont(const QString& name, bool bold, int size, bool compare)
    {
        app.config->setTerminalFontName(name);
        // The weight is stored as a number, 1 for bold and 0 for regular, not as a font weight
        // constant.
        app.config->setTerminalFontWeight(bold ? 1 : 0);
        app.config->setTerminalFontSize(size);
        app.config->setEnableCompareViewFont(compare);
    }
    // Opens the page and returns it once its fonts have arrived. The result is null when no layer
    // appears or loading does not finish in time, so each caller asserts on it first.
    FontSettingPage* open()
    {
        // The list is built anew on each call from `sessions`, so it shows the sessions present at
        // that moment. It hands out plain pointers, and the fixture stays the owner.
        SessionViewsProvider provider = [this] {
            QList<SessionViewControllers> list;
            for (auto& session : sessions) {
                list.append(SessionViewControllers{session.first.get(), session.second.get()});
            }
            return list;
        };
        shown.emplace(FontSettingPage::open(window.get(), app.config, provider));
        auto* page = pageOf<FontSettingPage>(waitForRoutes(1));
        // The page is visible before the font query is answered. Checking rows or selections
        // before loaded() is true would look at an unfinished page.
        if (page && !waitUntil([page] { return page->loaded(); })) {
            return nullptr;
        }
        // Loading replaced the check box: the old one goes before a test
        // looks for the box.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page;
    }
    void addSession()
    {
        // The two controllers of a pair are separate objects, so a test can tell whether a change
        // reached the terminal, its compare view or both.
        sessions.emplace_back(std::make_unique<TerminalViewController>(), std::make_unique<TerminalViewController>());
    }

    bool served = true;
    // Deliberately unsorted and mixed in case. "@DejaVu Sans" has no plain twin in the list, so a
    // page that merely stripped the "@" would show a fifth family and fail the order test.
    QStringList families{QStringLiteral("b"), QStringLiteral("@DejaVu Sans"), QStringLiteral("Zeta"),
                         QStringLiteral("alpha"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("@Zeta")};
    // In each pair `first` is the session's own terminal view and `second` its compare view. The
    // pairs own the controllers, so clearing the vector destroys them.
    std::vector<std::pair<std::unique_ptr<TerminalViewController>, std::unique_ptr<TerminalViewController>>> sessions;
};

TEST_F(FontSettingPageTest, ListsFamiliesWithoutVerticalVariantsInCodeOrder)
{
    FontSettingPage* page = open();
    ASSERT_NE(page, nullptr);
    // Six families less the two "@" names leave four. They are ordered by character code, so
    // capitals come first: D is 68, Z is 90, a is 97 and b is 98. An order that ignored case would
    // put "alpha" at the top.
    const QStringList expected{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Zeta"), QStringLiteral("alpha"),
                               QStringLiteral("b")};
    EXPECT_EQ(page->fontList(), expected);
    ASSERT_EQ(page->fontListView()->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(page->fontListView()->item(i)->text(), expected.at(i));
        // Each row is drawn in the family it names, so the list doubles as a preview.
        EXPECT_EQ(page->fontListView()->item(i)->font().family(), expected.at(i));
    }
    EXPECT_EQ(page->styleListView()->count(), 2);
    // One row per pixel size from 8 to 72, both included: 72 - 8 + 1 = 65. Row and size thus
    // differ by 8, which the row numbers in the other tests rely on.
    ASSERT_EQ(page->sizeListView()->count(), 65);
    EXPECT_EQ(page->sizeListView()->item(0)->text(), QStringLiteral("8"));
    EXPECT_EQ(page->sizeListView()->item(64)->text(), QStringLiteral("72"));
    EXPECT_EQ(page->fontListView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(page->sizeListView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(FontSettingPageTest, TheThreeListsAndTheirScrollBarsFitInThePage)
{
    FontSettingPage* page = open();
    ASSERT_NE(page, nullptr);
    for (QListWidget* list : {page->fontListView(), page->styleListView(), page->sizeListView()}) {
        SCOPED_TRACE(list->objectName().toStdString());
        // The list may sit inside nested containers, so its corner is first translated into the
        // page's coordinates.
        const QRect inPage(list->mapTo(page, QPoint(0, 0)), list->size());
        EXPECT_GE(inPage.left(), 0);
        // QRect::right() is the last column inside the rectangle, not the one after it. For a page
        // 400 wide the largest allowed value is 399.
        EXPECT_LE(inPage.right(), page->width() - 1) << "the list's right edge is inside the page";
    }
}

TEST_F(FontSettingPageTest, SelectsTheStoredChoice)
{
    // Every value differs from the one SetUp() stored, so a page that ignored the configuration
    // could not pass.
    storeFont(QStringLiteral("alpha"), true, 20, true);
    FontSettingPage* page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->selectedFont(), 2);
    EXPECT_EQ(page->selectedStyle(), 1);
    // Size 20 is on row 20 - 8 = 12. "alpha" is index 2 because the page sorts the families before
    // it looks up the stored name.
    EXPECT_EQ(page->selectedSize(), 12);
    EXPECT_TRUE(page->changeCompareFont());
    EXPECT_EQ(page->fontListView()->currentRow(), 2);
    EXPECT_EQ(page->styleListView()->currentRow(), 1);
    EXPECT_EQ(page->sizeListView()->currentRow(), 12);
    // The stored size is applied to the sample as pixels, not as points.
    EXPECT_EQ(page->sample()->font().pixelSize(), 20);
    EXPECT_TRUE(page->sample()->font().bold());
    EXPECT_EQ(page->sample()->font().family(), QStringLiteral("alpha"));
    auto* check = page->findChild<TextCheckBox*>();
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->value());
}

TEST_F(FontSettingPageTest, MissingFamilySelectsNoneAndOkStoresTheEmptyFamily)
{
    storeFont(QStringLiteral("Not Installed"), false, 16, false);
    addSession();
    // Gives the session a family of its own, so the empty name expected at the end can come only
    // from OK and not from a fresh controller.
    sessions[0].first->fontFamily = QStringLiteral("Zeta");
    FontSettingPage* page = open();
    ASSERT_NE(page, nullptr);
    // -1 stands for no selection. The list's current row and its selected items are both checked,
    // since Qt keeps the two apart.
    EXPECT_EQ(page->selectedFont(), -1);
    EXPECT_EQ(page->fontListView()->currentRow(), -1);
    EXPECT_TRUE(page->fontListView()->selectedItems().isEmpty());
    click(page->okButton());
    ASSERT_TRUE(waitUntil([this] { return closed(); }));
    // Reloads the configuration before the checks, so they concern what was stored and not just
    // what the setters left in memory. The other tests that press OK, Save or Cancel do the same.
    app.config->reload();
    EXPECT_EQ(app.config->getTerminalFontName(), QString());
    EXPECT_EQ(app.config->getTerminalFontSize(), 16);
    EXPECT_FALSE(app.config->isTerminalFontBold());
    // Reads the raw entry as well, because the typed getter alone would not tell a stored "0" from
    // an entry that is absent.
    EXPECT_EQ(app.config->pair()->getValue(QStringLiteral("terminalView"), QStringLiteral("font.bold")),
              QStringLiteral("0"));
    EXPECT_EQ(sessions[0].first->fontFamily, QString());
    EXPECT_EQ(sessions[0].first->fontSize, 16.0);
}

TEST_F(FontSettingPageTest, UnsetSizeCountsAsNoneAndOkStoresTheDefault)
{
    // Size 0 means that no size is set. It leads to three different results: no row is selected,
    // the sample is drawn at 10 pixels, and after OK the size reads back as 14.
    storeFont(QStringLiteral("Zeta"), false, 0, false);
    FontSettingPage* page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->sizeListView()->currentRow(), -1);
    EXPECT_EQ(page->sample()->font().pixelSize(), 10);
    click(page->okButton());
    ASSERT_TRUE(waitUntil([this] { return closed(); }));
    app.config->reload();
    EXPECT_EQ(app.config->getTerminalFontSize(), 14);
}

TEST_F(FontSettingPageTest, SizeOutsideTheListSelectsNoRowAndIsKept)
{
    // 7 lies just below the first row and 100 well above the last one, 72. Neither can be shown as
    // a row, yet OK must not replace it with a size from the list.
    for (int size : {7, 100}) {
        SCOPED_TRACE(size);
        storeFont(QStringLiteral("Zeta"), false, size, false);
        FontSettingPage* page = open();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->sizeListView()->currentRow(), -1);
        EXPECT_TRUE(page->sizeListView()->selectedItems().isEmpty());
        click(page->okButton());
        ASSERT_TRUE(waitUntil([this] { return closed(); }));
        // A finished task does not by itself show that the layer is gone. Without this wait the
        // next open() could find the old layer, as it takes the first one that waitForRoutes(1)
        // reports.
        ASSERT_TRUE(waitUntil([] { return openRoutes().isEmpty(); }));
        app.config->reload();
        EXPECT_EQ(app.config->getTerminalFontSize(), size);
    }
}

TEST_F(FontSettingPageTest, OkAppliesToEverySessionAndResetsCompareViewsWhenUnticked)
{
    const struct {
        const char* name;
        bool compare;
    } rows[] = {{"compare area follows", true}, {"compare area reset", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Destroys the controllers of the previous row, together with the signal connections made
        // to them, so both rows start from fresh sessions.
        sessions.clear();
        addSession();
        addSession();
        for (auto& session : sessions) {
            // This family and size match neither expected outcome, the picked Zeta at 18 nor the
            // reset values. A compare view that OK left alone would fail in both rows.
            session.second->fontFamily = QStringLiteral("b");
            session.second->fontSize = 30;
            session.second->fontWeight = QFont::Bold;
            // Tells the two outcomes apart. Following the terminal font leaves the line numbers
            // off, while a reset turns them on again.
            session.second->showLineNumbers = false;
        }
        // Stores the opposite of what the row wants, so that the single click on the box below
        // ends at the wanted value.
        storeFont(QStringLiteral("DejaVu Sans Mono"), false, 14, !row.compare);
        FontSettingPage* page = open();
        ASSERT_NE(page, nullptr);
        // The user picks Zeta, Bold, 18 and sets the box as the row says.
        page->fontListView()->setCurrentRow(1);
        page->styleListView()->setCurrentRow(1);
        // Row 10 is size 8 + 10 = 18.
        page->sizeListView()->setCurrentRow(10);
        click(page->findChild<TextCheckBox*>());
        EXPECT_EQ(page->changeCompareFont(), row.compare);
        // Counting starts after the controllers were given their values, so the changes made above
        // are not included.
        int notified = 0;
        for (auto& session : sessions) {
            QObject::connect(session.first.get(), &TerminalViewController::changed, [&notified] { ++notified; });
            QObject::connect(session.second.get(), &TerminalViewController::changed, [&notified] { ++notified; });
        }
        click(page->okButton());
        ASSERT_TRUE(waitUntil([this] { return closed(); }));
        ASSERT_TRUE(waitUntil([] { return openRoutes().isEmpty(); }));
        // Two sessions with two controllers each, and one signal per controller: 2 x 2 = 4. More
        // would mean that family, weight and size were announced one by one.
        EXPECT_EQ(notified, 4);
        for (auto& session : sessions) {
            EXPECT_EQ(session.first->fontFamily, QStringLiteral("Zeta"));
            EXPECT_EQ(session.first->fontWeight, QFont::Bold);
            EXPECT_EQ(session.first->fontSize, 18.0);
            if (row.compare) {
                EXPECT_EQ(session.second->fontFamily, QStringLiteral("Zeta"));
                EXPECT_EQ(session.second->fontWeight, QFont::Bold);
                EXPECT_EQ(session.second->fontSize, 18.0);
                EXPECT_FALSE(session.second->showLineNumbers) << "the line numbers are not the font's";
            } else {
                // A reset clears the family, returns to normal weight and size 14, and does not
                // copy anything from the newly picked terminal font.
                EXPECT_EQ(session.second->fontFamily, QString());
                EXPECT_EQ(session.second->fontWeight, QFont::Normal);
                EXPECT_EQ(session.second->fontSize, 14.0);
                EXPECT_TRUE(session.second->showLineNumbers);
            }
        }
        app.config->reload();
        EXPECT_EQ(app.config->getTerminalFontName(), QStringLiteral("Zeta"));
        EXPECT_TRUE(app.config->isTerminalFontBold());
        EXPECT_EQ(app.config->getTerminalFontSize(), 18);
        EXPECT_EQ(app.config->isEnableCompareViewFont(), row.compare);
    }
}

TEST_F(FontSettingPageTest, CancelAndTheCloseButtonWriteNothing)
{
    addSession();
    // Both ways out run against the same session and the same stored font. That works because
    // neither round may change them, so the second starts where the first did.
    for (const char* how : {"Cancel", "dialogClose"}) {
        SCOPED_TRACE(how);
        FontSettingPage* page = open();
        ASSERT_NE(page, nullptr);
        // Picks "b" and size 8 + 40 = 48, so there really is an unsaved choice to throw away.
        page->fontListView()->setCurrentRow(3);
        page->sizeListView()->setCurrentRow(40);
        DialogRoute* route = DialogRoute::of(page);
        // Wrapping both sides in QLatin1String compares the characters; two plain char pointers
        // would compare addresses. The close button belongs to the layer around the page, so it is
        // looked up there by object name.
        QPushButton* button = QLatin1String(how) == QLatin1String("Cancel")
                                  ? page->cancelButton()
                                  : route->findChild<QPushButton*>(QStringLiteral("dialogClose"));
        ASSERT_NE(button, nullptr);
        click(button);
        ASSERT_TRUE(waitUntil([this] { return closed(); }));
        ASSERT_TRUE(waitUntil([] { return openRoutes().isEmpty(); }));
        app.config->reload();
        EXPECT_EQ(app.config->getTerminalFontName(), QStringLiteral("DejaVu Sans Mono"));
        EXPECT_EQ(app.config->getTerminalFontSize(), 14);
        // The session's controller was never given a family, so an empty name shows that the
        // cancelled choice did not reach it.
        EXPECT_EQ(sessions[0].first->fontFamily, QString());
    }
}

TEST_F(FontSettingPageTest, WithoutAnAnswerTheListStaysEmpty)
{
    served = false;
    FontSettingPage* page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->fontList().isEmpty());
    EXPECT_EQ(page->fontListView()->count(), 0);
    // Style and size do not depend on the font query. They still come from the stored values:
    // regular is row 0, and 14 is row 14 - 8 = 6.
    EXPECT_EQ(page->selectedStyle(), 0);
    EXPECT_EQ(page->selectedSize(), 6);
}

// ---- Prompt characters ---------------------------------------------------

class PromptPageTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        app.config->setPromptSpliters({QStringLiteral("#"), QStringLiteral(">")});
        // Comes after the separators are stored, so that the parser loads these two.
        // CommandLineParser::spliters is static and would otherwise carry over what an earlier
        // test saved.
        CommandLineParser::loadParserRule();
    }
    PromptPage* open()
    {
        shown.emplace(PromptPage::open(window.get()));
        // Unlike the font page, this one is returned without waiting for any loading, and its text
        // is expected to be there already.
        return pageOf<PromptPage>(waitForRoutes(1));
    }
};

TEST_F(PromptPageTest, ShowsTheSeparatorsInUseAndTheirHelp)
{
    PromptPage* page = open();
    ASSERT_NE(page, nullptr);
    // The field shows one separator per line, the same form in which Save reads them back.
    EXPECT_EQ(page->textField()->toPlainText(), QStringLiteral("#\n>"));
    EXPECT_EQ(page->initialText(), QStringLiteral("#\n>"));
    auto* label = page->findChild<QLabel*>(QStringLiteral("promptLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Device name sperator:"));
    auto* info = page->findChild<QLabel*>(QStringLiteral("promptInfo"));
    ASSERT_NE(info, nullptr);
    // The help is a tooltip object below the info label, so its text can be read without hovering.
    // Only the beginning is compared, which leaves the rest of the wording free.
    auto* tip = info->findChild<NormalTooltip*>();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->message().startsWith(QStringLiteral("Device Name Separator:\nDefine the separator")));
    EXPECT_EQ(kit_test::titleOf(DialogRoute::of(page)), QStringLiteral("Define CLI Prompt Character"));
    // Focus may arrive on a later turn of the event loop, so it is waited for.
    EXPECT_TRUE(waitUntil([page] { return page->textField()->hasFocus(); }));
}

TEST_F(PromptPageTest, SaveTrimsDropsBlankLinesAndAppliesAtOnce)
{
    // The first text splits into "  #  ", "", " >", "   ", "$ " and "]". Trimming each line and
    // dropping the empty ones leaves #, >, $ and ]. In the last row the blank inside "a b#" is
    // kept, since only the ends of a line are trimmed.
    const struct {
        const char* name;
        const char* text;
        QStringList stored;
    } rows[] = {
        {"trimmed, blank lines dropped", "  #  \n\n >\n   \n$ \n]", {"#", ">", "$", "]"}},
        {"only blank lines", "  \n\n\t\n", {}},
        {"inner blanks stay", "a b#\n>", {"a b#", ">"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PromptPage* page = open();
        ASSERT_NE(page, nullptr);
        page->textField()->setPlainText(QString::fromLatin1(row.text));
        click(page->saveButton());
        ASSERT_TRUE(waitUntil([this] { return closed(); }));
        ASSERT_TRUE(waitUntil([] { return openRoutes().isEmpty(); }));
        app.config->reload();
        EXPECT_EQ(app.config->getPromptSpliters(), row.stored);
        // Checks the parser's live copy beside the stored one. Saving has to update both, or the
        // new separators would not count until the rules are loaded again.
        EXPECT_EQ(CommandLineParser::spliters, row.stored);
    }
}

TEST_F(PromptPageTest, CancelAsksOnlyWhenTheTextChanged)
{
    // The second row ends with the text it began with, although it was edited twice. It expects no
    // question, so the decision must rest on comparing texts and not on a modified flag.
    const struct {
        const char* name;
        std::function<void(QPlainTextEdit*)> edit;
        bool asks;
    } rows[] = {
        {"unchanged", [](QPlainTextEdit*) {}, false},
        {"changed and undone by hand",
         [](QPlainTextEdit* text) {
             text->setPlainText(QStringLiteral("#\n>\n$"));
             text->setPlainText(QStringLiteral("#\n>"));
         },
         false},
        {"changed", [](QPlainTextEdit* text) { text->setPlainText(QStringLiteral("$")); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PromptPage* page = open();
        ASSERT_NE(page, nullptr);
        row.edit(page->textField());
        click(page->cancelButton());
        if (row.asks) {
            // Two layers are expected here, the dialog and the question on top of it.
            DialogRoute* box = waitForRoutes(2);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(textOf(box), QStringLiteral("Are you sure you want to discard the modification? All your "
                                                  "changes for the device name separator will be lost."));
            click(buttonOf(box, QStringLiteral("No")));
            ASSERT_TRUE(waitUntil([] { return allRoutes() == 1; })) << "the box is gone";
            EXPECT_FALSE(closed()) << "No keeps the dialog";
            // Cancels a second time to show that No left the dialog usable and that the text still
            // counts as changed. `box` must be fetched again, because the first question has
            // closed.
            click(page->cancelButton());
            box = waitForRoutes(2);
            ASSERT_NE(box, nullptr);
            click(buttonOf(box, QStringLiteral("Yes")));
        }
        ASSERT_TRUE(waitUntil([this] { return closed(); }));
        // Faded out too: a fading layer still holds back the next row's clicks.
        ASSERT_TRUE(waitUntil([] { return allRoutes() == 0; }));
        app.config->reload();
        // None of the rows may store anything, so the separators from SetUp() are expected each
        // time, also after Yes.
        EXPECT_EQ(app.config->getPromptSpliters(), (QStringList{QStringLiteral("#"), QStringLiteral(">")}));
    }
}

// ---- About -----------------------------------------------------------------

class AboutDialogTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // The release file is written into this folder later, and writing a file does not create
        // its parent folders.
        QDir(assets.path()).mkpath(QStringLiteral("conf"));
        // These fallback values differ from the software version in the release files below, so
        // the text shown tells which source was used.
        app.config->pair()->setString(QStringLiteral("generic"), QStringLiteral("SoftwareVersion"),
                                      QStringLiteral("9.9.9"));
        app.config->pair()->setString(QStringLiteral("generic"), QStringLiteral("ProductVersion"),
                                      QStringLiteral("12.3"));
        // Collects the addresses instead of starting a browser. It captures the fixture and is
        // therefore removed in TearDown().
        UrlLauncher::setHandlerForTests([this](const QUrl& url) { opened.append(url); });
    }
    void TearDown() override
    {
        UrlLauncher::setHandlerForTests({});
        DialogTest::TearDown();
    }
    void writeRelease(const QByteArray& json)
    {
        testing_support::writeFile(assets.filePath(QStringLiteral("conf/fix_releaseinfo.json")), json);
    }

    QTemporaryDir assets;
    // Must stay below `assets`: members are initialised in the order of declaration, and this one
    // needs the folder's path.
    conndb_test::ScopedEnv env{"PALLASTRO_ASSETS_DIR", assets.path().toUtf8()};
    QList<QUrl> opened;
};

TEST_F(AboutDialogTest, ShowsNothingUntilLoadedThenTheReleaseFile)
{
    writeRelease(R"({"ProductVersion": "12.3", "SoftwareVersion": "12.3.4", "GitVersion": "abc1234",
                     "Date": "Thu Dec 17 11:00:00 2026 +0000"})");
    shown.emplace(AboutDialog::open(window.get()));
    // The layer is built at once; the text is read on a later turn.
    QList<DialogRoute*> routes = openRoutes();
    // Uses openRoutes() without waiting, since a wait would run the event loop and could load the
    // text before the check that the box is still empty.
    ASSERT_EQ(routes.size(), 1);
    auto* about = pageOf<AboutDialog>(routes.first());
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->textBox()->text().isEmpty());
    // Non-empty info() is the sign that loading has finished. The About tests wait for it before
    // they read the box.
    ASSERT_TRUE(waitUntil([about] { return !about->info().isEmpty(); }));
    const QString text = about->textBox()->text();
    EXPECT_TRUE(text.contains(QStringLiteral("Tessaro Pallastro Client Version 12.3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Version: 12.3.4 (Git Version: abc1234)<br>Released on: 2026-12-17")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Open Source Software Notice")));
    EXPECT_EQ(kit_test::titleOf(routes.first()), QStringLiteral("About Tessaro Pallastro Client"));

    // Emits the label's signal directly, which avoids having to find the link's position on the
    // screen for a mouse click.
    emit about->textBox()->linkActivated(QString::fromLatin1(AboutDialog::websiteUrl));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QString::fromLatin1(AboutDialog::websiteUrl)));
    click(about->okButton());
    EXPECT_TRUE(waitUntil([this] { return closed(); }));
}

TEST_F(AboutDialogTest, TheWebsiteAddressIsNeverBrokenAcrossLines)
{
    shown.emplace(AboutDialog::open(window.get()));
    QList<DialogRoute*> routes = openRoutes();
    ASSERT_EQ(routes.size(), 1);
    auto* about = pageOf<AboutDialog>(routes.first());
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(waitUntil([about] { return !about->info().isEmpty(); }));
    // A label does not tell where it breaks its lines. The same HTML is therefore laid out in a
    // separate document with the label's font and content width, and the lines are read from
    // there.
    QTextDocument document;
    document.setDefaultFont(about->textBox()->font());
    document.setHtml(about->info());
    document.setTextWidth(about->textBox()->contentsRect().width());
    // Lays the whole document out (its lines are made lazily).
    ASSERT_GT(document.size().height(), 0);
    const QString website = QString::fromLatin1(AboutDialog::websiteUrl);
    bool found = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // A QTextLine gives its start and length relative to its block, so they cut the line
            // straight out of the block's text.
            const QString text = block.text().mid(line.textStart(), line.textLength());
            // A broken address would leave its beginning on one line without the rest. This check
            // also means that any other https address in the text would fail the test.
            if (text.contains(QStringLiteral("https://"))) {
                found = true;
                EXPECT_TRUE(text.contains(website)) << "line: " << text.toStdString();
            }
        }
    }
    // Without this, a text that held no address at all would pass, because the check inside the
    // loop would not run.
    EXPECT_TRUE(found);
    click(about->okButton());
    EXPECT_TRUE(waitUntil([this] { return closed(); }));
}

TEST_F(AboutDialogTest, MissingSoftwareVersionFallsBackToTheConfiguration)
{
    // In the first row just the software version comes from the configuration, while the Git
    // version and the date still come from the file. The closing tag in the other two expected
    // lines proves that nothing follows "Released on: ".
    const struct {
        const char* name;
        QByteArray release; // empty: no release file
        const char* line;
    } rows[] = {
        {"empty software version",
         R"({"ProductVersion": "12.3", "SoftwareVersion": "", "GitVersion": "abc1234",
             "Date": "Thu Dec 17 11:00:00 2026 +0000"})",
         "Version: 9.9.9 (Git Version: abc1234)<br>Released on: 2026-12-17"},
        // The release file is read strictly: without the member none of its values is taken.
        {"no software version", R"({"ProductVersion": "12.3", "GitVersion": "abc1234",
                                    "Date": "Thu Dec 17 11:00:00 2026 +0000"})",
         "Version: 9.9.9 (Git Version: )<br>Released on: </p>"},
        {"no release file", {}, "Version: 9.9.9 (Git Version: )<br>Released on: </p>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes what the previous row wrote; otherwise the last row would still find a release
        // file.
        QFile::remove(assets.filePath(QStringLiteral("conf/fix_releaseinfo.json")));
        if (!row.release.isEmpty()) {
            writeRelease(row.release);
        }
        shown.emplace(AboutDialog::open(window.get()));
        auto* about = pageOf<AboutDialog>(waitForRoutes(1));
        ASSERT_NE(about, nullptr);
        ASSERT_TRUE(waitUntil([about] { return !about->info().isEmpty(); }));
        EXPECT_TRUE(about->textBox()->text().contains(QLatin1String(row.line))) << about->info().toStdString();
        click(about->okButton());
        ASSERT_TRUE(waitUntil([this] { return closed(); }));
        ASSERT_TRUE(waitUntil([] { return openRoutes().isEmpty(); }));
    }
}

} // namespace
