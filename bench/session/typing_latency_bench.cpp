// Run with: build/default/bin/typing_latency_bench [--benchmark_repetitions=5]
// (a fresh user data folder under /tmp is used and removed; our plink from
// the assets folder beside the program).
//
// A key typed into a session and its echo painted: the real window with one
// Telnet session (every add-on, execution log on) through our plink to an
// echo peer on loopback. Each sample stamps the key press, the peer's
// receipt of the byte and the end of the paint that shows its echo.
//
// BM_KeyToPaint: the session in the window. Its time is the median of key to
// paint (target: 1.5 ms); counters: key_to_paint_p95_ms (target: 3 ms),
// key_to_peer_ms and peer_to_paint_ms (medians).
// BM_PlinkAlone: the reference, measured in the same run: the same plink
// and peer with nothing else, a key written to plink's input and its echo
// read back from plink's output (what any terminal running plink pays).

#include "bench_app.h"
#include "app_widget.h"
#include "mgr/connection_mgr.h"
#include "putty/putty_terminal.h"
#include "putty/putty_terminal_view.h"
#include "util/config.h"
#include "view/home_tab_page.h"
#include "view/login_page.h"
#include "widget/dialog_route.h"

#include <termweave/frontend/terminal_view.h>
#include <termweave/frontend/xterm_helper.h>
#include <termweave/terminal/terminal.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// At a 10 ms pause after a key, 200 samples spend about 2 s on pauses alone in one run of a
// benchmark.
constexpr int kSamples = 200;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Nearest-rank percentile on a sorted copy, so the caller's order is kept; fraction must lie in 0
// to 1. With 200 values, 0.5 picks index 100 (99.5 + 0.5), the upper of the two middle values, and
// 0.95 picks index 189 (189.55 cut down). No values give 0, which happens when plink fails before
// the first key.
double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

// A Telnet peer on loopback that greets, ignores negotiation and echoes
// every other byte at once, stamping when each one arrived.
class EchoPeer {
public:
    EchoPeer()
    {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0 here, so the kernel picks a free one at bind; getsockname below is how
        // it becomes known.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(_listen, 4);
        socklen_t len = sizeof addr;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        ::pipe(_stop);
        // Started last, because serve() uses the listening socket and the stop pipe from its first
        // poll on.
        _thread = std::thread([this] { serve(); });
    }
    ~EchoPeer()
    {
        // serve() blocks in poll without a timeout, so a byte in the stop pipe is what wakes and
        // ends it. The join has to come before the closes, as the thread uses these descriptors
        // until it returns.
        const char stop = 1;
        (void)!::write(_stop[1], &stop, 1);
        _thread.join();
        ::close(_listen);
        ::close(_stop[0]);
        ::close(_stop[1]);
    }
    // When the last echoed byte arrived.
    Clock::time_point lastReceipt() const { return Clock::time_point(Clock::duration(_receipt.load())); }

