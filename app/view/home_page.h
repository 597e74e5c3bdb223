#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

// The root view's only page.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The login page over the page, once its first frame is on screen.
    static QCoro::Task<> openLoginPage(QWidget* context);

    bool _shown = false;
};
