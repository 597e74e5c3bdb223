#pragma once

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

// One line of text cut with an ellipsis where the available width ends; the
// cut may fall inside a word.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QString text, QWidget* parent = nullptr);

    QString fullText() const { return _full; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    QString _full;
};

// Plain text in a style and alignment.
class TQLabel : public QLabel {
    Q_OBJECT
public:
    TQLabel(const QString& text, std::optional<QFont> style = std::nullopt,
            Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, QWidget* parent = nullptr);
};

// One line cut with an ellipsis; the whole text in a tooltip (500 ms) unless
// a maximum length is given and the text is shorter than it.
class WrappedText : public ElidedLabel {
    Q_OBJECT
public:
    WrappedText(const QString& text, std::optional<int> maxLength = std::nullopt,
                std::optional<QFont> style = std::nullopt, QWidget* parent = nullptr);
};

// The child in a bordered box whose title interrupts the top border line.
class GroupBox : public QWidget {
    Q_OBJECT
public:
    GroupBox(const QString& title, QWidget* child, QWidget* parent = nullptr);

    QString title() const { return _title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
};

// A check box with an optional leading image and a clickable text. It keeps
// its own tick from its first value on; only the user changes it.
class TextCheckBox : public QWidget {
    Q_OBJECT
public:
    TextCheckBox(const QString& text, bool value, std::function<void(bool)> onChanged, bool enabled = true,
                 QWidget* leading = nullptr, QWidget* parent = nullptr);

    bool value() const { return _value; }
    // The parent's value at a later rebuild: the box keeps the user's tick.
    void setParentValue(bool) {}
    QCheckBox* checkBox() const { return _box; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Space ticks and unticks, as a click does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void toggle();

    bool _value;
    bool _enabled;
    std::function<void(bool)> _onChanged;
    QCheckBox* _box;
};

// A flat text button: cut to maxLength characters + "..." when longer; in the
// primary colour and active with a tap action or a url (opened through the
// desktop's URL launcher), else grey and inert.
class Link : public QPushButton {
    Q_OBJECT
public:
    Link(const QString& text, std::optional<QUrl> url = std::nullopt, std::optional<int> maxLength = std::nullopt,
         std::function<void()> onTap = {}, QWidget* parent = nullptr);
};

// A Link cut to 25 characters (the whole label in a tooltip when cut) and,
// with a delete action, a delete button shown while the pointer is over it.
class LinkWithDelete : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxLength = 25;

    LinkWithDelete(const QString& label, std::function<void()> onTap, std::function<void()> onDelete = {},
                   QWidget* parent = nullptr);

    Link* link() const { return _link; }
    QPushButton* deleteButton() const { return _delete; }
    bool hovered() const { return _hovered; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Link* _link;
    QPushButton* _delete = nullptr;
    bool _hovered = false;
};
