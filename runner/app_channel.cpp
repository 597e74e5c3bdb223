/*
 * Answers method calls by name through one shared instance, which acts on the window given to
 * setWindow. Both requests also print their result to standard output and flush it, so a reader on
 * a pipe gets the lines at once.
 */
#include "app_channel.h"

#include <QFontDatabase>

#include <cstdio>

AppChannel& AppChannel::instance()
{
    static AppChannel channel;
    return channel;
}

pallastro::MethodReply AppChannel::handleMethodCall(const QString& method, const QVariant& arguments)
{
    Q_UNUSED(arguments);
    pallastro::MethodReply reply;
    if (method == QLatin1String("foregroundWindow")) {
        bringToFront();
        std::printf("foregroundWindow %p\n", static_cast<void*>(_window.data()));
        std::fflush(stdout);
        reply.status = pallastro::MethodReply::Status::Success;
        reply.value = true;
    } else if (method == QLatin1String("getFontList")) {
        reply.status = pallastro::MethodReply::Status::Success;
        reply.value = listFonts();
    }
    // An unknown method returns the reply just as it was constructed.
    return reply;
}

void AppChannel::bringToFront()
{
    if (!_window) {
        return;
    }
    // Minimising and restoring brings even a never-shown or buried window up.
    const Qt::WindowStates before = _window->windowState();
    if (!(before & Qt::WindowMinimized)) {
        _window->showMinimized();
    }
    // Uses the state saved before minimising: a maximized window comes back maximized, now active
    // and without the minimized flag.
    _window->setWindowState((before & ~Qt::WindowMinimized) | Qt::WindowActive);
    _window->show();
    _window->raise();
    _window->activateWindow();
}

QStringList AppChannel::listFonts()
{
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
        std::printf("list %s\n", family.toUtf8().constData());
    }
    std::fflush(stdout);
    return families;
}
