// Pages of the server's web application, opened in the browser already
// signed in through a one-time ticket.

#include "app.h"
#include "net/web_client.h"
#include "util/loger.h"
#include "util/url_launcher.h"
#include "widget/toast_notification.h"
#include "widget/util_widgets.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace {

// Opens pages of the web application in the browser, signed in by a newly applied ticket.
// globalSearchFromKL builds the page address and hands it to openUrl, which waits for applyTicket
// and lets authorizeUrl join server, ticket and page into one address. The client and the widget
// may be destroyed during a wait, so openUrl holds both through QPointer.
QString queryComponent(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QString WebClient::authorizeUrl(const QString& clientServerUrl, const QString& ticket, const QString& redirectUrl)
{
    const QUrl server(clientServerUrl);
    QUrl base;
    base.setScheme(server.scheme());
    base.setHost(server.host());
    const int defaultPort = server.scheme() == QLatin1String("https") ? 443 : 80;
    // The port is written only when it differs from the scheme's default: https with 443 gets
    // none, https with 8443 keeps it. A path or query in the server address is dropped.
    if (server.port() != -1 && server.port() != defaultPort) {
        base.setPort(server.port());
    }
    return base.toString() + QStringLiteral("/authorize.html?ticket=") + queryComponent(ticket)
        + QStringLiteral("&force_open=0&redirect_url=") + queryComponent(redirectUrl);
}

QCoro::Task<> WebClient::openUrl(QWidget* context, QString redirectUrl)
{
    QPointer<WebClient> self(this);
    QPointer<QWidget> guard(context);
    try {
        auto applying = applyTicket();
        const StringWebRsp rsp = co_await std::move(applying);
        // Without the client its server address can no longer be read, so nothing is opened.
        if (!self) {
            co_return;
        }
        if (rsp.hasError()) {
            auto shown = UtilWidgets::webMsgbox(guard, QStringLiteral("Failed to open the URL."), rsp);
            co_await std::move(shown);
        }
        // The message box was a second wait, so the client is tested again. After an error data is
        // empty and the method ends here.
        if (!rsp.data || !self) {
            co_return;
        }
        // The address carries the ticket: it is handed to the browser, never logged.
        UrlLauncher::open(QUrl(authorizeUrl(clientServerUrl, *rsp.data, redirectUrl), QUrl::StrictMode));
    } catch (const std::exception& e) {
        if (app.log) {
            app.log->error(Logs::main, QStringLiteral("open url failed: ") + QString::fromUtf8(e.what()));
        }
    }
}

QCoro::Task<> WebClient::globalSearchFromKL(QWidget* context, QString text)
{
    if (text.size() > maxSearchLength) {
        // The cut is made before encoding, so the limit counts typed characters. The search goes
        // on with the shortened text.
        text = text.left(maxSearchLength);
        if (app.toastNotification && context) {
            app.toastNotification->show(context,
                                        QStringLiteral("The length of search key word cannot exceed 256 characters."));
        }
    }
    // The text is encoded here and again with the whole address in authorizeUrl: "a&b" becomes
    // a%26b, then a%2526b. Each decoding takes off one layer, so both are needed.
    const QString redirectUrl = QStringLiteral("desktop.html?t=") + tenantGuid + QStringLiteral("&d=") + domainGuid
        + QStringLiteral("&ac=search&ap=") + queryComponent(text);
    auto opening = openUrl(context, redirectUrl);
    co_await std::move(opening);
}
