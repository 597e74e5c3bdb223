#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class HomePage;

// The root view: the application frame that holds the home page. A close
// request is answered by the home page; the window goes only when it agrees.
class PallastroApp : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* title = "Tessaro Pallastro";

    explicit PallastroApp(QWidget* parent = nullptr);

    HomePage* homePage() const { return _home; }

    // The main window's close handling, whichever window hosts this view:
    // asks the home page and, when it agrees, closes this view's own window
    // or, inside the executable's window, ends the program with 0.
    void requestClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Asks the home page without blocking the close request: the event is
    // refused at once, and the window closes itself once the answer is yes.
    QCoro::Task<> onCloseRequested();

    HomePage* _home = nullptr;
    bool _asking = false;
    bool _mayClose = false;
};
