// Incident records: JSON round trip, member checks and the folder tree.

#include "model/incident_info.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

TEST(IncidentInfoTest, SavedJsonReadsBackWithoutStatusMembersOrSummary)
{
    IncidentInfo original;
    original.incidentId = "inc-1";
    original.alias = "INC1";
    original.name = "Core outage";
    original.description = "links down";
    original.tenantId = "T1";
    original.domainId = "D1";
    // From here on the values differ from a new record's defaults, so the defaults found after
    // reading back show that these members never reached the JSON.
    original.status = 3;
    original.members = {IncidentUserInfo(), IncidentUserInfo()};
    original.summary.messageCount = 4;
    original.summary.maps = {IncidentMapInfo{"m1", "http://x/?a=1", "Map", {}}};
    QJsonObject json;
    ASSERT_TRUE(original.saveToJson(json));
    // QJsonObject returns its keys sorted, so the expected list must be alphabetical. Comparing
    // the whole list also makes the test fail when a newly saved member is not added here.
    EXPECT_EQ(json.keys(), (QStringList{"alias", "description", "domainId", "id", "name", "tenantId"}));

    IncidentInfo read;
    ASSERT_TRUE(read.loadFromJson(json));
    EXPECT_EQ(read.incidentId, "inc-1");
    EXPECT_EQ(read.alias, "INC1");
    EXPECT_EQ(read.name, "Core outage");
    EXPECT_EQ(read.description, "links down");
    EXPECT_EQ(read.tenantId, "T1");
    EXPECT_EQ(read.domainId, "D1");
    EXPECT_EQ(read.status, 0);
    EXPECT_TRUE(read.members.isEmpty());
    EXPECT_EQ(read.summary.messageCount, 0);
    EXPECT_TRUE(read.summary.maps.isEmpty());
    EXPECT_TRUE(read.summary.devices.isEmpty());
    // The summary itself is not saved, yet its domain must be "D1" after the load: loading an
    // incident also hands the incident's own domainId to the summary.
    EXPECT_EQ(read.summary.domainId, "D1");
}

// A members value that is not a list is ignored and the load still succeeds with no members, but
// one bad entry inside a list makes the whole load throw. The type may be left out, as in the
// second good member, though a type that is present must be a number.
TEST(IncidentInfoTest, MembersOfTheWrongTypeFailTheParse)
{
    const struct {
        const char* name;
        QJsonValue members;
        bool parses;
        int count;
    } rows[] = {
        {"two good members", QJsonArray{QJsonObject{{"id", "u1"}, {"name", "Ann"}, {"type", 1}},
                                        QJsonObject{{"id", "u2"}, {"name", "Bo"}}},
         true, 2},
        {"not a list: ignored", QJsonValue("u1"), true, 0},
        {"an entry that is not an object", QJsonArray{5}, false, 0},
        {"id of another type", QJsonArray{QJsonObject{{"id", 7}, {"name", "Ann"}}}, false, 0},
        {"missing name", QJsonArray{QJsonObject{{"id", "u1"}}}, false, 0},
        {"type of another type", QJsonArray{QJsonObject{{"id", "u1"}, {"name", "Ann"}, {"type", "admin"}}}, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        IncidentInfo info;
        const QJsonObject json{{"id", "inc-1"}, {"members", row.members}};
        if (row.parses) {
            EXPECT_TRUE(info.loadFromJson(json));
            EXPECT_EQ(info.members.size(), row.count);
        } else {
            // The kind of exception is left open, and nothing is checked about the record
            // afterwards, so its content after a failed load is not something to rely on.
            EXPECT_ANY_THROW(info.loadFromJson(json));
        }
    }
}

TEST(IncidentTreeInfoTest, GetTreeNodeIsPreOrderAndFullPathJoinsNames)
{
    // A(root) -> B -> D ; A -> C ; B and C both carry the type 2 the search looks for.
    const QJsonObject json{
        {"folderType", 0}, {"id", "a"}, {"name", "A"},
        {"children", QJsonArray{QJsonObject{{"folderType", 1}, {"id", "b"}, {"name", "B"},
                                            {"children", QJsonArray{QJsonObject{{"folderType", 2}, {"id", "d"},
                                                                                {"name", "D"}}}}},
                                QJsonObject{{"folderType", 2}, {"id", "c"}, {"name", "C"}}}}};
    IncidentTreeInfo root;
    ASSERT_TRUE(root.loadFromJson(json));

    QStringList visited;
    // A predicate that refuses each folder forces a walk of the whole tree, which records the
    // visiting order and shows that a search without a hit returns null.
    EXPECT_EQ(root.getTreeNode([&visited](const IncidentTreeInfo& f) {
        visited.append(f.id);
        return false;
    }),
              nullptr);
    EXPECT_EQ(visited, (QStringList{"a", "b", "d", "c"}));

    // The walk goes a (type 0), b (type 1), d (type 2) and stops there, so c is not reached
    // although it lies nearer the root.
    IncidentTreeInfo* firstOfType = root.getTreeNode([](const IncidentTreeInfo& f) { return f.folderType == 2; });
    ASSERT_TRUE(firstOfType);
    EXPECT_EQ(firstOfType->id, "d") << "the deeper folder comes first in pre-order";
    EXPECT_EQ(firstOfType->getFullPath(), "A/B/D");
    // The search starts with the folder it is called on, so a predicate that accepts at once
    // returns the root itself.
    EXPECT_EQ(root.getTreeNode([](const IncidentTreeInfo&) { return true; }), &root);
    EXPECT_EQ(root.children.at(0)->getFullPath(), "A/B");
    EXPECT_EQ(root.getFullPath(), "A");
    // A folder that was never loaded has neither name nor parent; its path is empty.
    IncidentTreeInfo unloaded;
    EXPECT_EQ(unloaded.getFullPath(), "");
}

} // namespace
