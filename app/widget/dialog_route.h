#pragma once

#include <QDialog>
#include <QPointer>
#include <QVariant>

#include <functional>

class QGraphicsOpacityEffect;
class QPushButton;
class QVariantAnimation;

// One modal layer on a window's screen stack: a barrier over the whole
// window (black at 20 % opacity) with the dialog's content centred on it.
// The content closes the layer with pop(value); the layer then emits
// finished() and value() holds what it was closed with (invalid: nothing).
// Whoever awaits finished() deletes the layer afterwards, never before: a
// layer deleted on close would take a queued resumption with it.
//
// With a window to cover, the layer is a child of that window, so the
// barrier and fades are drawn by the window itself; input to the rest of the
// window is held back while the layer is the topmost one. Without a window
// (no context yet) it is a frameless application-modal window of its own.
class DialogRoute : public QDialog {
    Q_OBJECT
public:
    struct Options {
        bool closeByOutside = false;
        bool barrier = true;   // draw the 20 % black barrier
        int fadeMs = 200;      // fade in and out; 0 shows and removes at once
        bool fill = false;     // the content covers the whole layer
        // A page's way back: what Escape and the mouse's Back button do on
        // a layer that is neither a closable box nor a framed dialog.
        std::function<void()> onBack;
    };

    DialogRoute(QWidget* context, Options options);
    ~DialogRoute() override;

    void setContent(QWidget* content);
    QWidget* content() const { return _content; }
    // The window this layer covers, or none.
    QWidget* host() const { return _host; }
    bool closeByOutside() const { return _options.closeByOutside; }

    // Closes the layer with the value, after the fade-out. A second call
    // while closing changes nothing.
    void pop(const QVariant& value = {});
    QVariant value() const { return _value; }
    bool isClosing() const { return _closing; }

    // Opens the layer (non-blocking).
    void open() override;

    // The topmost open layer over a window, or none.
    static DialogRoute* topmost(QWidget* window);
    // The layer that holds the widget, or none.
    static DialogRoute* of(QWidget* widget);

    // The button that Enter presses when the focus is not on a button: one
    // marked default, else the last shown primary button of the kit.
    QPushButton* primaryButton() const;
    // Escape and the mouse's Back button: a box closable from outside
    // closes, a page goes back, a framed dialog does what its title bar's
    // close button does.
    void goBack();
    // Where the focus goes when the layer has closed, instead of where it
    // was when it opened: the window beneath asked for it meanwhile.
    void deferFocus(QWidget* widget) { _focusBefore = widget; }
    // Where the focus goes when the layer opens: the first field to type
    // into, else the primary button, else the first control Tab visits.
    QWidget* firstFocus() const;

    static constexpr QRgb barrierColor = 0x33000000;

signals:
    void opened();

public slots:
    // Escape and the toolkit's own rejection: only a layer closable from
    // outside gives in.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitHost();
    void returnFocus();
    // The controls Tab visits, in order.
    QList<QWidget*> tabRound() const;
    bool hasTextFields() const;
    // Whether the widget belongs to this layer and not to one opened over it.
    bool owns(const QWidget* widget) const;
    void fade(qreal from, qreal to, std::function<void()> then);

    Options _options;
    QPointer<QWidget> _host;
    QWidget* _content = nullptr;
    QVariant _value;
    bool _closing = false;
    bool _finishing = false;
    QGraphicsOpacityEffect* _opacity = nullptr;
    QPointer<QVariantAnimation> _animation;
    // Where the keyboard focus was when the layer opened; it goes back there.
    QPointer<QWidget> _focusBefore;
};
