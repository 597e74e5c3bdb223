#pragma once

// The credential managers and editors against the fake server, shown over a
// window of their own: layers found by their page, boxes answered by tests.

#include "mgr/tenant_domain_mgr.h"
#include "net/server_data_env.h"
#include "widget/kit_test_support.h"
#include "util/coro.h"
#include "widget/message_box.h"
#include "widget/tq/tq_text_field.h"
#include "widget/widget_look.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QProcess>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <optional>

namespace credential_test {

using namespace server_data_test;
using kit_test::buttonOf;
using kit_test::click;
using kit_test::openRoutes;
using kit_test::textOf;
using kit_test::titleOf;
using testing_support::waitUntil;

// Runs a task in the background and keeps its result.
template<typename T>
struct Background {
    std::optional<T> result;
    bool done = false;
    QCoro::Task<> runner;

    explicit Background(QCoro::Task<T> task) : runner(run(std::move(task), this)) {}
    ~Background() { kit_test::endBeforeGoing(done); }

private:
    static QCoro::Task<> run(QCoro::Task<T> task, Background* self)
    {
        T value = co_await std::move(task);
        self->result = std::move(value);
        self->done = true;
    }
};

// A widget of type W in an open layer (the newest), other than `other`; null when none comes.
template<typename W>
W* shownPage(W* other = nullptr, int timeoutMs = 5000)
{
    W* found = nullptr;
    waitUntil([&] {
        found = nullptr;
        for (DialogRoute* route : openRoutes()) {
            if (W* page = route->findChild<W*>(); page && page != other) {
                found = page;
            }
        }
        return found != nullptr;
    }, timeoutMs);
    return found;
}

// The open message box with that title, or null.
inline DialogRoute* boxTitled(const QString& title, int timeoutMs = 5000)
{
    DialogRoute* found = nullptr;
    waitUntil([&] {
        found = nullptr;
        for (DialogRoute* route : openRoutes()) {
            if (titleOf(route) == title) {
                found = route;
            }
        }
        return found != nullptr;
    }, timeoutMs);
    return found;
}

// How many layers are visible, closing ones included: a layer that fades
// out still holds back the input of the layers beneath it.
inline int visibleRoutes()
{
    int count = 0;
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* route = qobject_cast<DialogRoute*>(w); route && route->isVisible()) {
            ++count;
        }
    }
    return count;
}

// Answers the box with its button and waits until it is gone.
inline bool answer(DialogRoute* box, const QString& button = QStringLiteral("OK"))
{
    if (!box || !buttonOf(box, button)) {
        return false;
    }
    QPointer<DialogRoute> guard(box);
    click(buttonOf(box, button));
    // A closing layer still holds back the input of the layers beneath it.
    return waitUntil([&] { return !guard || !guard->isVisible(); });
}

// Types into a kit text field as a user would.
inline void typeInto(QWidget* field, const QString& text)
{
    auto* edit = field->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

// Closes every layer a test left open, then the boxes' context and the window.
inline void closeLayers(std::unique_ptr<QWidget>& window)
{
    EXPECT_TRUE(kit_test::closeOpenLayers());
    MessageBox::homeContext = nullptr;
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class CredentialTest : public ServerDataTest {
protected:
    void SetUp() override
    {
        ServerDataTest::SetUp();
        QJsonArray tenants = twoTenants();
        tenants.append(QJsonObject{{"ID", "T3"}, {"name", "Empty Tenant"}, {"domains", QJsonArray{}}});
        server->set("tenants", tenants);
        testing_support::runSync(app.domainMgr->loadTenants(app.web));
        app.domainMgr->lastUseDomainId.reset();
        window = kit_test::shownWindow();
        MessageBox::homeContext = window.get();
    }
    void TearDown() override { closeLayers(window); }

    std::unique_ptr<QWidget> window;
};

} // namespace credential_test

namespace credential_test {

// Pictures for a person to look at, only when PALLASTRO_SHOTS_DIR names a
// folder (under a real display server, e.g. xvfb-run with QT_QPA_PLATFORM=xcb):
// the whole screen by imagemagick's import, else the window's own picture.
// Whether pictures are wanted; then the window gets the application's look,
// title and a fixed place on the screen.
inline bool prepareShots(QWidget* window)
{
    if (qEnvironmentVariable("PALLASTRO_SHOTS_DIR").isEmpty()) {
        return false;
    }
    Themes::applyLightTheme();
    window->setWindowTitle(QStringLiteral("Tessaro Pallastro"));
    window->setGeometry(0, 0, 1000, 700);
    return true;
}

inline bool shoot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("PALLASTRO_SHOTS_DIR");
    QTest::qWait(600); // past the fades
    const QString path = dir + QLatin1Char('/') + name;
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        QProcess import;
        import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
        while (import.state() != QProcess::NotRunning && !import.waitForFinished(50)) {
            QCoreApplication::processEvents();
        }
        if (import.exitStatus() == QProcess::NormalExit && import.exitCode() == 0) {
            return true;
        }
    }
    return window->grab().save(path);
}

} // namespace credential_test