    // In host byte order, ready to be handed to the session settings or to plink's command line.
    int port = -1;

private:
    void serve()
    {
        std::vector<int> connections;
        std::vector<int> iacState; // bytes of a negotiation still to skip
        for (;;) {
            std::vector<pollfd> fds = {{_stop[0], POLLIN, 0}, {_listen, POLLIN, 0}};
            for (int c : connections) {
                fds.push_back({c, POLLIN, 0});
            }
            // An interrupted poll leaves no usable revents, so the set is built again and polled
            // anew.
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                continue;
            }
            if (fds[0].revents) {
                break;
            }
            if (fds[1].revents) {
                const int c = ::accept(_listen, nullptr, nullptr);
                if (c >= 0) {
                    // Without this, Nagle's algorithm could hold back a one-byte echo while
                    // earlier data is unacknowledged, and that delay would show up in the samples.
                    int one = 1;
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    ::send(c, "echo ready\r\n> ", 14, MSG_NOSIGNAL);
                    connections.push_back(c);
                    iacState.push_back(0);
                }
            }
            for (size_t i = 0; i < connections.size(); ++i) {
                if (!fds[i + 2].revents) {
                    continue;
                }
                unsigned char buf[4096];
                const ssize_t n = ::recv(connections[i], buf, sizeof buf, 0);
                // Taken before the bytes are parsed, so the peer's own work counts towards the way
                // back and not towards key to peer.
                const auto now = Clock::now();
                if (n <= 0) {
                    ::close(connections[i]);
                    connections[i] = -1;
                    continue;
                }
                std::string echo;
                for (ssize_t k = 0; k < n; ++k) {
                    const unsigned char b = buf[k];
                    // A reference into the per-connection state, so a negotiation cut in two by
                    // recv goes on correctly with the next piece. The values are 0 for plain data,
                    // 3 for the byte after IAC, 1 for the option byte, -1 inside a subnegotiation
                    // and -2 after an IAC within one. 255 251 1 runs 3, 1, 0; 255 250 24 1 255 240
                    // runs 3, -1, -1, -1, -2, 0.
                    int& skip = iacState[i];
                    if (skip == -1) { // inside a subnegotiation, until IAC SE
                        if (b == 255) {
                            skip = -2;
                        }
                        continue;
                    }
                    if (skip == -2) {
                        // Only SE (240) ends the subnegotiation; another byte after IAC, such as a
                        // doubled 255, is part of its data.
                        skip = b == 240 ? 0 : -1;
                        continue;
                    }
                    if (skip > 0) {
                        if (skip == 3) { // the command after IAC
                            // SB (250) opens a subnegotiation, WILL, WONT, DO and DONT (251 to
                            // 254) carry one option byte, and other commands end here.
                            skip = b == 250 ? -1 : (b >= 251 ? 1 : 0);
                        } else {
                            --skip;
                        }
                        continue;
                    }
                    if (b == 255) {
                        skip = 3;
                        continue;
                    }
                    // Telnet sends Enter as CR LF or CR NUL. The CR alone produces the line end
                    // and the LF or NUL after it is dropped, so one Enter moves the cursor down
                    // one line, not two.
                    if (b == '\r') {
                        echo += "\r\n";
                    } else if (b != 0 && b != '\n') {
                        echo.push_back(static_cast<char>(b));
                    }
                }
                // Input that was only negotiation leaves the stamp alone. The stamp is stored
                // before the send, so whoever has seen an echo reads the receipt time of that key
                // and not of the one before.
                if (!echo.empty()) {
                    _receipt.store(now.time_since_epoch().count());
                    ::send(connections[i], echo.data(), echo.size(), MSG_NOSIGNAL);
                }
            }
            connections.erase(std::remove(connections.begin(), connections.end(), -1), connections.end());
            iacState.resize(connections.size());
        }
        for (int c : connections) {
            ::close(c);
        }
    }

    // Descriptors of the listening socket and of the stop pipe (read end, write end); the
    // destructor closes them after the thread has ended.
    int _listen = -1;
    int _stop[2] = {-1, -1};
    // Written by the peer's thread and read by the benchmark's, hence atomic; it holds the clock's
    // raw tick count, which lastReceipt() turns back into a time point. One stamp serves all
    // connections, so only one key may be under way at a time.
    std::atomic<Clock::rep> _receipt{0};
    std::thread _thread;
};

EchoPeer& peer()
{
    // Made on first use and deliberately not deleted: both benchmarks and their repetitions
    // connect to the same port, and the thread runs until the process ends.
    static auto* made = new EchoPeer;
    return *made;
}

QString plinkPath()
{
    // Needs the application object, since Qt derives the folder from it.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/assets/bin/linux/plink");
}

// Stamps the end of each paint of the terminal's viewport that shows the
// awaited text at the end of the cursor's line.
class PaintStamp : public QObject {
public:
    PaintStamp(PuttyTerminal* terminal, QWidget* viewport) : _terminal(terminal), _viewport(viewport)
    {
        viewport->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // While nothing is awaited the paint takes its normal way and costs no extra line reading.
        if (watched != _viewport || event->type() != QEvent::Paint || awaited.isEmpty()) {
            return false;
        }
        // Paint first, then stamp: the time includes the paint itself.
        _viewport->removeEventFilter(this);
        // QWidget::event is protected but QObject::event is public and virtual, so the cast
        // reaches the widget's own handler.
        static_cast<QObject*>(_viewport)->event(event);
        _viewport->installEventFilter(this);
        // The last line with text is the one being typed.
        const termweave::XtermHelper reader(_terminal->terminal());
        QString last;
        // Searches upwards past blank lines. Trimming removes the padding of the row, so awaited
        // must itself have no space at either end.
        for (int line = _terminal->getLineCount() - 1; line >= 0 && last.isEmpty(); --line) {
            last = QString::fromStdString(reader.getLineText(line)).trimmed();
        }
        // Compares the whole line. A paint that comes before the echo does not match and leaves
        // awaited set, so a later paint gets its turn. Clearing it is the signal the benchmark
        // waits for.
        if (last == awaited) {
            painted = Clock::now();
            awaited.clear();
        }
        // The event has been delivered above; returning false would make Qt paint the viewport a
        // second time.
        return true;
    }
    // The full text expected on the typed line; empty means no stamp is wanted.
    QString awaited;
    // Belongs to the current key only once awaited has been cleared.
    Clock::time_point painted;

private:
    PuttyTerminal* _terminal;
    QWidget* _viewport;
};

