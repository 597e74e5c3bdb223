/*
 * Builds small controls out of Qt widgets: text that is cut to fit, a titled box, a tick row and
 * links. The eliding label keeps its full string apart from the text it displays and cuts it anew
 * when its width or font changes. The tick row and the links take the user's input and pass it to
 * handlers given at construction, some of which may be empty. Fonts and colours come largely from
 * the shared theme helpers.
 */
#include "widget/tq/tq_controls.h"

#include "util/string_helper.h"
#include "util/url_launcher.h"
#include "widget/widget_look.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// ---- ElidedLabel ----------------------------------------------------------

ElidedLabel::ElidedLabel(QString text, QWidget* parent) : QLabel(parent), _full(std::move(text))
{
    // Markup characters are shown as typed, and the ellipsis cannot cut through a tag.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // QLabel's own minimum would be the width of the displayed text and would keep a layout from
    // making the label narrower.
    return {0, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const
{
    // Measured on the full text, not the displayed one: a label that had once been cut would
    // otherwise ask only for its cut width.
    return {fontMetrics().horizontalAdvance(_full) + 2, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Where the cut falls and how wide the hint is both depend on the font. This also covers
    // WrappedText, which sets its font after the base constructor has already cut the text.
    if (event->type() == QEvent::FontChange) {
        elide();
        updateGeometry();
    }
}

void ElidedLabel::elide()
{
    const int available = contentsRect().width();
    // Without any width there is nothing to fit into, so the full text stays until a resize brings
    // a real width.
    setText(available <= 0 ? _full : fontMetrics().elidedText(_full, Qt::ElideRight, available));
}

// ---- TQLabel, WrappedText -------------------------------------------------

TQLabel::TQLabel(const QString& text, std::optional<QFont> style, Qt::Alignment alignment, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setFont(style.value_or(Themes::defaultTextStyle()));
    setAlignment(alignment);
}

WrappedText::WrappedText(const QString& text, std::optional<int> maxLength, std::optional<QFont> style,
                         QWidget* parent)
    : ElidedLabel(text, parent)
{
    setFont(style.value_or(Themes::defaultTextStyle()));
    // The test compares character counts, not whether the text is really cut: with a maximum of
    // 20, a text of 19 gets no tooltip and one of 20 does.
    if (!(maxLength && text.size() < *maxLength)) {
        WidgetSpec::normalTooltip(this, text, 500);
    }
}

// ---- GroupBox -------------------------------------------------------------

namespace {
// Distance of the top border from the widget's upper edge; it leaves room for the upper half of
// the title, which is centred on that line.
constexpr int groupBoxTopEdge = 10;
constexpr int groupBoxTitleLeft = 12;
} // namespace

GroupBox::GroupBox(const QString& title, QWidget* child, QWidget* parent) : QWidget(parent), _title(title)
{
    setObjectName(QStringLiteral("groupBox"));
    setFont(Themes::defaultTextStyle());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    const int titleHalf = fontMetrics().height() / 2;
    // The font must be set before this, as the top margin depends on it: a font height of 16 gives
    // max(10, 8) + 11 = 21, a height of 24 gives 12 + 11 = 23, so that a tall title does not touch
    // the child.
    layout->setContentsMargins(10 + 1, std::max(groupBoxTopEdge, titleHalf) + 10 + 1, 10 + 1, 10 + 1);
    if (child) {
        layout->addWidget(child);
    }
}

void GroupBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const BorderDecoration border = WidgetSpec::borderDecoration();
    // The half pixels centre a 1 px line on whole pixels, which keeps it sharp under antialiasing.
    // In a widget of 200 x 100 the box runs from (0.5, 10.5) to (199.5, 99.5).
    QRectF box(0.5, groupBoxTopEdge + 0.5, width() - 1, height() - groupBoxTopEdge - 1);
    p.setPen(QPen(border.color, border.width));
    p.drawRoundedRect(box, border.radius, border.radius);
    // The title sits on the dialog's background, so that it cuts the line.
    const QFontMetrics metrics(font());
    const int titleWidth = metrics.horizontalAdvance(_title);
    // Must be filled after the border is drawn, since it erases part of it. The 8 extra pixels
    // leave a gap of 4 on each side of the text.
    QRect titleRect(groupBoxTitleLeft, groupBoxTopEdge - metrics.height() / 2, titleWidth + 8, metrics.height());
    p.fillRect(titleRect, palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(titleRect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, _title);
}

// ---- TextCheckBox ---------------------------------------------------------

TextCheckBox::TextCheckBox(const QString& text, bool value, std::function<void(bool)> onChanged, bool enabled,
                           QWidget* leading, QWidget* parent)
    : QWidget(parent), _value(value), _enabled(enabled), _onChanged(std::move(onChanged)), _box(new QCheckBox)
{
    setObjectName(QStringLiteral("textCheckBox"));
    setCursor(Qt::PointingHandCursor);
    // The row, not the drawn box, is the control the keyboard reaches.
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _box->setChecked(value);
    _box->setEnabled(enabled);
    // The row handles every click, so that box and text toggle alike.
    _box->setAttribute(Qt::WA_TransparentForMouseEvents);
    _box->setFocusPolicy(Qt::NoFocus);
    _box->setStyleSheet(WidgetSpec::checkBoxStyle());
    row->addWidget(_box);
    row->addSpacing(4);
    if (leading) {
        row->addWidget(leading);
        row->addSpacing(3);
    }
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("textCheckBoxText"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(Themes::defaultTextStyle());
    label->setEnabled(enabled);
    row->addWidget(label);
    row->addStretch(1);
}

void TextCheckBox::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the row cancels the click, as on an ordinary button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        toggle();
    }
}

void TextCheckBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && !(event->modifiers() & ~Qt::KeypadModifier)) {
        // A held key toggles once; its repeats are still accepted, so they do not reach the
        // parent.
        if (!event->isAutoRepeat()) {
            toggle();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TextCheckBox::toggle()
{
    // The row widget itself stays enabled for Qt, only the box and the text are disabled, so mouse
    // releases still arrive and have to be refused here.
    if (!_enabled) {
        return;
    }
    _value = !_value;
    _box->setChecked(_value);
    // Called last, so a handler that reads value() or the box finds the new state.
    if (_onChanged) {
        _onChanged(_value);
    }
}

// ---- Link, LinkWithDelete -------------------------------------------------

Link::Link(const QString& text, std::optional<QUrl> url, std::optional<int> maxLength, std::function<void()> onTap,
           QWidget* parent)
    : QPushButton(maxLength ? StringHelper::ellipses(text, *maxLength) : text, parent)
{
    setObjectName(QStringLiteral("link"));
    setFlat(true);
    setFont(Themes::defaultTextStyle());
    const bool active = bool(onTap) || (url && url->isValid());
    setEnabled(active);
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setStyleSheet(WidgetSpec::textButtonStyle()
                  + QStringLiteral(" QPushButton { color: %1; } QPushButton:disabled { color: gray; }")
                        .arg(WidgetSpec::primaryColor().name()));
    if (active) {
        connect(this, &QPushButton::clicked, this, [url, onTap] {
            if (onTap) {
                onTap();
            } else {
                // Reading the url needs no check: the link is connected only when active, and
                // without a tap action that means a valid url was given. With both, the tap action
                // wins.
                UrlLauncher::open(*url);
            }
        });
    }
}

LinkWithDelete::LinkWithDelete(const QString& label, std::function<void()> onTap, std::function<void()> onDelete,
                               QWidget* parent)
    : QWidget(parent), _link(new Link(label, std::nullopt, maxLength, std::move(onTap)))
{
    setObjectName(QStringLiteral("linkWithDelete"));
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(_link);
    if (label.size() > maxLength) {
        WidgetSpec::normalTooltip(_link, label, 1000);
    }
    // Without a delete action _delete stays null, which is why the enter and leave handlers test
    // it.
    if (onDelete) {
        _delete = new QPushButton;
        _delete->setObjectName(QStringLiteral("linkDelete"));
        _delete->setIcon(QIcon(assetImage(QStringLiteral("delete.svg"))));
        _delete->setIconSize(QSize(22, 22));
        _delete->setFixedSize(26, 26);
        _delete->setFlat(true);
        _delete->setCursor(Qt::PointingHandCursor);
        _delete->setStyleSheet(WidgetSpec::normalIconButtonStyle());
        connect(_delete, &QPushButton::clicked, this, [onDelete] { onDelete(); });
        // Keeps its room while hidden, so the row does not jump on hover.
        QSizePolicy policy = _delete->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        _delete->setSizePolicy(policy);
        _delete->hide();
        row->addWidget(_delete);
    }
    row->addStretch(1);
}

void LinkWithDelete::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    if (_delete) {
        _delete->show();
    }
    QWidget::enterEvent(event);
}

void LinkWithDelete::leaveEvent(QEvent* event)
{
    _hovered = false;
    // Moving the pointer from the row onto one of its children sends the row no leave event, so
    // the button stays visible while it is being clicked.
    if (_delete) {
        _delete->hide();
    }
    QWidget::leaveEvent(event);
}
