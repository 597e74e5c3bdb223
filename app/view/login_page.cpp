/*
 * Runs the sign-in page from the server address to a successful login, by password, browser single
 * sign-on or a launch link. The page edits a shared LoginModel, whose coroutines make most of the
 * requests, and each flow checks after its waits that the page still exists. Logins run under a
 * progress box; closing that box marks the model cancelled and drops the reply. A reply may finish
 * the login, ask for certificate trust, or lead to the two-factor page or notice. Success closes
 * the route, which ends the page.
 */
#include "view/login_page.h"

#include "app.h"
#include "launcher.h"
#include "net/web_client.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/ipc_server.h"
#include "util/loger.h"
#include "util/string_helper.h"
#include "util/url_launcher.h"
#include "view/license_agreement_page.h"
#include "widget/dialog_route.h"
#include "widget/loading.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QToolButton>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// True while a page exists: the constructor sets it, the destructor clears it, and open() refuses
// a second page meanwhile.
bool pageOpen = false;

// Shows a widget's own tooltip after a short hover instead of the style's
// longer wake-up delay; leaving the widget hides it.
class QuickTip : public QObject {
public:
    // Parented to its target, so the helper is deleted with the widget and needs no owner. The
    // caller can create it and forget it.
    QuickTip(QWidget* target, int delayMs) : QObject(target), _target(target)
    {
        _timer.setSingleShot(true);
        _timer.setInterval(delayMs);
        connect(&_timer, &QTimer::timeout, this, [this] {
            // Placed at the target's lower left corner, just below the widget. The tooltip text is
            // read when the timer fires, so later changes to it are picked up.
            QToolTip::showText(_target->mapToGlobal(QPoint(0, _target->height())), _target->toolTip(), _target);
        });
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Enter:
            _timer.start();
            break;
        case QEvent::Leave:
            // Stopping the timer matters when the pointer leaves before the delay is over;
            // otherwise the tip would appear over a widget no longer hovered.
            _timer.stop();
            QToolTip::hideText();
            break;
        case QEvent::ToolTip:
            return true; // shown by the timer, not at the style's delay
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* _target;
    QTimer _timer;
};

// One mutable set of delays for the process. Most are read at the moment of use, so a change by
// setTimingsForTests() also affects an open page; the help tip's delay is fixed when the page is
// built.
LoginPage::Timings& currentTimings()
{
    static LoginPage::Timings t;
    return t;
}

// A drag that starts this close to the left edge and goes this far to the
// right leaves the page, as a back-swipe does.
constexpr int swipeEdge = 24;
// Together with swipeEdge, a press at x = 10 needs a release at x = 110 or further right.
constexpr int swipeDistance = 100;

// Suspends the calling coroutine without blocking the event loop. A value of 0 resumes it on a
// later turn of the loop.
QCoro::Task<> sleepMs(int ms)
{
    // The timer lives in the coroutine frame and so survives the suspension. It cannot fire before
    // the await below, since no events are processed in between.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    auto fired = qCoro(&timer, &QTimer::timeout);
    co_await std::move(fired);
}

// For example, "a b&c" becomes "a%20b%26c". The escaped bytes are plain ASCII, so the Latin-1
// conversion loses nothing.
QString percentEncoded(const QString& value)
{
    // Every character outside the unreserved set (letters, digits, "-._~"),
    // as UTF-8 percent escapes: what a browser's query component needs.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QLabel* picture(const QString& file, QSize size)
{
    auto* label = new QLabel;
    // The size is fixed even when the image cannot be loaded, so a missing file leaves a gap
    // rather than shifting the layout.
    label->setFixedSize(size);
    label->setAlignment(Qt::AlignCenter);
    QPixmap pixmap(assetImage(file));
    if (!pixmap.isNull()) {
        label->setPixmap(pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return label;
}

// The banner picture covering its half of the card, cut to the card's
// rounded corners on the left (the right edge meets the pager).
QPixmap leftRounded(const QPixmap& source, QSize size, qreal radius)
{
    // Expanding covers the whole target and lets one dimension overhang. A 1000 by 1000 picture
    // for a 345 by 580 area becomes 580 by 580, and the middle rectangle then starts at x = 117
    // and cuts off both sides.
    const QPixmap covering = source.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect middle((covering.width() - size.width()) / 2, (covering.height() - size.height()) / 2, size.width(),
                       size.height());
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    QPainterPath rounded;
    rounded.addRoundedRect(area, radius, radius);
    QPainterPath rightHalf;
    rightHalf.addRect(area.adjusted(area.width() / 2, 0, 0, 0));
    // Uniting the rounded shape with a plain rectangle over the right half fills the two right
    // corners again, so only the left ones stay round.
    painter.setClipPath(rounded.united(rightHalf));
    painter.drawPixmap(QPoint(0, 0), covering, middle);
    return out;
}

// Takes the server's own picture if the logo text carries readable base64 data, else the built-in
// icon. A logo without the marker and one that does not decode into an image end up the same way.
QPixmap ssoLogo(const SSOInfo& info)
{
    const qsizetype at = info.logo.indexOf(QLatin1String("base64,"));
    if (at >= 0) {
        QPixmap pixmap;
        // The marker "base64," is 7 characters long. In "data:image/png;base64,..." it is found at
        // index 15, so the data is read from index 22.
        if (pixmap.loadFromData(QByteArray::fromBase64(info.logo.mid(at + 7).toLatin1()))) {
            return pixmap;
        }
    }
    return QPixmap(assetImage(QStringLiteral("sso.svg")));
}

// The wide "Welcome!" with its dark-blue gradient.
class GradientTitle : public QWidget {
public:
    explicit GradientTitle(QString text) : _text(std::move(text))
    {
        setObjectName(QStringLiteral("welcome"));
        setFixedHeight(48);
    }
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font = WidgetSpec::textStyle(34, 700);
        painter.setFont(font);
        // The gradient runs across the whole widget, not just the text, so a short text in a wide
        // widget shows mostly the darker end.
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, QColor(0x0b, 0x2a, 0x5b));
        gradient.setColorAt(1, QColor(0x1f, 0x77, 0xc9));
        // Text is drawn with the pen, so a pen made from the gradient brush colours the letters.
        painter.setPen(QPen(QBrush(gradient), 1));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, _text);
    }

private:
    QString _text;
};

// The sideways row of single-sign-on servers; a wheel turn moves it 30 px.
class SsoScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        QScrollBar* bar = horizontalScrollBar();
        // Only the sign of the turn counts: each wheel event moves the row by the same step
        // however large its delta is. The scroll bar itself limits the value to its range.
        const int dy = event->angleDelta().y();
        if (dy > 0 && bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + 30);
        } else if (dy < 0 && bar->value() > bar->minimum()) {
            bar->setValue(bar->value() - 30);
        }
        // Accepted even at either end of the row, so the event does not travel on to a parent
        // widget.
        event->accept();
    }
};

