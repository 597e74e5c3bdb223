/*
 * Wraps either a QLineEdit or a QPlainTextEdit in a fixed-height widget and sets it up from one
 * options struct. The constructor picks the editor by the line count, connects its signals to the
 * option callbacks and makes it the focus proxy; the accessors then work on whichever editor
 * exists. The number and search fields are thin subclasses: a helper fills in the options before
 * the base constructor runs, so they add no editing logic of their own. The callbacks stay in the
 * stored options for the life of the field.
 */
#include "widget/tq/tq_text_field.h"

#include "widget/widget_look.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>

#include <charconv>

namespace {

// The colours and the class name go in with a single arg call, so inserted text is not searched
// for markers again. With "QLineEdit" the rules read "QLineEdit { ... }", "QLineEdit:focus { ...
// }" and "QLineEdit:disabled { ... }".
QString fieldStyle(const char* cls)
{
    return QStringLiteral("%1 { border: 1px solid %2; border-radius: 4px; padding: 0 8px; background: white;"
                          " color: black; selection-background-color: %3; }"
                          " %1:focus { border-color: %4; }"
                          " %1:disabled { background: %5; color: gray; }")
        .arg(QLatin1String(cls), WidgetSpec::borderColor().name(),
             WidgetSpec::listSelectionBackcolor().name(), WidgetSpec::primaryColor().name(),
             WidgetSpec::disabledFillColor().name());
}

QIcon drawnIcon(bool magnifier)
{
    QPixmap pixmap(18, 18);
    // A new pixmap has undefined contents, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::gray, 1.6, Qt::SolidLine, Qt::RoundCap));
    if (magnifier) {
        p.drawEllipse(QRectF(3, 3, 9, 9));
        // The circle has its centre at 7.5 and a radius of 4.5, so its edge on the diagonal lies
        // near 10.7; the handle starts at 11 to meet it.
        p.drawLine(QPointF(11, 11), QPointF(15, 15));
    } else {
        p.drawLine(QPointF(5, 5), QPointF(13, 13));
        p.drawLine(QPointF(13, 5), QPointF(5, 13));
    }
    return QIcon(pixmap);
}

// Names the events that eventFilter swallows. Paint, focus, resize and other types are absent, so
// a blocked editor still draws itself and follows its layout.
bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

} // namespace

void TQTextField::keyPressEvent(QKeyEvent* event)
{
    // A QLineEdit emits returnPressed and then lets the key pass on to its parent, which is this
    // widget. Accepting it ends the journey here; without onSubmitted it goes on upwards as usual.
    if (_line && _options.onSubmitted && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

TQTextField::TQTextField(TQTextFieldOptions options, QWidget* parent) : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("tqTextField"));
    // Zero or a negative count is treated as one line. A count of 3 gives a height of 75 px and
    // the multi-line editor.
    const int lines = std::max(1, _options.lines);
    setFixedHeight(lineHeight * lines);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QFont font = Themes::defaultTextStyle();
    if (_options.style) {
        // Attributes the given style leaves unset are filled in from the default font.
        font = _options.style->resolve(font);
    }
    QWidget* editor = nullptr;
    if (lines == 1) {
        _line = new QLineEdit(_options.text);
        // One "•" per hidden character.
        _line->setStyleSheet(fieldStyle("QLineEdit") + QStringLiteral(" QLineEdit { lineedit-password-character: 8226; }"));
        _line->setReadOnly(_options.readOnly);
        _line->setEchoMode(_options.obscureText ? QLineEdit::Password : QLineEdit::Normal);
        if (_options.maxLength) {
            // The initial text is already in the editor, and setMaxLength cuts it as well: with a
            // limit of 4, "abcdef" becomes "abcd".
            _line->setMaxLength(*_options.maxLength);
        }
        if (_options.inputFilter) {
            // setValidator does not take ownership, so the editor is made the parent and deletes
            // the validator with itself.
            _options.inputFilter->setParent(_line);
            _line->setValidator(_options.inputFilter);
        }
        _line->setPlaceholderText(_options.hintText);
        if (!_options.leadingIcon.isNull()) {
            _line->addAction(_options.leadingIcon, QLineEdit::LeadingPosition);
        }
        // textEdited reports the user's edits and not setText, so a value set by code does not
        // come back through onChanged.
        connect(_line, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (_options.onChanged) {
                _options.onChanged(text);
            }
        });
        // With a validator in place, returnPressed is emitted only while the text is acceptable.
        connect(_line, &QLineEdit::returnPressed, this, [this] {
            if (_options.onSubmitted) {
                _options.onSubmitted(_line->text());
            }
        });
        editor = _line;
    } else {
        _plain = new QPlainTextEdit(_options.text);
        _plain->setStyleSheet(fieldStyle("QPlainTextEdit"));
        _plain->setReadOnly(_options.readOnly);
        _plain->setPlaceholderText(_options.hintText);
        _plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        connect(_plain, &QPlainTextEdit::textChanged, this, [this] {
            QString text = _plain->toPlainText();
            if (_options.maxLength && text.size() > *_options.maxLength) {
                // Refused beyond the limit: the edit is undone, not reported.
                const QSignalBlocker block(_plain);
                // Without the blocker above, setPlainText would emit textChanged and enter this
                // lambda again. It also puts the cursor at the start, so the cursor is moved back
                // to the end.
                text.truncate(*_options.maxLength);
                _plain->setPlainText(text);
                _plain->moveCursor(QTextCursor::End);
                return;
            }
            if (_options.onChanged) {
                _options.onChanged(text);
            }
        });
        editor = _plain;
    }
    editor->setFont(font);
    editor->setInputMethodHints(_options.keyboardType);
    editor->setEnabled(_options.enabled.value_or(true));
    editor->setFixedHeight(lineHeight * lines);
    if (_options.readOnly && _options.obscureText) {
        // Nothing to select, copy or drag in a hidden read-only value.
        editor->setContextMenuPolicy(Qt::NoContextMenu);
        editor->setFocusPolicy(Qt::NoFocus);
        editor->installEventFilter(this);
    }
    layout->addWidget(editor);
    // Calling setFocus on the field now lands in the editor.
    setFocusProxy(editor);
    if (_options.autofocus) {
        editor->setFocus(Qt::OtherFocusReason);
    }
}

