// termweave-demo FILE: plays a recorded session into a terminal view.
// With --screenshot OUT.png it selects a few lines once the playback ends,
// saves the window to OUT.png and exits.
#include <termweave/frontend/terminal_view.h>
#include <termweave/frontend/xterm_helper.h>

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <iostream>
#include <memory>

using namespace termweave;

// Returns 2 for wrong arguments and 1 for an unreadable file or a failed save. Without a
// screenshot it runs until the window is closed.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    QString screenshot;
    if (const qsizetype i = args.indexOf("--screenshot"); i >= 0 && i + 1 < args.size()) {
        screenshot = args.at(i + 1);
        // Removes the option and its value together, so that only FILE is left for the count
        // below.
        args.remove(i, 2);
    }
    if (args.size() != 1) {
        std::cerr << "usage: termweave-demo [--screenshot OUT.png] FILE\n";
        return 2;
    }
    QFile file(args.first());
    if (!file.open(QIODevice::ReadOnly)) {
        std::cerr << "cannot read " << args.first().toStdString() << "\n";
        return 1;
    }
    const QByteArray data = file.readAll();

    TerminalViewController controller;
    controller.fontFamily = "DejaVu Sans Mono";
    TerminalOptions options;
    options.maxLines = 4096;
    Terminal terminal([](int) {}, options);
    TerminalView view(&controller, &terminal);
    view.setWindowTitle("termweave-demo");
    view.resize(900, 520);
    view.show();
    view.activateWindow();
    view.setFocus();

    // Played in small pieces, as a device would send it.
    qsizetype offset = 0;
    QTimer player;
    // Captures locals by reference, which holds because main() stays in app.exec() while the
    // timers run.
    QObject::connect(&player, &QTimer::timeout, [&] {
        // Reached on the tick after the last piece. Stopping the timer first makes this branch run
        // only once.
        if (offset >= data.size()) {
            player.stop();
            if (!screenshot.isEmpty()) {
                XtermHelper helper(terminal);
                const int top = terminal.getFirstVisibleLine();
                helper.selectText({10, top + 3}, {40, top + 5});
                // Leaves the event loop 200 ms to paint the selection before the window is saved.
                QTimer::singleShot(200, [&] {
                    const bool ok = view.grab().save(screenshot);
                    QApplication::exit(ok ? 0 : 1);
                });
            }
            return;
        }
        // Pieces may cut an escape sequence or a UTF-8 character in two. The last is shorter: 1000
        // bytes make ten of 97 and one of 30.
        const QByteArray piece = data.mid(offset, 97);
        offset += piece.size();
        terminal.write(std::string_view(piece.constData(), static_cast<size_t>(piece.size())));
    });
    QTimer::singleShot(100, [&] { player.start(5); });
    return app.exec();
}
