#include "app_widget.h"

#include "util/coro.h"
#include "view/home_page.h"
#include "view/util_functions.h"
#include "widget/focus_ring.h"
#include "widget/widget_look.h"

#include <QCloseEvent>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

PallastroApp::PallastroApp(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PallastroApp"));
    Themes::applyLightTheme();
    // Keyboard focus shows from the first key, before any dialog has opened.
    FocusRing::ensureInstalled();
    setWindowTitle(QLatin1String(title));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _home = new HomePage(this);
    layout->addWidget(_home);
}

void PallastroApp::closeEvent(QCloseEvent* event)
{
    if (_mayClose) {
        event->accept();
        return;
    }
    event->ignore();
    requestClose();
}

void PallastroApp::requestClose()
{
    // A second request while the question is open, or while the program is
    // quitting, adds nothing.
    if (_asking) {
        return;
    }
    _asking = true;
    detach(onCloseRequested());
}

QCoro::Task<> PallastroApp::onCloseRequested()
{
    QPointer<PallastroApp> self(this);
    bool close = false;
    try {
        auto answer = _home->onCloseWindow();
        close = co_await std::move(answer);
    } catch (...) {
        // The next request asks again; the failure itself is logged by detach.
        if (self) {
            _asking = false;
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    if (close && !isWindow()) {
        // The executable's window goes with the process.
        UtilFunctions::exitHook()(0);
        co_return;
    }
    _asking = false;
    if (close) {
        _mayClose = true;
        // Without a question the answer arrives inside the close request
        // itself, where a second close() would be ignored: close on the next turn.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}
