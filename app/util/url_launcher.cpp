/*
 * Sends an address to the installed handler, or to the desktop's own URL opener while the handler
 * is empty.
 */
#include "util/url_launcher.h"

#include <QDesktopServices>

namespace {
UrlLauncher::Handler& handler()
{
    static UrlLauncher::Handler h;
    return h;
}
} // namespace

void UrlLauncher::open(const QUrl& url)
{
    if (handler()) {
        handler()(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

void UrlLauncher::setHandlerForTests(Handler h) { handler() = std::move(h); }
