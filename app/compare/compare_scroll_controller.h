#pragma once

#include <QObject>

#include <cmath>

// A scroll position that the two compare panes share. The view that shows
// it attaches itself with its scroll extent; the controller moves it with
// jumpTo and the view follows positionChanged.
class CompareScrollController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool hasView() const { return _attached; }
    // NaN until the view knows its extent.
    double maxScrollExtent() const { return _maxScrollExtent; }
    double position() const { return _position; }

    void attach(double maxScrollExtent)
    {
        _attached = true;
        _maxScrollExtent = maxScrollExtent;
    }
    void detach()
    {
        _attached = false;
        _maxScrollExtent = std::nan("");
    }
    void jumpTo(double position)
    {
        _position = position;
        emit positionChanged(position);
    }

signals:
    void positionChanged(double position);

private:
    bool _attached = false;
    double _maxScrollExtent = std::nan("");
    double _position = 0;
};
