// The yardstick of the start-up benchmark: a Qt window of the main window's
// size, centred as it is, with one line of text in its top row, and nothing
// else.

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tessaro Pallastro"));
    window.resize(1100, 825);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(4, 2, 0, 0);
    column->addWidget(new QLabel(QStringLiteral("File   Edit   Connect   Network Setting   View   Help")));
    column->addStretch(1);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        window.move(screen->geometry().center() - window.rect().center());
    }
    window.show();
    return application.exec();
}
