#include "view/home_page.h"

#include "launcher.h"
#include "util/coro.h"
#include "view/login_page.h"
#include "widget/message_box.h"

HomePage::HomePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomePage"));
    // Boxes of code without a screen of its own are shown over this page.
    MessageBox::homeContext = this;
}

void HomePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    MessageBox::homeContext = this;
    if (_shown) {
        return;
    }
    _shown = true;
    detach(openLoginPage(this));
}

QCoro::Task<> HomePage::openLoginPage(QWidget* context)
{
    QPointer<QWidget> guard(context);
    auto load = Launcher::loadInitialLoginModel();
    LoginModel model = co_await std::move(load);
    if (!guard) {
        co_return;
    }
    LoginPage::open(guard, std::move(model), [guard] {
        if (guard) {
            detach(Launcher::addNewConnection(guard));
        }
    });
}