QCoro::Task<> showServerError(QWidget* context, QString text, std::shared_ptr<WebRsp> rsp)
{
    // A missing reply becomes a default one, so the message box can still be shown. For a derived
    // reply only the WebRsp part is copied.
    WebRsp reply = rsp ? *rsp : WebRsp{};
    auto shown = UtilWidgets::webMsgbox(context, std::move(text), std::move(reply));
    co_await std::move(shown);
}

} // namespace

void LoginPage::setTimingsForTests(const Timings& timings) { currentTimings() = timings; }
LoginPage::Timings LoginPage::timings() { return currentTimings(); }
bool LoginPage::isOpen() { return pageOpen; }

// Returns false and does nothing if a page is already open; onClosed is then not called. Otherwise
// it returns at once, and onClosed runs when the route finishes.
bool LoginPage::open(QWidget* context, LoginModel model, std::function<void()> onClosed)
{
    if (pageOpen) {
        return false;
    }
    pageOpen = true;
    DialogRoute::Options options;
    options.barrier = false;
    options.fill = true;
    options.fadeMs = 0;
    // Escape and the mouse's Back button leave the page as the back-swipe does.
    auto shown = std::make_shared<QPointer<LoginPage>>();
    options.onBack = [shown] {
        if (*shown) {
            (*shown)->closePage();
        }
    };
    auto* route = new DialogRoute(context, options);
    route->setObjectName(QStringLiteral("loginRoute"));
    auto* page = new LoginPage(route, std::move(model));
    *shown = page;
    route->setContent(page);
    // deleteLater() only schedules the deletion, so the route is still there while onClosed runs.
    QObject::connect(route, &QDialog::finished, route, [route, onClosed = std::move(onClosed)] {
        route->deleteLater();
        if (onClosed) {
            onClosed();
        }
    });
    route->open();
    return true;
}

