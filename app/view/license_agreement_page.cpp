/*
 * Builds the modal licence dialog and turns its outcome into a bool for the caller that awaits
 * show(). Clicks and Space on the drawn tick box flip _accepted, which decides whether the accept
 * button does anything. Accepting stores the consent and pops the route with true. Cancel and the
 * dialog's close callback share one confirmation question, and a yes there asks the process to
 * exit and pops false.
 */
#include "view/license_agreement_page.h"

#include "app.h"
#include "util/config.h"
#include "util/loger.h"
#include "util/coro.h"
#include "widget/dialog_route.h"
#include "widget/tq/tq_controls.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Kept inside a function, so the hook is constructed on first use. An empty hook means the normal
// exit in onDonotAccept().
std::function<void()>& exitHook()
{
    static std::function<void()> hook;
    return hook;
}

constexpr int checkSize = 24;

// Draws at double resolution: the pixmap holds 48 by 48 pixels, but with a device pixel ratio of 2
// the painter still works in coordinates from 0 to 24.
QPixmap checkPixmap(bool ticked)
{
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(checkSize, checkSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = WidgetSpec::primaryColor();
    // With checkSize 24 this is an 18 by 18 square at (3, 3). The 2-wide outline is centred on its
    // edge and reaches out only to 2, so it is not clipped.
    const QRectF box(3, 3, checkSize - 6, checkSize - 6);
    if (ticked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(primary);
        painter.drawRoundedRect(box, 2, 2);
        QPen tick(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        const QPointF points[] = {{7, 12.5}, {10.5, 16}, {17, 8.5}};
        painter.drawPolyline(points, 3);
    } else {
        painter.setPen(QPen(primary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 2, 2);
    }
    return pixmap;
}

// The property and the style sheet change together, so the button's recorded kind matches how it
// looks.
void styleButton(QPushButton* button, bool primary)
{
    button->setProperty("kitButton", primary ? QStringLiteral("default") : QStringLiteral("nonDefault"));
    button->setStyleSheet(primary ? WidgetSpec::defaultButtonStyle() : WidgetSpec::nonDefaultButtonStyle());
}

} // namespace

LicenseAgreementPage::LicenseAgreementPage(DialogRoute* route, Config* config, QWidget* parent)
    : QWidget(parent), _route(route), _config(config)
{
    setObjectName(QStringLiteral("LicenseAgreementPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 8);

    auto* border = new QFrame;
    border->setObjectName(QStringLiteral("licenseBorder"));
    border->setFixedSize(600, 300);
    border->setStyleSheet(QStringLiteral("#licenseBorder { border: 1px solid %1; background: white; }")
                              .arg(WidgetSpec::borderColor().name()));
    outer->addWidget(border);

    auto* column = new QVBoxLayout(border);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* heading = new QLabel(QStringLiteral("End-User License Agreement"));
    heading->setObjectName(QStringLiteral("licenseHeading"));
    heading->setFont(WidgetSpec::textStyle(18, 600));
    column->addWidget(heading);

    // Without a configuration the page still builds, with an empty link.
    const QString address = config ? config->getLicenseUrl() : QString();
    auto* link = new Link(address, QUrl(address));
    link->setObjectName(QStringLiteral("licenseLink"));
    auto* linkRow = new QHBoxLayout;
    linkRow->addWidget(link);
    linkRow->addStretch(1);
    column->addLayout(linkRow);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    _check = new QLabel;
    _check->setObjectName(QStringLiteral("licenseCheck"));
    _check->setFixedSize(checkSize, checkSize);
    _check->setCursor(Qt::PointingHandCursor);
    // Reached with Tab and ticked with Space, as any check box.
    _check->setFocusPolicy(Qt::StrongFocus);
    // A QLabel has no click or toggle signal, so eventFilter() turns its mouse and key events into
    // ticks.
    _check->installEventFilter(this);
    row->addWidget(_check, 0, Qt::AlignTop);
    auto* paragraph = new QLabel(QStringLiteral(
        "I confirm that I have read the subscription agreement or the perpetual license agreement, "
        "whichever applies to the license purchased, at the link above, and I accept its terms. "
        "Click the \"I ACCEPT\" button below to continue with the program, or the \"Cancel\" button "
        "to close it."));
    paragraph->setObjectName(QStringLiteral("licenseText"));
    paragraph->setWordWrap(true);
    paragraph->setFont(WidgetSpec::textStyle(14));
    paragraph->setStyleSheet(QStringLiteral("color: black;"));
    row->addWidget(paragraph, 1);
    column->addLayout(row);
    column->addStretch(1);

    // The box to tick comes first on the Tab round, before the link.
    QWidget::setTabOrder(_check, link);
    _cancel = UtilWidgets::nonDefaultButton(this, [this] { detach(onPressedCancel()); });
    _accept = UtilWidgets::defaultButton([this] { onPressedOk(); }, QStringLiteral("I ACCEPT"));
    // Runs last because redraw() touches both _check and _accept.
    redraw();
}

void LicenseAgreementPage::setExitForTests(std::function<void()> exit) { exitHook() = std::move(exit); }

QCoro::Task<bool> LicenseAgreementPage::show(QWidget* context, Config* config)
{
    if (app.log) {
        app.log->info(Logs::main, QStringLiteral("license agreement shown"));
    }
    DialogRoute::Options options;
    auto shown = UtilWidgets::showDialogValue(
        [config](DialogRoute* route) -> QWidget* {
            auto* page = new LicenseAgreementPage(route, config);
            const QList<QWidget*> actions{page->cancelButton(), page->acceptButton()};
            // The close callback goes through a guarded pointer, so it does nothing once the page
            // is gone.
            QPointer<LicenseAgreementPage> guard(page);
            return UtilWidgets::normalDialog(route, page, QStringLiteral("License Agreement"), actions, [guard] {
                if (guard) {
                    detach(guard->onPressedCancel());
                }
            });
        },
        context, options);
    const QVariant value = co_await std::move(shown);
    // A dialog that ends without a value yields an invalid QVariant, which counts as not accepted.
    co_return value.isValid() && value.toBool();
}

void LicenseAgreementPage::onPressedOk()
{
    // The button stays enabled while the box is unticked and only looks secondary, so the press
    // has to be ignored here.
    if (!_accepted) {
        return;
    }
    onAccept();
}

void LicenseAgreementPage::onAccept()
{
    // Stored before the pop, so the consent is already recorded when the caller of show() resumes.
    if (_config) {
        _config->setLicenseAgreed(true);
    }
    if (_route) {
        _route->pop(true);
    }
}

QCoro::Task<> LicenseAgreementPage::onPressedCancel()
{
    // The close button and "Cancel" both ask; one question at a time.
    if (_confirming) {
        co_return;
    }
    _confirming = true;
    // The page can be destroyed while the question is open. After the wait, members may be touched
    // only if this pointer still holds.
    QPointer<LicenseAgreementPage> self(this);
    MsgBoxOptions options;
    options.title = QStringLiteral("Confirmation");
    options.yesno = true;
    auto asked = UtilWidgets::msgBox(
        this, QStringLiteral("Are you sure you don't accept the License Agreement and exit the program?"), options);
    const bool yes = co_await std::move(asked);
    if (!self) {
        co_return;
    }
    // Cleared on either answer, so after a "no" the user can press Cancel again and be asked
    // again.
    _confirming = false;
    if (yes) {
        onDonotAccept();
    }
}

void LicenseAgreementPage::onDonotAccept()
{
    if (exitHook()) {
        exitHook()();
    } else {
        // exit() only tells the event loop to finish and then returns, so the pop below still runs
        // and show() can complete.
        QCoreApplication::exit(0);
    }
    if (_route) {
        _route->pop(false);
    }
}

// Handles a left-button release and the Space key on the tick box and consumes both. Other events
// take the normal path.
bool LicenseAgreementPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _check && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        _accepted = !_accepted;
        redraw();
        return true;
    }
    if (watched == _check && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, so it does not matter. Space with Ctrl, Shift or Alt is
        // not a tick and is passed on.
        if (key->key() == Qt::Key_Space && !(key->modifiers() & ~Qt::KeypadModifier)) {
            // Holding Space down toggles once. The repeats are still consumed, so they do not
            // reach other handlers.
            if (!key->isAutoRepeat()) {
                _accepted = !_accepted;
                redraw();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LicenseAgreementPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus set in the constructor would come before the page is visible, so it is set on show.
    _check->setFocus(Qt::TabFocusReason);
}

// Brings the picture, the "ticked" property and the accept button's style in line with _accepted.
// Call it after each change of that flag.
void LicenseAgreementPage::redraw()
{
    _check->setPixmap(checkPixmap(_accepted));
    _check->setProperty("ticked", _accepted);
    styleButton(_accept, _accepted);
}