QString TQTextField::text() const
{
    return _line ? _line->text() : _plain->toPlainText();
}

void TQTextField::setText(const QString& text)
{
    // Here the two editors differ: the QLineEdit leaves onChanged uncalled, while the
    // QPlainTextEdit emits textChanged and so runs the handler with its length check.
    if (_line) {
        _line->setText(text);
    } else {
        _plain->setPlainText(text);
    }
}

QWidget* TQTextField::editor() const
{
    return _line ? static_cast<QWidget*>(_line) : static_cast<QWidget*>(_plain);
}

bool TQTextField::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the event before the editor sees it. The constructor installs this
    // filter for read-only obscured fields alone.
    if (watched == editor() && isInputEvent(event->type())) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- IntTextField ---------------------------------------------------------

namespace {
TQTextFieldOptions intOptions(std::optional<int> value, std::function<void(std::optional<int>)> onChanged)
{
    TQTextFieldOptions options;
    options.text = value ? QString::number(*value) : QString();
    options.keyboardType = Qt::ImhDigitsOnly;
    // The star accepts an empty text too, so the field can be cleared. The validator has no parent
    // until the base constructor adopts it.
    options.inputFilter = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")));
    options.onChanged = [onChanged](const QString& text) {
        if (onChanged) {
            onChanged(IntTextField::parse(text));
        }
    };
    return options;
}
} // namespace

IntTextField::IntTextField(std::optional<int> value, std::function<void(std::optional<int>)> onChanged,
                           QWidget* parent)
    : TQTextField(intOptions(value, std::move(onChanged)), parent)
{
}

std::optional<int> IntTextField::parse(const QString& text)
{
    const QByteArray digits = text.toLatin1();
    int value = 0;
    const char* end = digits.constData() + digits.size();
    // The whole text must be consumed: "12a" stops at the "a" and gives none, and so does
    // "99999999999", which overflows int. "007" gives 7. Characters outside Latin-1 were turned
    // into "?" and stop the parse as well.
    const auto [ptr, ec] = std::from_chars(digits.constData(), end, value);
    if (digits.isEmpty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// ---- SearchTextField ------------------------------------------------------

namespace {
TQTextFieldOptions searchOptions(QString text, std::function<void(const QString&)> onChanged,
                                 std::function<void(const QString&)> onSubmitted, QString placeholder,
                                 bool searchGlyph)
{
    TQTextFieldOptions options;
    options.text = std::move(text);
    options.onChanged = std::move(onChanged);
    options.onSubmitted = std::move(onSubmitted);
    options.hintText = std::move(placeholder);
    options.enabled = true;
    if (searchGlyph) {
        options.leadingIcon = drawnIcon(true);
    }
    return options;
}
} // namespace

SearchTextField::SearchTextField(QString text, std::function<void(const QString&)> onChanged,
                                 std::function<void(const QString&)> onSubmitted, std::function<void()> onClear,
                                 QString placeholder, bool searchGlyph, QWidget* parent)
    : TQTextField(searchOptions(std::move(text), std::move(onChanged), std::move(onSubmitted),
                                std::move(placeholder), searchGlyph),
                  parent)
{
    setObjectName(QStringLiteral("searchTextField"));
    // lineEdit() is set here because searchOptions keeps the default of one line. A click on the
    // cross calls onClear and leaves the text as it is, so emptying the field is up to that
    // callback.
    QAction* clear = lineEdit()->addAction(drawnIcon(false), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("searchClear"));
    connect(clear, &QAction::triggered, this, [onClear] {
        if (onClear) {
            onClear();
        }
    });
}
