/*
 * Shows version, release and legal text in a modal box and opens the links in it. The constructor
 * lays out an empty label and queues getInfo for the next turn of the event loop; getInfo waits
 * for the release data, has buildInfo make the markup and puts it in the label. open wraps the
 * page in the common dialog frame and waits until the dialog is closed. Clicked links leave
 * through UrlLauncher.
 */
#include "view/about_dialog.h"

#include "app.h"
#include "util/coro.h"
#include "util/url_launcher.h"
#include "widget/dialog_route.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

AboutDialog::AboutDialog(DialogRoute* route, QWidget* parent) : QWidget(parent), _route(route)
{
    setObjectName(QStringLiteral("AboutDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    _text = new QLabel;
    _text->setObjectName(QStringLiteral("aboutText"));
    _text->setFixedSize(520, 290);
    _text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _text->setWordWrap(true);
    _text->setTextFormat(Qt::RichText);
    // The links answer to mouse and keyboard. The label emits linkActivated for them instead of
    // opening them, because opening external links is not switched on.
    _text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    _text->setFont(WidgetSpec::textStyle(15, 400));
    connect(_text, &QLabel::linkActivated, this, &AboutDialog::onLinkActivated);
    column->addWidget(_text);

    _ok = UtilWidgets::defaultButton([this] {
        if (_route) {
            _route->pop();
        }
    });

    // Read once the box is on screen; until then it shows no text.
    QPointer<AboutDialog> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (guard) {
            detach(guard->getInfo());
        }
    });
}

QCoro::Task<> AboutDialog::open(QWidget* context)
{
    DialogRoute::Options options;
    auto shown = UtilWidgets::showDialogValue(
        [](DialogRoute* route) -> QWidget* {
            auto* page = new AboutDialog(route);
            const QList<QWidget*> actions{page->okButton()};
            // The frame's close handler can outlive the layer, so it holds a guarded pointer and
            // does nothing once the layer is gone.
            QPointer<DialogRoute> layer(route);
            return UtilWidgets::normalDialog(route, page, QStringLiteral("About Tessaro Pallastro Client"), actions,
                                             [layer] {
                                                 if (layer) {
                                                     layer->pop();
                                                 }
                                             });
        },
        context, options);
    co_await std::move(shown);
}

QString AboutDialog::buildInfo(const QString& productVersion, const ReleaseInfo& release,
                               const QString& configSoftwareVersion)
{
    const QString software = release.softwareVersion.isEmpty() ? configSoftwareVersion : release.softwareVersion;
    const QString website = QString::fromLatin1(websiteUrl);
    const QString notice = QString::fromLatin1(openSourceNoticeUrl);
    QString html;
    // The label renders rich text, so version strings are escaped; a "<" in one would otherwise
    // start a tag.
    html += QStringLiteral("<p>Tessaro Pallastro Client Version %1</p>").arg(productVersion.toHtmlEscaped());
    // A single arg call fills the three places in one pass, so a "%2" inside one of the values is
    // not replaced by the next.
    html += QStringLiteral("<p>Version: %1 (Git Version: %2)<br>Released on: %3</p>")
                .arg(software.toHtmlEscaped(), release.gitVersion.toHtmlEscaped(), release.date.toHtmlEscaped());
    // The address starts a line of its own: wrapped inside the sentence, the
    // layout broke it after its "https://".
    html += QStringLiteral("<p>For the latest product information, please visit us at<br><a href=\"%1\">%1</a>"
                           "<br>Copyright (c) Tessaro. All rights reserved."
                           "<br><a href=\"%2\">Open Source Software Notice</a></p>")
                .arg(website, notice);
    html += QStringLiteral(
        "<p>Warning: This computer program is protected by copyright law and international treaties. "
        "Unauthorized reproduction or distribution of this program, or any portion of it, may result in "
        "severe civil and criminal penalties, and will be prosecuted to the maximum extent possible under "
        "the law.</p>");
    return html;
}

QCoro::Task<> AboutDialog::getInfo()
{
    // The box can be closed and deleted while the release data is being read, so no member may be
    // touched after the wait until this guard is checked.
    QPointer<AboutDialog> self(this);
    auto read = app.config->getReleaseInfo();
    const ReleaseInfo release = co_await std::move(read);
    if (!self) {
        co_return;
    }
    _info = buildInfo(app.config->getProductVersion(), release, app.config->getSoftwareVersion());
    _text->setText(_info);
}

void AboutDialog::onLinkActivated(const QString& link)
{
    qDebug().noquote() << "You clicked url " + link;
    UrlLauncher::open(QUrl(link));
}
