/*
 * Tests the license page: its texts and link, the tick box that decides whether accepting works,
 * the storing of consent and the way out of the program. The fixture gives each test a config in a
 * temporary folder and replaces the exit and the browser with recorders, so that both can be
 * checked without happening. A test calls open(), acts on the page, waits for finished() and may
 * then take the result once with answer(). Consent is checked in the file itself, separately from
 * the config object.
 */
#include "view/license_agreement_page.h"

#include "util/config.h"
#include "util/url_launcher.h"
#include "widget/kit_test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using kit_test::buttonOf;
using kit_test::click;
using kit_test::textOf;
using kit_test::titleOf;
using kit_test::waitForRoutes;
using testing_support::readFile;
using testing_support::waitUntil;

namespace {

class LicenseAgreementPageTest : public kit_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        confPath = dir.filePath(QStringLiteral("pallastro.ini"));
        config.init(dir.filePath(QStringLiteral("fix_pallastro.ini")), confPath);
        // Without this replacement, answering "Yes" would end the test program; here it adds one
        // to a counter.
        LicenseAgreementPage::setExitForTests([this] { ++exits; });
        UrlLauncher::setHandlerForTests([this](const QUrl& url) { opened.append(url); });
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        // Both handlers are static and capture this fixture, so they must be removed before it is
        // destroyed. That happens after the base class has closed the window, so nothing late
        // reaches the real ones.
        LicenseAgreementPage::setExitForTests({});
        UrlLauncher::setHandlerForTests({});
    }

    // Opens the page and returns it; the task completes when it closes.
    LicenseAgreementPage* open()
    {
        // Storing a new task drops the previous one, so a test that opens the page twice has to
        // let the first finish.
        shown.emplace(LicenseAgreementPage::show(window.get(), &config));
        DialogRoute* route = waitForRoutes(1);
        return route ? route->findChild<LicenseAgreementPage*>() : nullptr;
    }
    bool finished() const { return shown && shown->isReady(); }
    // Moves the task out, so it may be called once for each open(), and finished() means nothing
    // afterwards until the page is opened again.
    bool answer() { return testing_support::runSync(std::move(*shown)); }
    bool storedAgreed() const { return readFile(confPath).contains("license.agreed=1"); }

    QTemporaryDir dir;
    QString confPath;
    Config config;
    int exits = 0;
    QList<QUrl> opened;
    // Declared last and so destroyed first: the task holds a pointer to config, which must outlive
    // it.
    std::optional<QCoro::Task<bool>> shown;
};