LoginPage::LoginPage(DialogRoute* route, LoginModel model, QWidget* parent)
    : QWidget(parent), _route(route), _model(std::make_shared<LoginModel>(std::move(model)))
{
    setObjectName(QStringLiteral("LoginPage"));
    // Set here as well as in open(), so a page constructed directly also counts as open.
    pageOpen = true;
    if (app.log) {
        app.log->info(Logs::main, QStringLiteral("login page init"));
    }
    // The model's questions are answered through a guarded pointer. Once the page is gone, both
    // answer no without showing a box.
    QPointer<LoginPage> self(this);
    _model->askTrustCert = [self]() -> QCoro::Task<bool> {
        return self ? self->askTrustCert() : []() -> QCoro::Task<bool> { co_return false; }();
    };
    _model->askUseVersion = [self](QString client, QString server) -> QCoro::Task<bool> {
        return self ? self->askUseVersion(std::move(client), std::move(server))
                    : []() -> QCoro::Task<bool> { co_return false; }();
    };

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("loginCard"));
    // Twice the banner's width of 345, which leaves the right half to the pager.
    card->setFixedSize(690, 580);
    card->setStyleSheet(QStringLiteral("#loginCard { background: white; border-radius: 12px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 80));
    card->setGraphicsEffect(shadow);
    outer->addWidget(card, 0, Qt::AlignCenter);

    auto* halves = new QHBoxLayout(card);
    halves->setContentsMargins(0, 0, 0, 0);
    halves->setSpacing(0);
    halves->addWidget(buildBanner());
    _pager = new QStackedWidget;
    _pager->setObjectName(QStringLiteral("loginPager"));
    _pager->addWidget(buildLoginPage());
    _pager->addWidget(buildCodePage());
    halves->addWidget(_pager, 1);

    // The coroutine runs at once up to its first wait, so this call has to come after the widgets
    // are built. The rest continues from the event loop.
    detach(start());
}

// Ends what could still reach back into the page: the running flow, the launch notifications and
// the progress box. Only then may open() show a new page.
LoginPage::~LoginPage()
{
    // A flow still running for this page ends after its current request.
    _model->cancelled = true;
    if (app.ipcServer) {
        disconnect(app.ipcServer, nullptr, this, nullptr);
    }
    if (_loading) {
        _loading->pop();
    }
    pageOpen = false;
}

QWidget* LoginPage::buildBanner()
{
    auto* banner = new QLabel;
    banner->setObjectName(QStringLiteral("loginBanner"));
    banner->setFixedSize(345, 580);
    QPixmap pixmap(assetImage(QStringLiteral("login_banner.png")));
    if (!pixmap.isNull()) {
        banner->setPixmap(leftRounded(pixmap, banner->size(), 12));
    }
    auto* column = new QVBoxLayout(banner);
    column->addStretch(1);
    column->addWidget(picture(QStringLiteral("tessaro.png"), QSize(250, 100)), 0, Qt::AlignHCenter);
    // Without a configuration the version line is simply empty.
    auto* version = new QLabel(app.config ? app.config->getProductVersion() : QString());
    version->setObjectName(QStringLiteral("productVersion"));
    version->setStyleSheet(QStringLiteral("color: white;"));
    version->setFont(WidgetSpec::textStyle(16));
    column->addWidget(version, 0, Qt::AlignHCenter);
    // One share of free space above and two below place the logo and version above the middle of
    // the banner.
    column->addStretch(2);
    return banner;
}

QWidget* LoginPage::buildLoginPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("loginPage0"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(18, 60, 12, 30);
    column->setSpacing(14);
    // An adjustable gap: rebuildSsoArea() gives it 40 pixels when the credentials are hidden and 0
    // otherwise.
    _welcomeSpace = new QWidget;
    _welcomeSpace->setFixedHeight(0);
    column->addWidget(_welcomeSpace);
    column->addWidget(new GradientTitle(QStringLiteral("Welcome!")));

    auto* addressRow = new QHBoxLayout;
    addressRow->setSpacing(3);
    TQTextFieldOptions urlOptions;
    urlOptions.text = _model->url;
    urlOptions.hintText = QStringLiteral("Server URL");
    urlOptions.leadingIcon = QIcon(assetImage(QStringLiteral("login_cloud.svg")));
    urlOptions.onChanged = [this](const QString& text) {
        _model->url = text.trimmed();
        // Numbers each edit so that only the latest delayed refresh runs. After three quick
        // keystrokes the timers carry 1, 2 and 3; the first two find _addressEdits at 3 and do
        // nothing, and the third asks the server.
        const int edit = ++_addressEdits;
        QPointer<LoginPage> self(this);
        QTimer::singleShot(currentTimings().addressEditMs, this, [self, edit] {
            if (self && edit == self->_addressEdits) {
                // A refresh caused by typing stays quiet, since a half-typed address is expected
                // to fail. The button beside the field passes true and reports errors.
                detach(self->refreshSSO(false));
            }
        });
    };
    _urlField = new TQTextField(urlOptions);
    _urlField->setObjectName(QStringLiteral("urlField"));
    _urlField->setFixedWidth(290);
    _urlField->setToolTip(QStringLiteral("The format is http:// followed by the server address\n"
                                         "e.g. http://kelvane.example.com\n"
                                         "For an https server, type its https:// address directly"));
    addressRow->addWidget(_urlField);
    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("ssoRefresh"));
    refresh->setIcon(QIcon(assetImage(QStringLiteral("refresh_dim.svg"))));
    refresh->setAutoRaise(true);
    refresh->setFixedSize(22, 22);
    refresh->setIconSize(QSize(16, 16));
    refresh->setCursor(Qt::PointingHandCursor);
    connect(refresh, &QToolButton::clicked, this, [this] { detach(refreshSSO(true)); });
    addressRow->addWidget(refresh);
    addressRow->addStretch(1);
    column->addLayout(addressRow);

    _ssoArea = new QWidget;
    _ssoArea->setObjectName(QStringLiteral("ssoArea"));
    // Only an empty layout for now. rebuildSsoArea() fills it and empties it again whenever the
    // server list changes.
    new QVBoxLayout(_ssoArea);
    _ssoArea->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_ssoArea);

    _orRow = new QWidget;
    _orRow->setObjectName(QStringLiteral("orRow"));
    auto* orLine = new QHBoxLayout(_orRow);
    orLine->setContentsMargins(0, 0, 0, 0);
    const auto line = [] {
        auto* l = new QFrame;
        l->setFrameShape(QFrame::HLine);
        l->setStyleSheet(QStringLiteral("color: #dedede;"));
        return l;
    };
    orLine->addWidget(line(), 1);
    orLine->addWidget(new QLabel(QStringLiteral("Or")));
    orLine->addWidget(line(), 1);
    column->addWidget(_orRow);

    _credentials = new QWidget;
    _credentials->setObjectName(QStringLiteral("credentials"));
    auto* fields = new QVBoxLayout(_credentials);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(14);
    TQTextFieldOptions userOptions;
    userOptions.text = _model->userName;
    userOptions.hintText = QStringLiteral("Username or Email");
    userOptions.leadingIcon = QIcon(assetImage(QStringLiteral("login_user.svg")));
    userOptions.onChanged = [this](const QString& text) { _model->userName = text.trimmed(); };
    _userField = new TQTextField(userOptions);
    _userField->setObjectName(QStringLiteral("userField"));
    _userField->setFixedWidth(290);
    fields->addWidget(_userField);
    TQTextFieldOptions passwordOptions;
    passwordOptions.text = _model->password;
    passwordOptions.hintText = QStringLiteral("Password");
    passwordOptions.obscureText = true;
    passwordOptions.leadingIcon = QIcon(assetImage(QStringLiteral("login_lock.svg")));
    // Stored as typed, unlike the address and the user name, because spaces at the ends may belong
    // to the password.
    passwordOptions.onChanged = [this](const QString& text) { _model->password = text; };
    passwordOptions.onSubmitted = [this](const QString&) { detach(onPressedLogin()); };
    _passwordField = new TQTextField(passwordOptions);
    _passwordField->setObjectName(QStringLiteral("passwordField"));
    _passwordField->setFixedWidth(290);
    fields->addWidget(_passwordField);
    _loginButton = UtilWidgets::defaultButton([this] { detach(onPressedLogin()); }, QStringLiteral("Log In"));
    _loginButton->setObjectName(QStringLiteral("loginButton"));
    _loginButton->setFixedSize(290, 40);
    fields->addWidget(_loginButton);
    column->addWidget(_credentials);
    column->addStretch(1);
    // Needs _ssoArea, _orRow, _credentials and _welcomeSpace, so it comes after all of them exist.
    rebuildSsoArea();
    return page;
}

QWidget* LoginPage::buildCodePage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("loginPage1"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 80, 24, 30);
    column->setSpacing(14);
    _greeting = new QLabel;
    _greeting->setObjectName(QStringLiteral("greeting"));
    _greeting->setFont(WidgetSpec::textStyle(18, 600));
    _greeting->setFixedWidth(290);
    column->addWidget(_greeting);
    auto* prompt = new QLabel(QStringLiteral("Enter verification code shown on App:"));
    prompt->setFont(WidgetSpec::textStyle(14, 700));
    prompt->setWordWrap(true);
    column->addWidget(prompt);
    TQTextFieldOptions codeOptions;
    codeOptions.hintText = QStringLiteral("Code...");
    codeOptions.onChanged = [this](const QString& text) { _model->otpCode = text.trimmed(); };
    codeOptions.onSubmitted = [this](const QString&) {
        detach(onPressedVerifyOtp());
        // Runs as soon as the verification first waits, so the next attempt can be typed without
        // clicking the field.
        _codeField->editor()->setFocus();
    };
    _codeField = new TQTextField(codeOptions);
    _codeField->setObjectName(QStringLiteral("codeField"));
    _codeField->setFixedWidth(290);
    column->addWidget(_codeField);
    _codeFailed = new QLabel(QStringLiteral("Two-Factor Authentication failed."));
    _codeFailed->setObjectName(QStringLiteral("codeFailed"));
    _codeFailed->setStyleSheet(QStringLiteral("color: red;"));
    _codeFailed->setVisible(false);
    column->addWidget(_codeFailed);
    auto* helpRow = new QHBoxLayout;
    auto* help = new QLabel;
    help->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(16, 16));
    help->setObjectName(QStringLiteral("codeHelp"));
    help->setToolTip(QStringLiteral("Please contact System Admin to help with two-factor authentication \n"
                                    "issues, e.g., reset two-factor authentication."));
    // No pointer is kept: the tip helper belongs to the label and goes with it.
    new QuickTip(help, currentTimings().helpTipMs);
    helpRow->addWidget(help);
    helpRow->addWidget(new QLabel(QStringLiteral("Having problems?")));
    helpRow->addStretch(1);
    column->addLayout(helpRow);
    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Returns to the credentials page of the same dialog; the login page itself stays open.
    buttons->addWidget(UtilWidgets::nonDefaultButton(this, [this] { goToPage(0); }));
    buttons->addWidget(UtilWidgets::defaultButton([this] { detach(onPressedVerifyOtp()); }, QStringLiteral("Verify")));
    column->addLayout(buttons);
    return page;
}

