#pragma once

#include "widget/dialog_route.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QPoint>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QVBoxLayout;
class QPushButton;
class QScrollArea;
class QVariantAnimation;
class QWidget;
class WebExeption;
struct WebRsp;

// Builds a dialog's content for the layer it is shown in (its context).
using DialogBuilder = std::function<QWidget*(DialogRoute*)>;
// Builds the action buttons of a box for its layer.
using DialogActions = std::function<QList<QWidget*>(DialogRoute*)>;

// The named arguments of UtilWidgets::msgBox.
struct MsgBoxOptions {
    QString title = QStringLiteral("Warning");
    bool yesno = false;
    // The caller's buttons instead of "OK" / "No" and "Yes"; they close the
    // box themselves (DialogRoute::pop with a bool).
    DialogActions actions;
    // Shown in place of the text; the box takes it over.
    QWidget* child = nullptr;
};

// The standard dialog frame: a 36 px title bar in the primary colour with
// the title and a round close button, the content (scrolling vertically
// when taller than the dialog), and the row of actions when there are any.
class NormalDialog : public QFrame {
    Q_OBJECT
public:
    NormalDialog(DialogRoute* context, QWidget* content, const QString& title, const QList<QWidget*>& actions,
                 std::function<void()> onPressedClose);

    QPushButton* closeButton() const { return _close; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* _close = nullptr;
};

// One row of a DialogItems form: a label text, or a label control that is
// shown instead, and the value control.
struct DialogItem {
    QString label;
    QWidget* labelWidget = nullptr;
    QWidget* value = nullptr;
};

// A two-column form: right-aligned labels of a fixed width beside their
// controls, one row of the given height per item.
class DialogItems : public QWidget {
    Q_OBJECT
public:
    DialogItems(const QList<DialogItem>& items, int rowHeight, int labelWidth, QWidget* parent = nullptr);
};

// One row of a list: alternating background, hover and selection colours
// (changes animate over 200 ms), taps reported with the row's index.
class ListItem : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor backColor READ backColor WRITE setBackColor)
public:
    ListItem(int index, bool selected, QWidget* child, QWidget* parent = nullptr);

    int index() const { return _index; }
    QColor backColor() const { return _back; }
    void setBackColor(const QColor& color);
    // The colour the row is heading for.
    QColor targetColor() const;

    std::function<void(int)> onTap;
    std::function<void(int)> onDoubleTap;
    std::function<void(QPoint, int)> onRightTap; // global position, index

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void animateTo(const QColor& color);

    int _index;
    bool _selected;
    bool _hovered = false;
    QColor _back;
    QVariantAnimation* _animation;
};

// The shared ways of showing dialogs and message boxes, and the kit's
// ready-made pieces. Static operations only.
class UtilWidgets {
public:
    // Opens the built content modally over the caller's window and completes
    // with the value it closes with, or none. With closeByOutside a tap on
    // the barrier or Escape closes it with none; otherwise only its own
    // controls close it.
    template<typename T>
    static QCoro::Task<std::optional<T>> normalShowDialog(DialogBuilder builder, QWidget* context,
                                                          bool closeByOutside = false);
    static QCoro::Task<QVariant> showDialogValue(DialogBuilder builder, QWidget* context,
                                                 DialogRoute::Options options);
    // A dialog that is still a window of its own (not built by the kit):
    // shown modally; completes with its result code once it has closed. The
    // caller reads the dialog's result and deletes it.
    static QCoro::Task<int> normalShowDialog(QDialog* dialog);

    static QWidget* normalDialog(DialogRoute* context, QWidget* content, const QString& title,
                                 const QList<QWidget*>& actions = {}, std::function<void()> onPressedClose = {});

    static QPushButton* defaultButton(std::function<void()> onPressed, const QString& title = QStringLiteral("OK"));
    static QPushButton* nonDefaultButton(QWidget* context, std::function<void()> onPressed,
                                         const QString& title = QStringLiteral("Cancel"));
    static QList<QWidget*> okCancelButtons(QWidget* context, std::function<void()> onCancel,
                                           std::function<void()> onOk, const QString& ok = QStringLiteral("OK"));

    // A warning, information or error box bound to the caller's window.
    static QCoro::Task<bool> msgBox(QWidget* context, QString text, MsgBoxOptions options = {});

    // A failed server result; a 401 logs the user out first.
    static QCoro::Task<> webMsgbox(QWidget* context, QString text, WebRsp reply);
    // A server call that ended in WebExeption; an empty text shows the
    // exception's description.
    static QCoro::Task<> webExeptionMsgbox(QWidget* context, QString text, WebExeption exception);

    static QWidget* normalBorder(QWidget* child);
    static QWidget* normalAddButton(QWidget* context, std::function<void()> onTap);
    static QWidget* successfulIcon();
    // Lays out a success notification's content: the green tick beside a
    // column headed by the bold title (a label with that object name). The
    // caller adds its lines to the column returned.
    static QVBoxLayout* successColumn(QWidget* content, const QString& title, int titleSize, const QString& titleName,
                                      int spacing = 6);
    static QWidget* searchIcon();
    static QLabel* dropdownIcon(std::optional<QColor> color = std::nullopt);
    static QLabel* dropupIcon();
    static ListItem* normalListItem(int index, std::function<void(int)> onTap, bool selected, QWidget* child);
    static ListItem* menuListItem(int index, std::function<void(int)> onDoubleTap,
                                  std::function<void(QPoint, int)> onRightTap, std::function<void(int)> onTap,
                                  bool selected, QWidget* child);
    static QWidget* listItemText(const QString& text);
    static QWidget* normalListTitle(const QStringList& titles, const QList<int>& flexes);

    // Closes the layer with the value when run (nothing once it is gone).
    static std::function<void()> closeWith(DialogRoute* route, QVariant value);
    // A box's content, at most 480 px wide: the icon (when given) and a 10 px
    // gap, then the text, or the caller's control in its place.
    static QWidget* messageContent(QWidget* icon, const QString& text, QWidget* child = nullptr);

    // The icon of a box title: information, warning, error; else none.
    static QString titleIcon(const QString& title);
};

template<typename T>
QCoro::Task<std::optional<T>> UtilWidgets::normalShowDialog(DialogBuilder builder, QWidget* context,
                                                            bool closeByOutside)
{
    DialogRoute::Options options;
    options.closeByOutside = closeByOutside;
    auto shown = showDialogValue(std::move(builder), context, options);
    const QVariant value = co_await std::move(shown);
    if (!value.isValid()) {
        co_return std::nullopt;
    }
    co_return value.value<T>();
}