TEST_F(LicenseAgreementPageTest, ShowsItsTextsAndOpensTheTermsAddress)
{
    LicenseAgreementPage* page = open();
    ASSERT_NE(page, nullptr);
    DialogRoute* route = DialogRoute::of(page);
    EXPECT_EQ(titleOf(route), QStringLiteral("License Agreement"));
    ASSERT_NE(buttonOf(route, QStringLiteral("Cancel")), nullptr);
    ASSERT_NE(buttonOf(route, QStringLiteral("I ACCEPT")), nullptr);
    auto* link = page->findChild<QPushButton*>(QStringLiteral("licenseLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), config.getLicenseUrl());
    click(link);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(config.getLicenseUrl()));
    EXPECT_FALSE(finished());
    // Called directly, onAccept closes the page without looking at the tick. Several tests end
    // this way so that no task is left open.
    page->onAccept();
    EXPECT_TRUE(waitUntil([this] { return finished(); }));
}

TEST_F(LicenseAgreementPageTest, AcceptWhileUntickedDoesNothingAndStoresNothing)
{
    LicenseAgreementPage* page = open();
    ASSERT_NE(page, nullptr);
    click(page->acceptButton());
    // Gives a close that was wrongly queued by the click the chance to run before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished());
    EXPECT_FALSE(page->accepted());
    EXPECT_FALSE(config.isLicenseAgreed());
    EXPECT_FALSE(storedAgreed());
    page->onAccept();
    ASSERT_TRUE(waitUntil([this] { return finished(); }));
}

// The accept button stays enabled and keeps its text whether or not the box is ticked. Its style
// is what changes, and ticking alone must neither close the page nor write to the file.
TEST_F(LicenseAgreementPageTest, TickingAndUntickingChangesOnlyTheButtonStyle)
{
    LicenseAgreementPage* page = open();
    ASSERT_NE(page, nullptr);
    QPushButton* accept = page->acceptButton();
    EXPECT_EQ(accept->property("kitButton").toString(), QStringLiteral("nonDefault"));
    const QString text = accept->text();
    const bool enabled = accept->isEnabled();
    const struct {
        const char* name;
        bool accepted;
        const char* style;
    } steps[] = {{"ticked", true, "default"}, {"unticked", false, "nonDefault"}, {"ticked again", true, "default"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        click(page->checkIcon());
        EXPECT_EQ(page->accepted(), step.accepted);
        EXPECT_EQ(page->checkIcon()->property("ticked").toBool(), step.accepted);
        EXPECT_EQ(accept->property("kitButton").toString(), QLatin1String(step.style));
        EXPECT_EQ(accept->text(), text);
        EXPECT_EQ(accept->isEnabled(), enabled);
        EXPECT_FALSE(finished());
        EXPECT_FALSE(storedAgreed());
    }
    page->onAccept();
    ASSERT_TRUE(waitUntil([this] { return finished(); }));
}

TEST_F(LicenseAgreementPageTest, AcceptWhenTickedStoresConsentAndAnswersTrue)
{
    LicenseAgreementPage* page = open();
    ASSERT_NE(page, nullptr);
    click(page->checkIcon());
    click(page->acceptButton());
    ASSERT_TRUE(waitUntil([this] { return finished(); }));
    EXPECT_TRUE(answer());
    EXPECT_TRUE(storedAgreed());
    // The next start reads the consent from the file.
    Config next;
    // A second config on the same files stands for a new start, since the first one could answer
    // from memory.
    next.init(dir.filePath(QStringLiteral("fix_pallastro.ini")), confPath);
    EXPECT_TRUE(next.isLicenseAgreed());
    EXPECT_EQ(exits, 0);
}

TEST_F(LicenseAgreementPageTest, KeysAloneTickTheBoxAndAccept)
{
    // Keyboard focus is given within the active window, so the window has to be active before the
    // page can take it.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([this] { return QApplication::activeWindow() == window.get(); }));
    LicenseAgreementPage* page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([page] { return page->checkIcon()->hasFocus(); }))
        << "the box to tick has the keyboard, not "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing") << " "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
    // Enter while unticked accepts nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_FALSE(finished());
    // The focus widget is asked for again before each key, because focus may move in between.
    // Space ticks the box, and Return then accepts.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return finished(); }));
    EXPECT_TRUE(answer());
    EXPECT_TRUE(storedAgreed());
}

// Leaves the page by two ways and answers "No" to the question, which must bring back the same
// page with its tick and button style as they were.
TEST_F(LicenseAgreementPageTest, CancelAndCloseAskAndNoKeepsTheAgreementAsItWas)
{
    const struct {
        const char* name;
        const char* control; // the button's object name or text
        bool ticked;
    } rows[] = {{"cancel unticked", "Cancel", false}, {"close ticked", "dialogClose", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(confPath); // the row before ended by accepting
        LicenseAgreementPage* page = open();
        ASSERT_NE(page, nullptr);
        if (row.ticked) {
            click(page->checkIcon());
        }
        DialogRoute* route = DialogRoute::of(page);
        // The control is looked up by its text first and then by object name: "Cancel" is found at
        // once, while "dialogClose" needs the second search.
        QPushButton* control = buttonOf(route, QLatin1String(row.control));
        if (!control) {
            control = route->findChild<QPushButton*>(QLatin1String(row.control));
        }
        ASSERT_NE(control, nullptr);
        click(control);
        // The agreement and the question on top of it make two open dialogs.
        DialogRoute* question = waitForRoutes(2);
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(titleOf(question), QStringLiteral("Confirmation"));
        EXPECT_EQ(textOf(question),
                  QStringLiteral("Are you sure you don't accept the License Agreement and exit the program?"));
        ASSERT_NE(buttonOf(question, QStringLiteral("Yes")), nullptr);
        click(buttonOf(question, QStringLiteral("No")));
        // Comparing the pointer shows that the dialog left over is the original one and not a page
        // opened anew.
        ASSERT_TRUE(waitUntil([route] {
            const QList<DialogRoute*> open = kit_test::openRoutes();
            return open.size() == 1 && open.first() == route;
        }));
        EXPECT_FALSE(finished());
        EXPECT_EQ(page->accepted(), row.ticked);
        EXPECT_EQ(page->acceptButton()->property("kitButton").toString(),
                  row.ticked ? QStringLiteral("default") : QStringLiteral("nonDefault"));
        EXPECT_EQ(exits, 0);
        EXPECT_FALSE(storedAgreed());
        page->onAccept();
        ASSERT_TRUE(waitUntil([this] { return finished(); }));
        answer();
        // The old dialog must be gone before the next round, which counts open dialogs to find its
        // own.
        ASSERT_TRUE(waitUntil([] { return kit_test::openRoutes().isEmpty(); }));
    }
}

TEST_F(LicenseAgreementPageTest, YesEndsTheProcessWithoutStoringConsent)
{
    LicenseAgreementPage* page = open();
    ASSERT_NE(page, nullptr);
    // The box is ticked here to show that a tick without accepting stores nothing.
    click(page->checkIcon());
    click(page->cancelButton());
    DialogRoute* question = waitForRoutes(2);
    ASSERT_NE(question, nullptr);
    click(buttonOf(question, QStringLiteral("Yes")));
    ASSERT_TRUE(waitUntil([this] { return finished(); }));
    // The replaced exit returns, so the task goes on to its end and its result, false, can be
    // read.
    EXPECT_FALSE(answer());
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(storedAgreed());
}

} // namespace
