#pragma once

#include <QWidget>

// The root view's only page.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool _shown = false;
};
