#pragma once

#include <QUrl>

#include <functional>

// Opens web addresses in the user's browser. Every page, link and menu that
// opens an address goes through here, so a test can see the address without
// starting a browser.
class UrlLauncher {
public:
    using Handler = std::function<void(const QUrl&)>;

    static void open(const QUrl& url);
    // Replaces the desktop launcher; an empty handler restores it.
    static void setHandlerForTests(Handler handler);
};