// Rebuilds the server buttons from _ssoList and decides which parts show. With an empty list and
// _ssoOnly false, only the credentials are visible. With servers listed, the "Or" row joins list
// and credentials. With _ssoOnly set, the list stands alone, even if it is empty.
void LoginPage::rebuildSsoArea()
{
    QLayout* layout = _ssoArea->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so both are deleted. takeAt(0)
        // returns null once the layout is empty, which ends the loop.
        delete item->widget();
        delete item;
    }
    const bool showList = _ssoOnly || !_ssoList.isEmpty();
    _ssoArea->setVisible(showList);
    _orRow->setVisible(!_ssoOnly && !_ssoList.isEmpty());
    _credentials->setVisible(!_ssoOnly);
    _welcomeSpace->setFixedHeight(_ssoOnly ? 40 : 0);
    if (!showList) {
        return;
    }
    layout->addWidget(new QLabel(QStringLiteral("Log in with:")));
    auto* scroll = new SsoScrollArea;
    scroll->setObjectName(QStringLiteral("ssoList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumSize(290, 120);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* row = new QWidget;
    auto* items = new QHBoxLayout(row);
    items->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < _ssoList.size(); ++i) {
        const SSOInfo& info = _ssoList.at(i);
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("ssoButton"));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIcon(QIcon(ssoLogo(info)));
        button->setIconSize(QSize(64, 64));
        // The caption is shortened to keep the buttons narrow; the tooltip carries the full alias.
        button->setText(StringHelper::ellipses(info.alias, 10));
        button->setToolTip(info.alias);
        button->setAutoRaise(true);
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(WidgetSpec::primaryColor().name()));
        // The button remembers its position in _ssoList. That stays correct because each change of
        // the list is followed by a rebuild before the event loop runs again.
        connect(button, &QToolButton::clicked, this, [this, i] { detach(onTapSSO(i)); });
        items->addWidget(button);
    }
    items->addStretch(1);
    // The row already has its layout and buttons here, because a scroll area sizes its widget from
    // the layout it finds. From now on the scroll area owns the row.
    scroll->setWidget(row);
    scroll->setFixedHeight(120);
    layout->addWidget(scroll);
}

int LoginPage::currentPage() const { return _pager->currentIndex(); }

