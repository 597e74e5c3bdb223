#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QTimer;
class QVariantAnimation;

// One toast: the text in a blue box at the bottom centre of its window,
// fading in after its first frame and out shortly before it is removed.
class ToastView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxLength = 64;

    ToastView(const QString& text, QWidget* window, int lifeMs);

    QString shownText() const;
    bool visibleFlag() const { return _visible; }
    qreal opacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void fadeTo(bool visible);

    bool _visible = false;
    QGraphicsOpacityEffect* _opacity;
    QVariantAnimation* _fade;
    class QLabel* _label;
};

// The one toast of the main window: each show replaces the toast that is
// shown at once (no fade) and lasts `lifeMs` (5 s).
class ToastNotification : public QObject {
    Q_OBJECT
public:
    explicit ToastNotification(QObject* parent = nullptr, int lifeMs = 5000);

    void show(QWidget* context, const QString& text);
    // The toast on screen, or none.
    ToastView* current() const { return _inserted ? _entry.data() : nullptr; }
    int lifeMs() const { return _lifeMs; }

private:
    void _createOverlay(const QString& text, QWidget* window);
    void _insertOverlay();
    void _removeOverlay();

    int _lifeMs;
    QPointer<ToastView> _entry;
    bool _inserted = false;
    QTimer* _timer = nullptr;
};
