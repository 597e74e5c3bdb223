// Run with: build/default/bin/publish_bench
// Targets: gzip (level 6) + base64 of a 16 MiB output in at most 120 ms of
// CPU (BM_ZlibReference: one plain zlib call over the same bytes, for
// comparison); a 200 MiB session log streamed in chunks (resident memory
// grows by far less than the file); the event loop never stalls more than
// 16 ms while both are made.

#include "util/gzip_base64.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <sys/resource.h>

#include <algorithm>
#include <random>

namespace {

// Router-like output: interface blocks with changing counters, as "show
// interfaces" prints them, so that it compresses like the real thing.
QString deviceText(qsizetype bytes)
{
    std::mt19937 random(7);
    QString text;
    text.reserve(bytes + 256);
    int port = 0;
    while (text.size() < bytes) {
        const QString name = QStringLiteral("GigabitEthernet0/%1").arg(port++ % 48);
        text += name + QStringLiteral(" is up, line protocol is up\r\n");
        text += QStringLiteral("  Hardware is iGbE, address is %1.%2.%3 (bia %1.%2.%3)\r\n")
                    .arg(random() % 0xffff, 4, 16, QLatin1Char('0'))
                    .arg(random() % 0xffff, 4, 16, QLatin1Char('0'))
                    .arg(random() % 0xffff, 4, 16, QLatin1Char('0'));
        text += QStringLiteral("  MTU 1500 bytes, BW 1000000 Kbit/sec, DLY 10 usec,\r\n");
        text += QStringLiteral("     reliability 255/255, txload %1/255, rxload %2/255\r\n")
                    .arg(random() % 255)
                    .arg(random() % 255);
        text += QStringLiteral("  5 minute input rate %1 bits/sec, %2 packets/sec\r\n")
                    .arg(random() % 100000000)
                    .arg(random() % 100000);
        text += QStringLiteral("     %1 packets input, %2 bytes, 0 no buffer\r\n")
                    .arg(random() % 1000000000)
                    .arg(random() % 1000000000);
        text += QStringLiteral("     %1 input errors, %2 CRC, 0 frame, 0 overrun, 0 ignored\r\n")
                    .arg(random() % 100)
                    .arg(random() % 100);
    }
    text.truncate(bytes);
    return text;
}

long maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A 200 MiB session log of device text.
bool writeSessionLog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray block = deviceText(4 * 1024 * 1024).toUtf8();
    for (int i = 0; i < 50; ++i) {
        if (file.write(block) != block.size()) {
            return false;
        }
    }
    return true;
}

void BM_PublishAttachment(benchmark::State& state)
{
    const QString text = deviceText(16 * 1024 * 1024);
    qint64 encoded = 0;
    for (auto _ : state) {
        const QString content = GzipBase64Encoder::encodeText(text);
        encoded = content.size();
        benchmark::DoNotOptimize(content.constData());
    }
    state.counters["base64_chars"] = static_cast<double>(encoded);
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_PublishAttachment)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

// The reference: one plain zlib call (gzip, the same level) over the same
// text as UTF-8, without the base64.
void BM_ZlibReference(benchmark::State& state)
{
    const QByteArray bytes = deviceText(16 * 1024 * 1024).toUtf8();
    uLong made = 0;
    for (auto _ : state) {
        z_stream stream{};
        deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))), Qt::Uninitialized);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
        stream.avail_in = static_cast<uInt>(bytes.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        made = stream.total_out;
        deflateEnd(&stream);
        benchmark::DoNotOptimize(out.constData());
    }
    state.counters["gzip_bytes"] = static_cast<double>(made);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ZlibReference)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

// A 200 MiB session log read in 1 MiB pieces: the peak resident size grows
// by the compressed text, not by the file.
void BM_PublishAttachmentSessionLog(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.log"));
    if (!writeSessionLog(path)) {
        state.SkipWithError("cannot write the log");
        return;
    }
    const long before = maxRssKb();
    qint64 encoded = 0;
    for (auto _ : state) {
        const std::optional<QString> content = GzipBase64Encoder::encodeFile(path);
        encoded = content ? content->size() : -1;
    }
    state.counters["base64_chars"] = static_cast<double>(encoded);
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(maxRssKb() - before) / 1024.0;
    state.SetBytesProcessed(state.iterations() * 200LL * 1024 * 1024);
}
BENCHMARK(BM_PublishAttachmentSessionLog)->Unit(benchmark::kMillisecond)->Iterations(1);

// Both attachments made off the event loop as a post makes them: the
// longest gap between two turns of a 1 ms timer is the longest stall.
void BM_PublishAttachmentEventLoopStall(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.log"));
    if (!writeSessionLog(path)) {
        state.SkipWithError("cannot write the log");
        return;
    }
    const QString text = deviceText(16 * 1024 * 1024);
    qint64 longest = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start();
        QFuture<QString> output = QtConcurrent::run([text] { return GzipBase64Encoder::encodeText(text); });
        QFuture<std::optional<QString>> log =
            QtConcurrent::run([path] { return GzipBase64Encoder::encodeFile(path); });
        while (!output.isFinished() || !log.isFinished()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        tick.stop();
        benchmark::DoNotOptimize(output.result().size());
    }
    state.counters["longest_stall_ms"] = static_cast<double>(longest);
}
BENCHMARK(BM_PublishAttachmentEventLoopStall)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
