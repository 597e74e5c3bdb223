/*
 * Builds the JSON records that the fake server answers with, and prepares a fixture for tests of
 * incident views. A test first puts its records into the server, directly or through setSummary,
 * and then calls loadIncident, which parses one incident and runs the manager's reload to its end.
 * SetUp resets the selection and last-used ids because the managers belong to the shared app
 * object, where values from an earlier test would still be found.
 */
#pragma once

// Incident views against the fake server: the server's incident records as
// JSON, and a suite whose boxes come up over its own window.

#include "view/server_view_env.h"

#include "mgr/connection_db.h"
#include "mgr/connection_mgr.h"
#include "mgr/incident_mgr.h"
#include "widget/message_box.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace incident_test {

using namespace view_test;

// The alias is the id in upper case, so "inc-1" gives "INC-1" and a view that mixes up the two
// shows it.
inline QJsonObject incidentJson(const QString& id, const QString& name, const QString& description = {},
                                int status = 0)
{
    return {{"id", id}, {"name", name}, {"alias", id.toUpper()}, {"description", description}, {"status", status}};
}

inline QJsonObject deviceJson(const QString& id, const QString& name, int subType = 5)
{
    return {{"deviceId", id}, {"deviceName", name}, {"mgmtIP", "10.0.0.1"}, {"subtype", subType},
            {"description", ""}};
}

inline QJsonObject mapJson(const QString& id, const QString& name)
{
    return {{"id", id}, {"url", "https://kelvane.example/map.html?id=" + id}, {"type", 1}, {"name", name}};
}

inline QJsonObject runbookJson(const QString& id, const QString& name)
{
    return {{"_id", id}, {"name", name}, {"createInfo", QJsonObject{{"dateTime", "2024-05-01T10:00:00Z"}}}};
}

inline QJsonObject summaryJson(const QJsonArray& maps, const QJsonArray& devices, int messages = 0, int unread = 0,
                               int users = 0)
{
    return {{"findingCount", 0}, {"messageCount", messages}, {"unreadCount", unread}, {"userCount", users},
            {"maps", maps}, {"devices", devices}};
}

// Child ids join device and interface: "DEV" with "Gi0/1" gives "DEV/Gi0/1".
inline QJsonObject interfacesJson(const QString& deviceId, const QString& name, const QStringList& interfaces)
{
    QJsonArray children;
    for (const QString& intf : interfaces) {
        children.append(QJsonObject{{"ID", deviceId + "/" + intf}, {"name", intf}, {"ip", ""}});
    }
    return {{"ID", deviceId}, {"name", name}, {"children", children}};
}

// The address a page opened through the browser's sign-on leads to.
inline QString redirectOf(const QUrl& opened)
{
    // Gives an empty string when the address has no redirect_url item.
    return QUrlQuery(opened).queryItemValue(QStringLiteral("redirect_url"), QUrl::FullyDecoded);
}

class IncidentViewTest : public ServerViewTest {
protected:
    void SetUp() override
    {
        ServerViewTest::SetUp();
        // The session store of this test program's data folder: the recent
        // incidents live there.
        testing_support::runSync(app.connectionDb->initSqlite(), 10000);
        MessageBox::homeContext = window.get();
        answerHomeBoxes = true;
        app.incidentMgr->curSelectedInfos.clear();
        app.incidentMgr->lastUsedDomainId.clear();
        app.incidentMgr->lastUsedIncidentId.clear();
        app.connectionMgr->selector->selectedIndex = 0;
        summaries = {};
    }
    void TearDown() override
    {
        // The pointer is static, so it must be cleared before the window it refers to goes away
        // with the fixture.
        MessageBox::homeContext = nullptr;
        ServerViewTest::TearDown();
    }
    void setSummary(const QString& incidentId, const QJsonObject& summary)
    {
        // The whole map is sent again, so summaries set earlier stay; a repeated id replaces its
        // entry.
        summaries.insert(incidentId, summary);
        server->set("summaries", summaries);
    }
    // A session of the device whose incident is loaded as the server has it.
    std::shared_ptr<IncidentInfo> loadIncident(const QJsonObject& json)
    {
        auto incident = std::make_shared<IncidentInfo>();
        incident->loadFromJson(json);
        incident->tenantId = QStringLiteral("T1");
        incident->domainId = QStringLiteral("D1");
        Running<std::optional<IncidentSummary>> reload(app.incidentMgr->refrenceIncident(incident));
        // A failed reload is recorded without stopping, so the caller still gets the incident.
        EXPECT_TRUE(reload.finish());
        return incident;
    }
    QJsonObject summaries;
};

} // namespace incident_test