// Switches the pager at once and only then animates the new page into place, so currentPage()
// already reports the target during the slide. Entering page 1 also refreshes the greeting and
// focuses the code field.
void LoginPage::goToPage(int page)
{
    if (_slide) {
        // A slide under way ends where it was going before the next begins.
        _slide->setCurrentTime(_slide->duration());
        _slide->stop();
    }
    const int from = _pager->currentIndex();
    _pager->setCurrentIndex(page);
    const int slideMs = currentTimings().pageSlideMs;
    // There is no slide when the page does not change, when the duration is 0, or while the pager
    // is hidden.
    if (page != from && slideMs > 0 && _pager->isVisible()) {
        QWidget* incoming = _pager->currentWidget();
        const QPoint rest = incoming->pos();
        // Forward comes in from the right, back from the left.
        const QPoint offset(page > from ? _pager->width() : -_pager->width(), 0);
        auto* slide = new QPropertyAnimation(incoming, "pos", this);
        slide->setDuration(slideMs);
        slide->setEasingCurve(QEasingCurve::InOutQuad);
        // In a pager 345 wide, going from page 0 to 1 starts the page 345 pixels to the right of
        // its resting place; going back starts it 345 to the left.
        slide->setStartValue(rest + offset);
        slide->setEndValue(rest);
        _slide = slide;
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
    if (page == 1) {
        _greeting->setText(
            _greeting->fontMetrics().elidedText(greetingFor(_model->userName), Qt::ElideRight, _greeting->width()));
        // The label may show a shortened greeting, so the whole text is kept in a property.
        _greeting->setProperty("fullText", greetingFor(_model->userName));
        _codeField->editor()->setFocus();
    }
}

QString LoginPage::greetingFor(const QString& userName)
{
    static const QRegularExpression email(QStringLiteral("^[\\w\\.-]+@[a-zA-Z0-9\\.-]+\\.[a-zA-Z]{2,}$"));
    if (email.match(userName).hasMatch()) {
        return userName;
    }
    return QStringLiteral("Hello ") + userName + QLatin1Char(',');
}

// Popping finishes the route, and the handler set in open() then schedules its deletion.
void LoginPage::closePage()
{
    if (_route) {
        _route->pop();
    }
}

// Opens the progress box and clears the mark a previously closed box left on the model. Pair it
// with endLoading(); whichever comes first, that call or the user closing the box, decides whether
// the flow counts as cancelled.
void LoginPage::beginLoading()
{
    _model->cancelled = false;
    DialogRoute::Options options;
    options.closeByOutside = true;
    auto* route = new DialogRoute(this, options);
    route->setObjectName(QStringLiteral("loginProgress"));
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("progressCard"));
    card->setStyleSheet(QStringLiteral("#progressCard { background: white; border-radius: 10px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(new SpinnerIndicator(60));
    route->setContent(card);
    _loading = route;
    _loadingShown = true;
    QPointer<LoginPage> self(this);
    connect(route, &QDialog::finished, route, [self, route] {
        route->deleteLater();
        // Only the box still recorded as current counts as closed by the user. endLoading()
        // forgets its box before popping it, so a normal end does not get here.
        if (self && self->_loading == route) {
            self->_loadingShown = false;
            self->_model->cancelled = true;
        }
    });
    route->open();
}

// Does nothing if the user has already closed the box, so callers may call it without checking.
void LoginPage::endLoading()
{
    if (_loadingShown && _loading) {
        // The flow ended by itself: it is not cancelled.
        DialogRoute* route = _loading;
        // Cleared before the pop: the finished handler compares against _loading and would
        // otherwise mark the completed flow as cancelled.
        _loading = nullptr;
        _loadingShown = false;
        route->pop();
    }
}

// The opening sequence: listen for launch links, let the page appear, ask for the licence if it is
// still missing, then log in from a launch link or look up the server's sign-on options.
QCoro::Task<> LoginPage::start()
{
    QPointer<LoginPage> self(this);
    // Connected before the first wait, so a link that arrives during the waits below is not
    // missed.
    if (app.ipcServer) {
        connect(app.ipcServer, &IpcServer::changed, this, [this] { detach(launchLogin(true)); });
    }
    // In the next turn of the event loop, so that the page is on screen.
    auto turn = sleepMs(0);
    co_await std::move(turn);
    if (!self) {
        co_return;
    }
    // Asked only until the consent has been stored. Declining ends the sequence here, as the
    // program is about to exit.
    if (app.config && !app.config->isLicenseAgreed()) {
        auto agreed = LicenseAgreementPage::show(this, app.config);
        const bool accepted = co_await std::move(agreed);
        if (!self || !accepted) {
            co_return;
        }
    }
    // Data that was there before the page listened brings no change notification, so it is picked
    // up here.
    if (app.ipcServer && app.ipcServer->launchInfo) {
        auto login = launchLogin(false);
        co_await std::move(login);
        co_return;
    }
    auto wait = sleepMs(currentTimings().startRefreshMs);
    co_await std::move(wait);
    // A launch link that arrived meanwhile logs in by itself; a refresh now
    // would only start the server client over under it.
    if (!self || (app.ipcServer && app.ipcServer->launchInfo)) {
        co_return;
    }
    auto refresh = refreshSSO(false);
    co_await std::move(refresh);
}

// Asks the server first for its sign-on servers and then for the permitted login type, redrawing
// the area after each answer. With showErrors false, failures stay silent. retryTrust permits one
// certificate question; the repeat passes false, so a server that still fails cannot cause an
// endless loop.
QCoro::Task<> LoginPage::refreshSSO(bool showErrors, bool retryTrust)
{
    QPointer<LoginPage> self(this);
    ++_ssoRefreshes;
    // Emptied before the request, so the buttons of the previous address are gone while the new
    // server is being asked.
    _ssoList.clear();
    if (_model->url.isEmpty()) {
        rebuildSsoArea();
        if (showErrors) {
            MsgBoxOptions options;
            detach(UtilWidgets::msgBox(this, QStringLiteral("Please enter the correct Server URL and try again."),
                                       options));
        }
        co_return;
    }
    rebuildSsoArea();
    _model->initWeb();
    auto info = _model->getSSOInfo();
    const std::shared_ptr<WebRsp> rsp = co_await std::move(info);
    if (!self) {
        co_return;
    }
    if (rsp && !rsp->hasError()) {
        // A good reply of another type leaves the list empty.
        if (auto sso = std::dynamic_pointer_cast<RspGetSSO>(rsp)) {
            _ssoList = sso->ssoList;
        }
        rebuildSsoArea();
        auto type = app.web->getLoginType();
        const LoginTypeRsp loginType = co_await std::move(type);
        if (!self) {
            co_return;
        }
        if (!loginType.hasError()) {
            // Taken over only from a good reply. After a failed one _ssoOnly keeps its earlier
            // value.
            _ssoOnly = loginType.ssoOnly;
        } else if (showErrors) {
            detach(UtilWidgets::webMsgbox(this, QStringLiteral("Failed to retrieve the Login Type."), loginType));
        }
        rebuildSsoArea();
        co_return;
    }
    if (rsp && rsp->isCertError()) {
        // The trust question appears only after the refresh button was pressed, not while the user
        // is still typing an address.
        if (showErrors && retryTrust) {
            auto trust = _model->handleTrust(rsp);
            const bool trusted = co_await std::move(trust);
            if (self && trusted) {
                auto again = refreshSSO(showErrors, false);
                co_await std::move(again);
            }
        }
        co_return;
    }
    if (showErrors) {
        detach(showServerError(this, QStringLiteral("Failed to retrieve the SSO Information."), rsp));
    }
    rebuildSsoArea();
}

// Runs one login request under the progress box. An empty result means that the page is gone, the
// user closed the box, or there was no reply; callers simply stop then. So a non-empty result also
// tells them the page still exists.
QCoro::Task<std::shared_ptr<WebRsp>> LoginPage::withLoading(std::function<QCoro::Task<std::shared_ptr<WebRsp>>()> start)
{
    QPointer<LoginPage> self(this);
    beginLoading();
    auto login = start();
    std::shared_ptr<WebRsp> rsp = co_await std::move(login);
    // The order matters: _loadingShown is a member and may be read only after self has been
    // checked.
    if (!self || !_loadingShown) {
        // The user closed the progress box: the flow is abandoned.
        co_return std::shared_ptr<WebRsp>();
    }
    endLoading();
    co_return rsp;
}

// Checks the input, logs in, and on a certificate error asks for trust and tries once more.
// Anything but a success then goes to handleLoginResult(), including a second certificate error.
QCoro::Task<> LoginPage::onPressedLogin()
{
    QPointer<LoginPage> self(this);
    const struct {
        bool ok;
        const char* text;
    } checks[] = {
        {_model->checkUrl(), "Please enter the correct Server URL and try again."},
        {_model->checkUsername(), "Please enter the correct username and try again."},
        {_model->checkPassword(), "Please enter the correct password and try again."},
    };
    // Reports the first failing field only, in the order address, user name, password.
    for (const auto& check : checks) {
        if (!check.ok) {
            detach(UtilWidgets::msgBox(this, QString::fromLatin1(check.text)));
            co_return;
        }
    }
    auto first = withLoading([this] { return _model->login(); });
    std::shared_ptr<WebRsp> rsp = co_await std::move(first);
    if (!self || !rsp) {
        co_return;
    }
    if (!rsp->hasError()) {
        app.log->info(Logs::main, QStringLiteral("login succ"));
        closePage();
        co_return;
    }
    if (rsp->isCertError()) {
        auto trust = _model->handleTrust(rsp);
        const bool trusted = co_await std::move(trust);
        if (!self || !trusted) {
            co_return;
        }
        // The whole request is sent again under a fresh progress box, since the first one was
        // closed before the trust question.
        auto second = withLoading([this] { return _model->login(); });
        rsp = co_await std::move(second);
        if (!self || !rsp) {
            co_return;
        }
        if (!rsp->hasError()) {
            app.log->info(Logs::main, QStringLiteral("login succ"));
            closePage();
            co_return;
        }
    }
    auto handled = handleLoginResult(rsp);
    co_await std::move(handled);
}

// Sorts a login that did not succeed outright: two-factor still to be set up, a code to be
// entered, or a real error. The first two arrive as replies with an error and are told apart by
// their flags.
QCoro::Task<> LoginPage::handleLoginResult(std::shared_ptr<WebRsp> rsp)
{
    auto login = std::dynamic_pointer_cast<LoginRsp>(rsp);
    if (login && login->mfaInit) {
        app.log->info(Logs::main, QStringLiteral("require mfa init, allow skip %1 days").arg(login->allowSkipDays));
        // The shared client gets this reply's token before the next step starts, here and in the
        // code branch below.
        app.web->accessToken = login->accessToken;
        auto shown = showMfaInit(login);
        co_await std::move(shown);
        co_return;
    }
    if (login && login->mfaVerify) {
        app.web->accessToken = login->accessToken;
        // Clears what an earlier attempt left behind, so the code page opens with an empty field
        // and without the red failure line.
        _codeFailedShown = false;
        _codeFailed->setVisible(false);
        _model->otpCode.clear();
        _codeField->setText(QString());
        goToPage(1);
        co_return;
    }
    auto shown = showServerError(this, QStringLiteral("Failed to login."), rsp);
    co_await std::move(shown);
}

// Tells the user to set up two-factor login in the browser and, if the server still grants days,
// offers to skip it for now. Closing the box with OK goes no further, so the user logs in again
// after the setup.
QCoro::Task<> LoginPage::showMfaInit(std::shared_ptr<LoginRsp> rsp)
{
    QPointer<LoginPage> self(this);
    const QUrl web(LoginModel::makeUrl(_model->url));
    QUrl setup;
    setup.setScheme(web.scheme());
    setup.setHost(web.host());
    setup.setPort(web.port());
    setup.setPath(QStringLiteral("/desktop.html"));
    const QString address = setup.toString();
    // The server's text is escaped because the label shows rich text. arg() applies to the second
    // literal alone, so a "%1" in the server's text is not replaced.
    auto* text = new QLabel(rsp->errorText().toHtmlEscaped() + QStringLiteral("<br>Please go to <a style=\"color:%1\" "
                                                                               "href=\"%2\">%2</a> to setup two-factor "
                                                                               "authentication.<br>")
                                                                    .arg(WidgetSpec::primaryColor().name(),
                                                                         address.toHtmlEscaped()));
    text->setObjectName(QStringLiteral("mfaInitText"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(text, &QLabel::linkActivated, text, [](const QString& link) { UrlLauncher::open(QUrl(link)); });
    // With 0 days left the skip button is still shown but disabled, because it needs at least 1.
    const int days = rsp->allowSkipDays;
    // "OK" and "Skip" both close the box; the skip button leaves its mark.
    auto skipped = std::make_shared<bool>(false);
    MsgBoxOptions options;
    options.title = QStringLiteral("Information");
    options.child = text;
    options.actions = [days, skipped](DialogRoute* route) {
        QPointer<DialogRoute> guard(route);
        auto* skip = UtilWidgets::nonDefaultButton(
            route,
            [guard, skipped] {
                *skipped = true;
                if (guard) {
                    guard->pop(true);
                }
            },
            QStringLiteral("Skip for now (%1 days until this is required)").arg(days));
        skip->setObjectName(QStringLiteral("skipButton"));
        skip->setEnabled(days >= 1);
        auto* ok = UtilWidgets::defaultButton([guard] {
            if (guard) {
                guard->pop(true);
            }
        });
        return QList<QWidget*>{skip, ok};
    };
    auto box = UtilWidgets::msgBox(this, QString(), options);
    co_await std::move(box);
    if (!self) {
        co_return;
    }
    if (*skipped) {
        auto skip = onPressedSkipMfaInit();
        co_await std::move(skip);
    }
}

// Sends the code as last typed; handleOtpResult() takes the reply from there.
// onPressedSkipMfaInit() ends the same way, since both requests answer with the same type.
QCoro::Task<> LoginPage::onPressedVerifyOtp()
{
    QPointer<LoginPage> self(this);
    beginLoading();
    auto verify = _model->verifyOtp(_model->otpCode);
    LoginVerifyOtpRsp rsp = co_await std::move(verify);
    if (!self) {
        co_return;
    }
    endLoading();
    auto handled = handleOtpResult(std::move(rsp));
    co_await std::move(handled);
}

QCoro::Task<> LoginPage::onPressedSkipMfaInit()
{
    QPointer<LoginPage> self(this);
    beginLoading();
    auto skip = _model->skipMfaInit();
    LoginVerifyOtpRsp rsp = co_await std::move(skip);
    if (!self) {
        co_return;
    }
    endLoading();
    auto handled = handleOtpResult(std::move(rsp));
    co_await std::move(handled);
}

// Judges the reply to a code or a skip in a fixed order: wrong code, expired session, success,
// other error. The red line is updated first, so it disappears as soon as a reply is not a wrong
// code.
QCoro::Task<> LoginPage::handleOtpResult(LoginVerifyOtpRsp rsp)
{
    QPointer<LoginPage> self(this);
    _codeFailedShown = rsp.verifyFailed;
    _codeFailed->setVisible(_codeFailedShown);
    if (_codeFailedShown) {
        // The code page stays open with the red line, ready for another attempt.
        co_return;
    }
    if (rsp.loginTimeout) {
        MsgBoxOptions options;
        options.title = QStringLiteral("Information");
        auto box = UtilWidgets::msgBox(this, QStringLiteral("Session timeout! Please log in again."), options);
        co_await std::move(box);
        if (!self) {
            co_return;
        }
        // A short configurable pause between closing the box and sliding back to the credentials.
        auto wait = sleepMs(currentTimings().backToLoginMs);
        co_await std::move(wait);
        if (self) {
            goToPage(0);
        }
        co_return;
    }
    if (!rsp.hasError()) {
        app.log->info(Logs::main, QStringLiteral("login succ"));
        detach(_model->onLoginSucc(rsp.accessToken));
        closePage();
        co_return;
    }
    // Wrapped in a shared pointer because showServerError() takes its reply that way.
    auto shown = showServerError(this, QStringLiteral("Failed to login."), std::make_shared<LoginVerifyOtpRsp>(rsp));
    co_await std::move(shown);
}

// Builds the browser address for one sign-on server. The API path gets a trailing slash if it has
// none, so "/api" and "/api/" both lead to "/api/SSO/SAML2/AuthorizeService?". The parameters
// follow in the listed order, joined by "&".
QString LoginPage::ssoAddress(const QString& apiAddress, const QString& alias, const QString& ticket)
{
    const QUrl api(apiAddress);
    const QString fromHost = LoginModel::makeUrl(apiAddress);
    QString path = api.path();
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    const QList<std::pair<const char*, QString>> parameters{
        {"alias", alias},
        {"clientAppId", QString::fromLatin1(clientAppId)},
        {"fromHost", fromHost},
        {"ticket", ticket},
        {"processUrl", fromHost + QStringLiteral("/external-auth.html")},
    };
    QStringList query;
    for (const auto& [name, value] : parameters) {
        // Only the values are escaped, as the names are fixed plain words. The escaping is needed
        // because fromHost and processUrl contain ":" and "/", and an alias may contain any
        // character.
        query.append(QString::fromLatin1(name) + QLatin1Char('=') + percentEncoded(value));
    }
    return fromHost + path + QStringLiteral("SSO/SAML2/AuthorizeService?") + query.join(QLatin1Char('&'));
}

// Opens the browser for the chosen server and waits behind a box until a token arrives, the user
// goes back or the time limit passes.
QCoro::Task<> LoginPage::onTapSSO(int index)
{
    if (index < 0 || index >= _ssoList.size()) {
        co_return;
    }
    // Each tap gets a fresh ticket, sent in the browser address and again with each poll. Replies
    // that belong to an earlier tap no longer match _ssoTicket and are ignored.
    _ssoTicket = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _ssoTokenTaken = false;
    app.log->info(Logs::main, QStringLiteral("open the browser for single sign-on"));
    // Strict mode takes the address as built; its values are already escaped, so nothing needs
    // repairing.
    UrlLauncher::open(QUrl(ssoAddress(app.web->apiServerUrl, _ssoList.at(index).alias, _ssoTicket),
                           QUrl::StrictMode));

    DialogRoute::Options options;
    options.closeByOutside = true;
    auto* wait = new DialogRoute(this, options);
    wait->setObjectName(QStringLiteral("ssoWait"));
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("ssoWaitCard"));
    card->setStyleSheet(QStringLiteral("#ssoWaitCard { background: white; border-radius: 10px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 20);
    column->addWidget(new QLabel(QStringLiteral("Waiting for authentication...")), 0, Qt::AlignHCenter);
    column->addWidget(new SpinnerIndicator(50), 0, Qt::AlignHCenter);
    QPointer<DialogRoute> guard(wait);
    column->addWidget(UtilWidgets::nonDefaultButton(
                          card,
                          [guard] {
                              if (guard) {
                                  guard->pop();
                              }
                          },
                          QStringLiteral("Back")),
                      0, Qt::AlignHCenter);
    wait->setContent(card);
    connect(wait, &QDialog::finished, wait, &QObject::deleteLater);
    wait->open();
    // The timer's context is the box, so it is dropped when the box is deleted earlier. The
    // isClosing() check avoids popping a box that is already on its way out.
    QTimer::singleShot(currentTimings().ssoLimitMs, wait, [guard] {
        if (guard && !guard->isClosing()) {
            guard->pop();
        }
    });
    auto polling = pollSSO(_ssoTicket, guard);
    co_await std::move(polling);
}

// Sends a poll after each pause until the box closes, a token is taken or another tap replaces the
// ticket. The pause comes first, so nothing is asked right after the tap.
QCoro::Task<> LoginPage::pollSSO(QString ticket, QPointer<DialogRoute> wait)
{
    QPointer<LoginPage> self(this);
    // Polls go out every period whatever became of the earlier ones; only
    // the first reply with a token is used.
    while (self && wait && !wait->isClosing() && !_ssoTokenTaken) {
        auto pause = sleepMs(currentTimings().ssoPollMs);
        co_await std::move(pause);
        // Everything is checked again, because any of it can change during the pause. self has to
        // come first, as the later checks read members.
        if (!self || !wait || wait->isClosing() || _ssoTokenTaken || _ssoTicket != ticket) {
            co_return;
        }
        // Started separately rather than awaited, so a slow reply does not hold up the next poll.
        // Several requests may therefore be under way together.
        QTimer::singleShot(0, this, [this, ticket, wait] {
            QPointer<LoginPage> page(this);
            // The values are passed as parameters, not captured. The lambda object is gone by the
            // time the coroutine resumes, while parameters live on in its frame.
            detach([](QPointer<LoginPage> page, QString ticket, QPointer<DialogRoute> wait) -> QCoro::Task<> {
                auto poll = app.web->getSSOToken(ticket);
                const RspGetSSOToken rsp = co_await std::move(poll);
                // Drops a late or foreign reply, and also one without a token, which is the normal
                // case until the user has finished in the browser.
                if (!page || page->_ssoTokenTaken || page->_ssoTicket != ticket || rsp.hasError()
                    || rsp.accessToken.isEmpty()) {
                    co_return;
                }
                // Set before the box closes and the login starts, so overlapping replies that
                // arrive now are ignored and the login runs once.
                page->_ssoTokenTaken = true;
                if (wait && !wait->isClosing()) {
                    wait->pop();
                }
                auto login = page->ssoLogin(rsp.accessToken);
                co_await std::move(login);
            }(page, ticket, wait));
        });
    }
}

// Finishes single sign-on with the received token. Unlike the password login, the page closes on
// failure too.
QCoro::Task<> LoginPage::ssoLogin(QString token)
{
    // The lambda refers to the token by reference, which holds because this coroutine's frame
    // lasts through the wait.
    auto login = withLoading([this, &token] { return _model->ssoLogin(std::move(token)); });
    std::shared_ptr<WebRsp> rsp = co_await std::move(login);
    if (!rsp) {
        co_return;
    }
    if (!rsp->hasError()) {
        app.log->info(Logs::main, QStringLiteral("sso login succ"));
        closePage();
        co_return;
    }
    // Fetched before closing: the error box then sits over the widget that hosts the page, not
    // over the page that is going away.
    QPointer<QWidget> context = _route ? _route->host() : nullptr;
    closePage();
    // A certificate error closes the page without a message.
    if (!rsp->isCertError() && context) {
        auto shown = showServerError(context, QStringLiteral("Failed to login."), rsp);
        co_await std::move(shown);
    }
}

// Logs in with the data of a launch link. delivered is true when the link arrives while the page
// is open, and the fields are then filled from it; start() passes false for data that was already
// waiting.
QCoro::Task<> LoginPage::launchLogin(bool delivered)
{
    QPointer<LoginPage> self(this);
    if (delivered) {
        app.log->info(Logs::main, QStringLiteral("login page got ipc data"));
    }
    // Holds its own reference, so the data stays valid here even if the server replaces its
    // launchInfo.
    const std::shared_ptr<LaunchInfo> info = app.ipcServer ? app.ipcServer->launchInfo : nullptr;
    if (!info) {
        co_return;
    }
    if (delivered) {
        _model->url = info->cliSvrBase;
        _model->userName = info->userName;
        // A password typed for another account must not be combined with the link's user name.
        _model->password.clear();
        _urlField->setText(_model->url);
        _userField->setText(_model->userName);
        _passwordField->setText(QString());
        // Shown, not typed: a pending address delay must not refresh now.
        ++_addressEdits;
        // The fields' change handlers store trimmed text in the model, so the link's exact values
        // are put back once the fields are set.
        _model->url = info->cliSvrBase;
        _model->userName = info->userName;
    }
    auto first = autoLoginOnce(*info, true);
    co_await std::move(first);
}

// One attempt with the launch data, plus at most one repeat after the user trusts the certificate.
// The repeat passes mayTrust as false, so a second certificate error is shown like any other
// failure.
QCoro::Task<> LoginPage::autoLoginOnce(LaunchInfo info, bool mayTrust)
{
    QPointer<LoginPage> self(this);
    app.log->info(Logs::main, QStringLiteral("auto login"));
    // info is a parameter held in this coroutine's frame, so the reference stays valid during the
    // request.
    auto login = withLoading([this, &info] { return _model->autoLogin(info); });
    std::shared_ptr<WebRsp> rsp = co_await std::move(login);
    if (!rsp) {
        co_return;
    }
    if (!rsp->hasError()) {
        app.log->info(Logs::main, QStringLiteral("auto login succ"));
        closePage();
        co_return;
    }
    if (rsp->isCertError() && mayTrust) {
        auto trust = _model->handleTrust(rsp);
        const bool trusted = co_await std::move(trust);
        if (self && trusted) {
            auto again = autoLoginOnce(std::move(info), false);
            co_await std::move(again);
        }
        co_return;
    }
    auto shown = showServerError(this, QStringLiteral("Failed to login."), rsp);
    co_await std::move(shown);
}

// Asks whether to go on with a server whose certificate failed verification. The coroutine that
// asked stays suspended until one of the buttons pops the answer.
QCoro::Task<bool> LoginPage::askTrustCert()
{
    MsgBoxOptions options;
    options.actions = [](DialogRoute* route) {
        QPointer<DialogRoute> guard(route);
        return QList<QWidget*>{
            UtilWidgets::nonDefaultButton(route,
                                          [guard] {
                                              if (guard) {
                                                  guard->pop(false);
                                              }
                                          }),
            UtilWidgets::defaultButton(
                [guard] {
                    if (guard) {
                        guard->pop(true);
                    }
                },
                QStringLiteral("Trust the API Server and continue")),
        };
    };
    const QString text = QStringLiteral("Tessaro Pallastro is attempting to log into the API Server  \"") + _model->url
        + QStringLiteral("\". The SSL certificate is invalid and cannot be used to verify the identity of the API "
                         "Server. Please contract your administrator for assistance.");
    auto box = UtilWidgets::msgBox(this, text, options);
    const bool trusted = co_await std::move(box);
    co_return trusted;
}

// Warns about differing versions and returns whether to continue. The link opens the download site
// and leaves the question open, so the user still has to choose.
QCoro::Task<bool> LoginPage::askUseVersion(QString clientVersion, QString serverVersion)
{
    const QString download = (app.config ? app.config->getDownloadWebsiteUrl() : QString()) + QStringLiteral("/?platform=1");
    // Both version texts are escaped because they are placed in rich text; the server's comes from
    // outside the program.
    auto* text = new QLabel(QStringLiteral("The current Pallastro version ") + clientVersion.toHtmlEscaped()
                            + QStringLiteral(" may be incompatible with the Kelvane version ")
                            + serverVersion.toHtmlEscaped()
                            + QStringLiteral(" and may not function properly. You can <a style=\"color:%1\" "
                                             "href=\"%2\">Open Website</a> to download another Pallastro version or "
                                             "continue with the current version.")
                                  .arg(WidgetSpec::primaryColor().name(), download.toHtmlEscaped()));
    text->setObjectName(QStringLiteral("versionText"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // Opens the address built above and ignores the one the label reports.
    connect(text, &QLabel::linkActivated, text, [download](const QString&) { UrlLauncher::open(QUrl(download)); });
    MsgBoxOptions options;
    options.title = QStringLiteral("Confirmation");
    options.child = text;
    options.actions = [](DialogRoute* route) {
        QPointer<DialogRoute> guard(route);
        return UtilWidgets::okCancelButtons(
            route,
            [guard] {
                if (guard) {
                    guard->pop(false);
                }
            },
            [guard] {
                if (guard) {
                    guard->pop(true);
                }
            },
            QStringLiteral("Continue"));
    };
    auto box = UtilWidgets::msgBox(this, QString(), options);
    const bool go = co_await std::move(box);
    co_return go;
}

// Begins a possible back-swipe. The position is taken relative to the top-level window, so the
// edge strip is the window's left 24 pixels wherever the page sits in it.
void LoginPage::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = mapTo(window(), event->position().toPoint());
    // Any new press drops an earlier start, so pressing another button in the middle of a drag
    // cancels the swipe.
    _swipeStart.reset();
    if (event->button() == Qt::LeftButton && at.x() <= swipeEdge) {
        _swipeStart = at;
    }
    QWidget::mousePressEvent(event);
}

void LoginPage::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second press soon after the first still begins a swipe.
    mousePressEvent(event);
}

void LoginPage::mouseReleaseEvent(QMouseEvent* event)
{
    if (_swipeStart && event->button() == Qt::LeftButton) {
        const QPoint at = mapTo(window(), event->position().toPoint());
        const QPoint start = *_swipeStart;
        _swipeStart.reset();
        // Only the horizontal distance counts. From a start at x = 20, a release at 120 closes the
        // page and one at 119 does not.
        if (at.x() - start.x() >= swipeDistance) {
            closePage();
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void LoginPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Loaded once and shared by later pages. While the image is missing the load is tried again at
    // each paint, and a flat colour is drawn instead.
    static QPixmap background;
    if (background.isNull()) {
        background.load(assetImage(QStringLiteral("login_bg.png")));
    }
    if (background.isNull()) {
        painter.fillRect(rect(), QColor(0xe8, 0xee, 0xf6));
        return;
    }
    const QPixmap scaled = background.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Centres the enlarged picture and lets the overhang fall outside. In a 1600 by 900 page a
    // square picture becomes 1600 by 1600 and is drawn from y = -350.
    painter.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
}
