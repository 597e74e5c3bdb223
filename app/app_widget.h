#pragma once

#include <QWidget>

// The root view: the application frame that holds the home page.
class PallastroApp : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* title = "Tessaro Pallastro";

    explicit PallastroApp(QWidget* parent = nullptr);
};
