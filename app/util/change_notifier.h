#pragma once

#include <QObject>

// A plain change notification with no state of its own: listeners connect to
// changed() and re-read whatever they show from the owner.
class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void notify() { emit changed(); }

signals:
    void changed();
};
