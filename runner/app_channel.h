#pragma once

#include <pallastro/runner_api.h>

#include <QPointer>
#include <QStringList>
#include <QWidget>

// The executable's end of "channel.method.main": brings the main window to
// the front and lists the installed font families.
class AppChannel {
public:
    static AppChannel& instance();

    void setWindow(QWidget* window) { _window = window; }
    QWidget* window() const { return _window; }

    pallastro::MethodReply handleMethodCall(const QString& method, const QVariant& arguments);

    void bringToFront();
    static QStringList listFonts();

private:
    AppChannel() = default;

    QPointer<QWidget> _window;
};
