#pragma once

#include <QObject>

// The one toast of the main window.
class ToastNotification : public QObject {
    Q_OBJECT
public:
    explicit ToastNotification(QObject* parent = nullptr) : QObject(parent) {}
};
