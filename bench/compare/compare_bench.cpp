// The character diff of changed rows and the compare controller's row layout.
//
//   build/default/bin/compare_bench [--benchmark_filter=...]
//
// BM_CharDiff/80 diffs 4,096 changed 80-character rows per iteration (target:
// at most 20 ms in total); BM_CharDiff/2000 diffs 100 rows of 2,000
// characters (target: at most 5 ms per row, see the "per_row" counter).
// The same pairs are timed once in Debian's python3-diff-match-patch with the
// same settings (counter "python_ms", for the whole set; expect ours to be at
// least 20 times faster).
// BM_CompareControllerRebuild lays out 4,096 rows of 120 columns per side with
// 1 % of them changed (target: at most 30 ms), and BM_CompareControllerToggle
// hides and shows unchanged rows (target: at most 30 ms per toggle).
// BM_SetHugeTexts sets two texts of 15 MB (200,000 lines) each, of which the
// row limit keeps 4,096: the window waits that long (target: at most 16 ms).

#include "bench_main.h"
#include "app.h"
#include "compare/compare_controller.h"
#include "util/char_diff.h"
#include "util/config.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <random>

namespace {

using Pairs = std::vector<std::pair<std::u32string, std::u32string>>;

const std::u32string alphabet = U"abcdefghijklmnopqrstuvwxyz0123456789 ./:-GigabitEthernet";

std::u32string randomText(std::mt19937& random, size_t length)
{
    std::u32string text(length, U' ');
    for (char32_t& c : text) {
        c = alphabet[random() % alphabet.size()];
    }
    return text;
}

// A row and a copy with a few small edits, as two outputs of one command differ.
std::u32string edited(std::mt19937& random, std::u32string text, int edits)
{
    for (int i = 0; i < edits; ++i) {
        const size_t at = random() % (text.size() + 1);
        const std::u32string piece = randomText(random, 1 + random() % 4);
        switch (random() % 3) {
        case 0:
            text.insert(at, piece);
            break;
        case 1:
            text.erase(at, piece.size());
            break;
        default:
            text.replace(at, piece.size(), piece);
        }
    }
    return text;
}

const Pairs& pairs(int length)
{
    static std::map<int, Pairs> made;
    Pairs& set = made[length];
    if (set.empty()) {
        std::mt19937 random(static_cast<unsigned>(length));
        const int count = length <= 80 ? 4096 : 100;
        for (int i = 0; i < count; ++i) {
            std::u32string a = randomText(random, static_cast<size_t>(length));
            std::u32string b = edited(random, a, 1 + static_cast<int>(random() % (length <= 80 ? 3 : 12)));
            set.emplace_back(std::move(a), std::move(b));
        }
    }
    return set;
}

QString toQt(const std::u32string& text)
{
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

// Milliseconds the reference takes for the whole set; negative when it cannot run.
double pythonMilliseconds(const Pairs& set)
{
    QJsonArray rows;
    for (const auto& [a, b] : set) {
        rows.append(QJsonArray{toQt(a), toQt(b)});
    }
    const char* script = R"(
import json, sys, time
from diff_match_patch import diff_match_patch
rows = json.load(sys.stdin)
dmp = diff_match_patch()
dmp.Diff_Timeout = 1.0
start = time.perf_counter()
for a, b in rows:
    d = dmp.diff_main(a, b, True)
    dmp.diff_cleanupMerge(d)
print((time.perf_counter() - start) * 1000.0)
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script)});
    if (!python.waitForStarted()) {
        return -1;
    }
    python.write(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    python.closeWriteChannel();
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        return -1;
    }
    return python.readAllStandardOutput().trimmed().toDouble();
}

void BM_CharDiff(benchmark::State& state)
{
    const Pairs& set = pairs(static_cast<int>(state.range(0)));
    size_t ops = 0;
    for (auto _ : state) {
        for (const auto& [a, b] : set) {
            const CharDiff::Ops diff = CharDiff::diff(a, b, true);
            ops += diff.size();
        }
    }
    benchmark::DoNotOptimize(ops);
    state.counters["rows"] = static_cast<double>(set.size());
    // Seconds per row.
    state.counters["per_row"] = benchmark::Counter(static_cast<double>(set.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The reference runs once per set, not once per measuring round.
    static std::map<int64_t, double> python;
    if (!python.count(state.range(0))) {
        python[state.range(0)] = pythonMilliseconds(set);
    }
    state.counters["python_ms"] = python[state.range(0)];
}
BENCHMARK(BM_CharDiff)->Arg(80)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// 4,096 rows of 120 columns per side, one in a hundred changed.
DiffResult bigResult()
{
    std::mt19937 random(6);
    DiffResult result;
    for (int i = 0; i < 4096; ++i) {
        const std::u32string left = randomText(random, 120);
        DiffLine line;
        line.leftText = toQt(left);
        if (i % 100 == 50) {
            const std::u32string right = edited(random, left, 3).substr(0, 120);
            line.type = DiffType::changed;
            line.rightText = toQt(right);
            line.diffs = CharDiff::diff(line.leftText, line.rightText);
        } else {
            line.rightText = line.leftText;
        }
        result.lines.push_back(std::move(line));
    }
    return result;
}

void BM_CompareControllerRebuild(benchmark::State& state)
{
    CompareController controller;
    const DiffResult result = bigResult();
    for (auto _ : state) {
        state.PauseTiming();
        DiffResult copy = result;
        state.ResumeTiming();
        controller.rebuildDiffView(std::move(copy));
    }
    state.counters["rows"] = static_cast<double>(controller.rows.size());
}
BENCHMARK(BM_CompareControllerRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompareControllerToggle(benchmark::State& state)
{
    CompareController controller;
    controller.rebuildDiffView(bigResult());
    bool show = false;
    for (auto _ : state) {
        controller.setShowNoChanged(show);
        show = !show;
    }
}
BENCHMARK(BM_CompareControllerToggle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SetHugeTexts(benchmark::State& state)
{
    QString text;
    for (int i = 0; i < 200000; ++i) {
        text += QStringLiteral("GigabitEthernet0/%1 is up, line protocol is up, input packets %2, output %3\r\n")
                    .arg(i)
                    .arg(i * 7)
                    .arg(i * 13);
    }
    CompareController controller;
    for (auto _ : state) {
        controller.setCompareText(text, text);
    }
    state.counters["mb_per_side"] = static_cast<double>(text.size()) / 1e6;
    state.counters["rows"] = static_cast<double>(controller.rows.size());
}
BENCHMARK(BM_SetHugeTexts)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    app.create();
    // The row limit and the tab width come from the configuration: empty
    // files give the defaults.
    QTemporaryDir conf;
    const QString fix = conf.filePath(QStringLiteral("fix.ini"));
    const QString user = conf.filePath(QStringLiteral("user.ini"));
    for (const QString& path : {fix, user}) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
    }
    app.config->init(fix, user);
    return runBenchmarks(argc, argv);
}
