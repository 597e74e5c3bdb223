// Pictures of the incident bar in the toolbar at three window widths, its
// open incident menu and the create dialog, for a person to look at: taken
// only when PALLASTRO_SHOTS_DIR names a folder (run under a real display
// server, e.g. xvfb-run with QT_QPA_PLATFORM=xcb); skipped otherwise.

#include "view/incident_env.h"

#include "view/create_incident_dlg.h"
#include "view/home_toolbar.h"
#include "view/incident_bar.h"
#include "widget/tq/tq_text_field.h"
#include "widget/widget_look.h"

#include <QMenu>
#include <QVBoxLayout>

using namespace incident_test;

namespace {

// Puts picture taking on top of the incident fixture, so setSummary and loadIncident remain usable
// here.
class IncidentShots : public kit_test::ShotsOf<IncidentViewTest, 700> {
protected:
    void TearDown() override
    {
        // The selector outlives the test, so the session chosen below must not stay selected for
        // the next one.
        app.connectionMgr->selector->selectedIndex = 0;
        kit_test::ShotsOf<IncidentViewTest, 700>::TearDown();
    }
};

TEST_F(IncidentShots, BarAtThreeWidthsMenuAndCreateDialog)
{
    server->set("incidents", QJsonArray{incidentJson("inc-1", "Core outage", "BGP sessions flapping on the core")});
    server->set("runbooks", QJsonObject{{"m1", QJsonArray{runbookJson("rb-1", "Triage")}}});
    setSummary("inc-1", summaryJson({mapJson("m1", "Core map"), mapJson("m2", "Edge map")},
                                    {deviceJson("DEV", "R1"), deviceJson("DEV9", "core-switch-amsterdam-01b", 7)},
                                    12, 3, 4));
    server->set("devicesWithIntfs", QJsonObject{{"DEV", interfacesJson("DEV", "R1", {"Gi0/1", "Gi0/2"})},
                                                {"DEV2", interfacesJson("DEV2", "R2", {"Eth1"})}});
    server->set("incidentTree", QJsonArray{QJsonObject{{"folderType", 0}, {"id", "root"}, {"name", "Incidents"}}});
    // The summary has to be in the server before this call, since loading the incident also
    // reloads it.
    const auto incident = loadIncident(incidentJson("inc-1", "Core outage", "BGP sessions flapping on the core"));
    app.incidentMgr->setCurSelRunbook("inc-1", "rb-1", "Triage");
    Connection* session = testing_support::DataConnections::add(deviceData());
    session->incident = incident;
    // The second session takes the id under which the interface records above list R2, so the two
    // can be matched.
    testing_support::DataConnections::add(deviceData(QStringLiteral("R2")))->connectionData.stDeviceSetting.devId =
        QStringLiteral("DEV2");

    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto* toolbar = new HomeToolbar;
    column->addWidget(toolbar);
    column->addStretch(1);
    app.connectionMgr->selector->select(app.connectionMgr->connections().indexOf(session));
    QTest::qWait(300);
    auto* bar = toolbar->findChild<IncidentBar*>();
    ASSERT_NE(bar, nullptr);
    // Room the toolbar needs outside the bar. It is measured after the layout has settled, since
    // both widths depend on it.
    const int buttons = toolbar->width() - bar->width();
    const int w1 = bar->incidentGroup()->sizeHint().width();
    const int w2 = bar->messagesGroup()->sizeHint().width();
    const int w3 = bar->shareGroup()->sizeHint().width();
    // The widths come from the size hints, so they follow the fonts in use. With 500 for the
    // buttons and groups of 200, 150 and 100, they are 1280, 820 and 620: the middle one leaves no
    // room for the messages group, the narrow one none for the incident group either.
    const struct {
        const char* name;
        int width;
    } widths[] = {
        {"incident_bar_wide", std::max(1280, buttons + w1 + w2 + w3 + 40)},
        {"incident_bar_middle", buttons + w1 + w3 + 20},
        {"incident_bar_narrow", buttons + w3 + 20},
    };
    for (const auto& row : widths) {
        window->resize(row.width, 700);
        QTest::qWait(300);
        shoot(QString::fromLatin1(row.name));
    }

    window->resize(1280, 700);
    QTest::qWait(300);
    kit_test::click(bar->incidentButton());
    ASSERT_TRUE(waitUntil([&] { return bar->openMenu() && bar->openMenu()->isVisible(); }));
    shoot(QStringLiteral("incident_menu_open"));
    bar->openMenu()->close();
    // The menu has to be gone before the dialog opens, or it could still lie over the next
    // picture.
    ASSERT_TRUE(waitUntil([&] { return !bar->openMenu(); }));

    // The task stays open as long as the dialog does; the Cancel click at the end is what lets it
    // finish.
    Running<std::optional<QString>> create(CreateIncidentDlg::show(window.get(), session->connectionData));
    auto* page = waitForPage<CreateIncidentDlg>(QStringLiteral("CreateIncidentDlg"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->isSetUp(); }));
    SearchDeviceInfo second;
    second.id = QStringLiteral("DEV2");
    second.name = QStringLiteral("R2");
    // Adding a device is asynchronous, so it is run to its end before the picture is taken.
    RunningVoid adding(page->addDevice(second));
    ASSERT_TRUE(adding.finish());
    page->subjectField()->setText(QStringLiteral("Core outage in Amsterdam"));
    page->descriptionField()->setText(QStringLiteral("BGP sessions flap every few minutes."));
    shoot(QStringLiteral("create_incident_dialog"));
    kit_test::click(kit_test::buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(create.finish());
}

} // namespace
