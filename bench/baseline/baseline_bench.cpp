// Fetches the content of a 16 MiB baseline from the fake server while a 1 ms
// timer runs on the event loop. Reports the time of the fetch and the longest
// gap between two timer ticks: the window must never freeze for more than
// 100 ms, however large the saved output.
//
//   build/default/bin/baseline_bench

#include "fake_server_bench.h"

#include "net/command_rsp.h"

namespace {

constexpr int baselineBytes = 16 * 1024 * 1024;

void BM_FetchLargeBaseline(benchmark::State& state)
{
    qint64 longestStall = 0;
    for (auto _ : state) {
        bench_support::StallMeter stalls;
        const BselineDataRsp rsp =
            testing_support::runSync(app.web->getBaselineData(QStringLiteral(R"({"id":1})")), 120000);
        longestStall = std::max(longestStall, stalls.stop());
        if (rsp.hasError() || rsp.data.size() != baselineBytes) {
            state.SkipWithError("baseline incomplete");
        }
    }
    state.counters["longest_stall_ms"] = static_cast<double>(longestStall);
}
BENCHMARK(BM_FetchLargeBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::runAgainstFakeServer(argc, argv, [](testing_support::FakeServer& server) {
        server.set("baselineDataSize", baselineBytes);
        app.web->initOption();
    });
}