// The window, its session and the paint stamp, built step by step. A step that fails ends the
// constructor with the later members unset, so check for an error before using them.
struct Window {
    std::unique_ptr<PallastroApp> root;
    Connection* session = nullptr;
    termweave::TerminalView* view = nullptr;
    std::unique_ptr<PaintStamp> stamp;
    QString error;
    // Tells a later repetition that the cursor's line already holds text from an earlier one.
    bool typedBefore = false;

    Window()
    {
        root = openBenchWindow(1200, 800, &error);
        if (!root) {
            return;
        }
        ConnectionData data;
        data.isLocal = true;
        data.name = QStringLiteral("echo");
        data.stDeviceSetting.hostname = data.name;
        data.stDeviceSetting.manageIp = QStringLiteral("127.0.0.1");
        data.stDeviceSetting.cliSetting.AccessMethod = 0;
        data.stDeviceSetting.cliSetting.TelnetPort = peer().port;
        session = runBenchTask(app.connectionMgr->openConnection(data), 30000);
        if (!session) {
            error = QStringLiteral("the session did not open");
            return;
        }
        PuttyTerminal* term = session->terminal;
        // An opened session may still be connecting, so typing has to wait for the connected
        // status.
        if (!benchWaitUntil([term] { return term->puttyClient().status() == PuttyClientStatus::emConnected; }, 30000)) {
            error = QStringLiteral("the session did not connect");
            return;
        }
        HomeTabPage* page = HomeTabPage::find(session->connectionData.uniqueId());
        if (!page || !page->terminalView()) {
            error = QStringLiteral("no terminal view");
            return;
        }
        view = page->terminalView()->terminalView();
        page->focusTerminal();
        stamp = std::make_unique<PaintStamp>(term, view->viewport());
    }
};


