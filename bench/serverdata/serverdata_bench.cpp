// Lists 200 login templates and 100 jump boxes, two secrets each, from the
// fake server (each secret one key derivation in the real libvaultmere.so)
// while a 1 ms timer runs on the event loop. Reports the time of the listing
// and the longest gap between two timer ticks: the window must never freeze
// for more than 50 ms.
//
//   build/default/bin/serverdata_bench

#include "fake_server_bench.h"

#include "mgr/login_profile_mgr.h"
#include "mgr/network_setting_mgr.h"

#include <QJsonArray>

namespace {

void fill(testing_support::FakeServer& server)
{
    QJsonArray profiles;
    for (int i = 0; i < 200; ++i) {
        profiles.append(QJsonObject{{"id", QStringLiteral("P%1").arg(i)}, {"userId", "u"}, {"name", QStringLiteral("t%1").arg(i)},
                                    {"connectionTemplete", QJsonObject{{"UserPassword", QStringLiteral("up%1").arg(i)},
                                                                       {"EnablePassword", QStringLiteral("ep%1").arg(i)},
                                                                       {"TelnetPort", 23}, {"SSHPort", 22}}}});
    }
    QJsonArray boxes;
    for (int i = 0; i < 100; ++i) {
        boxes.append(QJsonObject{{"ID", QStringLiteral("J%1").arg(i)}, {"password", QStringLiteral("jp%1").arg(i)},
                                 {"enablePassword", QStringLiteral("je%1").arg(i)}});
    }
    server.set("tenants", QJsonArray{QJsonObject{{"ID", "T1"}, {"name", "t"},
                                                  {"domains", QJsonArray{QJsonObject{{"guid", "D1"}, {"name", "d"}}}}}});
    server.set("profiles", QJsonObject{{"D1", profiles}});
    server.set("jumpboxes", QJsonObject{{"D1", boxes}});
}

void BM_ListTemplatesAndJumpboxes(benchmark::State& state)
{
    qint64 longestStall = 0;
    for (auto _ : state) {
        bench_support::StallMeter stalls;
        LoginProfileMgr profiles(&app);
        testing_support::runSync(profiles.loadAllLoginProfiles(QStringLiteral("D1"), QStringLiteral("T1")), 120000);
        NetworkSettingMgr network;
        testing_support::runSync(network.loadUserNetworkSetting(QStringLiteral("D1"), QStringLiteral("T1")), 120000);
        longestStall = std::max(longestStall, stalls.stop());
        if (profiles.profiles.size() != 200 || network.jumpboxList.size() != 100
            || profiles.profiles.last()->connectionTemplete.EnablePassword != QStringLiteral("ep199")) {
            state.SkipWithError("listing incomplete");
        }
    }
    state.counters["longest_stall_ms"] = static_cast<double>(longestStall);
}
BENCHMARK(BM_ListTemplatesAndJumpboxes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::runAgainstFakeServer(argc, argv, [](testing_support::FakeServer& server) {
        fill(server);
        // Secrets go to the server sealed with its key.
        const QJsonObject key = server.command({{"cmd", "key"}});
        app.web->publicKeyModulus = key["modulus"].toString();
        app.web->publicKeyExponent = key["exponent"].toString();
    });
}
