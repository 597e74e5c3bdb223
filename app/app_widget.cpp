#include "app_widget.h"

#include "view/home_page.h"
#include "widget/widget_look.h"

#include <QLocale>
#include <QVBoxLayout>

PallastroApp::PallastroApp(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PallastroApp"));
    Themes::applyLightTheme();
    setWindowTitle(QLatin1String(title));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new HomePage(this));
}
