// Lists 200 login templates and 100 jump boxes, two secrets each, from the
// fake server (each secret one key derivation in the real libvaultmere.so)
// while a 1 ms timer runs on the event loop. Reports the time of the listing
// and the longest gap between two timer ticks: the window must never freeze
// for more than 50 ms.
//
//   build/default/bin/serverdata_bench

#include "app.h"
#include "mgr/login_profile_mgr.h"
#include "mgr/network_setting_mgr.h"
#include "net/web_client.h"
#include "support/fake_server.h"
#include "support/test_support.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

testing_support::FakeServer* server = nullptr;

void fill()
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
    server->set("tenants", QJsonArray{QJsonObject{{"ID", "T1"}, {"name", "t"},
                                                  {"domains", QJsonArray{QJsonObject{{"guid", "D1"}, {"name", "d"}}}}}});
    server->set("profiles", QJsonObject{{"D1", profiles}});
    server->set("jumpboxes", QJsonObject{{"D1", boxes}});
}

void BM_ListTemplatesAndJumpboxes(benchmark::State& state)
{
    qint64 longestStall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        tick.start(1);
        LoginProfileMgr profiles(&app);
        testing_support::runSync(profiles.loadAllLoginProfiles(QStringLiteral("D1"), QStringLiteral("T1")), 120000);
        NetworkSettingMgr network;
        testing_support::runSync(network.loadUserNetworkSetting(QStringLiteral("D1"), QStringLiteral("T1")), 120000);
        tick.stop();
        longest = std::max(longest, clock.elapsed() - last);
        longestStall = std::max(longestStall, longest);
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
    QTemporaryDir dataDir;
    qputenv("PALLASTRO_DATA_DIR", dataDir.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    app.create();
    testing_support::runSync(app.fileSys->init());
    app.config->init();
    app.log->init(app.fileSys->getUserDataDir());
    app.log->setConsole([](const QByteArray&) {});
    server = new testing_support::FakeServer();
    const QString error = server->start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "fake server: %s\n", qPrintable(error));
        return 1;
    }
    fill();
    app.web->setApiServerUrl(server->httpBase() + QStringLiteral("/api/"));
    app.web->accessToken = server->command({{"cmd", "token"}, {"userId", "u"}, {"userName", "u"}})["token"].toString();
    const QJsonObject key = server->command({{"cmd", "key"}});
    app.web->publicKeyModulus = key["modulus"].toString();
    app.web->publicKeyExponent = key["exponent"].toString();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    delete server;
    return 0;
}