void BM_KeyToPaint(benchmark::State& state)
{
    Window& w = benchWindow<Window>();
    if (!benchWindowReady(state, w)) {
        return;
    }
    std::vector<double> keyToPaint, keyToPeer, peerToPaint;
    QString typed;
    // A repetition starts on a fresh line.
    bool firstLine = !w.typedBefore;
    // The peer answers CR with CR LF, which leaves an empty line without the "> " prompt, as that
    // is sent only once on connecting. This is why firstLine is false from here on. The condition
    // below is never true, so the wait is a plain pause for the echo to arrive.
    if (w.typedBefore) {
        w.session->terminal->puttyClient().send(QStringLiteral("\r"));
        benchWaitUntil([] { return false; }, 50, 5);
    }
    w.typedBefore = true;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            const char c = static_cast<char>('a' + i % 26);
            typed += QLatin1Char(c);
            // A line holds at most 60 typed letters; the 61st key (i = 60, an 'i') starts the next
            // one. The 200 samples thus fill lines of 60, 60, 60 and 20. A line that wrapped would
            // be read as two rows and not match the awaited text.
            if (typed.size() > 60) {
                typed = QString(QLatin1Char(c));
                firstLine = false;
                w.session->terminal->puttyClient().send(QStringLiteral("\r"));
                benchWaitUntil([] { return false; }, 20, 5);
            }
            // Set before the key goes out, so that the paint with its echo cannot slip by. The
            // whole line is awaited because the letters repeat: the 27th key is an 'a' again, and
            // only the longer text tells it from the first.
            w.stamp->awaited = (firstLine ? QStringLiteral("> ") : QString()) + typed;
            const auto pressed = Clock::now();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QLatin1Char(c)));
            // sendEvent runs the key handler before it returns, so that work is inside the
            // measured time.
            QCoreApplication::sendEvent(w.view, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QLatin1Char(c)));
            QCoreApplication::sendEvent(w.view, &release);
            if (!benchWaitUntil([&] { return w.stamp->awaited.isEmpty(); }, 5000, 5)) {
                state.SkipWithError("an echo was not painted");
                return;
            }
            // Read after the echo was painted and before the next key, so the stamp is this key's.
            const auto received = peer().lastReceipt();
            keyToPaint.push_back(ms(w.stamp->painted - pressed));
            keyToPeer.push_back(ms(received - pressed));
            peerToPaint.push_back(ms(w.stamp->painted - received));
            // A typist's pause between keys.
            benchWaitUntil([] { return false; }, 10, 5);
        }
        // Google Benchmark wants seconds. The single iteration covers all samples but reports the
        // median of one key, not their sum.
        state.SetIterationTime(percentile(keyToPaint, 0.5) / 1000);
    }
    state.counters["key_to_paint_p95_ms"] = percentile(keyToPaint, 0.95);
    state.counters["key_to_peer_ms"] = percentile(keyToPeer, 0.5);
    state.counters["peer_to_paint_ms"] = percentile(peerToPaint, 0.5);
}
BENCHMARK(BM_KeyToPaint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlinkAlone(benchmark::State& state)
{
    // in feeds plink's standard input and out carries its standard output; index 0 is the read
    // end. The parent closes the ends it does not use, and without closing out[1] it would not see
    // end of file when plink exits.
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    // Both strings are built before the fork: the peer's thread is running, so the child should
    // not allocate memory before exec.
    const std::string path = plinkPath().toStdString();
    const std::string port = std::to_string(peer().port);
    const pid_t child = ::fork();
    // If exec fails, _exit ends the child without running the parent's exit handlers; readUntil
    // then meets end of file and the benchmark reports an error.
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        ::execl(path.c_str(), "plink", "-telnet", "-load", "non-launchable-session", "127.0.0.1", "-P", port.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    std::string seen;
    // Gathers output in seen until it holds the text, which may arrive split over several reads.
    // It gives up after about 10 s, checked at least every 100 ms through the poll timeout, or at
    // once when the pipe ends.
    auto readUntil = [&](const std::string& text) {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (seen.find(text) == std::string::npos && Clock::now() < end) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[4096];
                const ssize_t n = ::read(out[0], buf, sizeof buf);
                if (n <= 0) {
                    return false;
                }
                seen.append(buf, static_cast<size_t>(n));
            }
        }
        return seen.find(text) != std::string::npos;
    };
    std::vector<double> keyToEcho, keyToPeer;
    // The end of the peer's greeting shows that the connection stands, so connecting is not part
    // of the first sample.
    bool ok = readUntil("> ");
    for (auto _ : state) {
        for (int i = 0; i < kSamples && ok; ++i) {
            const char c = static_cast<char>('a' + i % 26);
            // Old output would match at once: the greeting "echo ready" already holds the 'a' of
            // the first key.
            seen.clear();
            const auto pressed = Clock::now();
            ok = ::write(in[1], &c, 1) == 1 && readUntil(std::string(1, c));
            const auto echoed = Clock::now();
            keyToEcho.push_back(ms(echoed - pressed));
            keyToPeer.push_back(ms(peer().lastReceipt() - pressed));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        state.SetIterationTime(percentile(keyToEcho, 0.5) / 1000);
    }
    ::close(in[1]);
    ::close(out[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Reported only after the child was killed and reaped, so a failed run leaves no plink behind.
    if (!ok) {
        state.SkipWithError("plink did not echo");
        return;
    }
    state.counters["key_to_echo_p95_ms"] = percentile(keyToEcho, 0.95);
    state.counters["key_to_peer_ms"] = percentile(keyToPeer, 0.5);
}
BENCHMARK(BM_PlinkAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which chooses the Qt platform plug-in when it is
    // constructed.
    drawOffScreenWithoutDisplay();
    QApplication qt(argc, argv);
    QTemporaryDir data;
    startWindowBenchApp(data);
    return runBenchmarks(argc, argv);
}
