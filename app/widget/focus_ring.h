#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Shows which control has the keyboard focus: a ring in the primary colour
// around it, drawn above everything of its window. Fields and the terminal
// show the focus themselves (a coloured border, a cursor) and get none; a
// focus given by a mouse click gets none either, as the user is looking at
// the pointer.
class FocusRing : public QObject {
    Q_OBJECT
public:
    // Watches the focus of the whole application from now on (once).
    static void ensureInstalled();
    // The control that shows the ring now, or none.
    static QWidget* ringed();
    // Whether a control of this kind would show the ring when focused.
    static bool wantsRing(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    void follow(QWidget* target);
    void place();
    void watchChain(bool watch);

    QPointer<QWidget> _target;
    QPointer<QWidget> _ring;
    QList<QPointer<QWidget>> _chain; // the target and its ancestors: their moves move the ring
};
