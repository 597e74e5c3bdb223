#pragma once

#include <QFont>
#include <QObject>
#include <QString>

#include <functional>

class QKeyEvent;

namespace termweave {

// Appearance of one terminal view. The owner changes the fields and then
// calls notify(); every view showing the controller re-measures and repaints.
class TerminalViewController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool showLineNumbers = true;
    QString fontFamily;               // empty: the platform's default fixed-pitch family
    QFont::Weight fontWeight = QFont::Normal;
    double fontSize = 14.0;           // pixels
    // When set, a key event reaches the terminal only if this returns true.
    std::function<bool(QKeyEvent *)> keyFilter;

    void notify() { emit changed(); }

signals:
    void changed();
};

} // namespace termweave
