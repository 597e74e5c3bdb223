#include "view/home_page.h"

#include "launcher.h"
#include "util/coro.h"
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
    // The login page will start from this model; until it exists, building
    // the model still hands a kept launch link over to the hand-over server.
    detach(Launcher::loadInitialLoginModel());
}
