#pragma once

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QWidget>

#include <functional>

class Config;
class DialogRoute;
class QPushButton;

// The licence agreement the user consents to before using the program. The
// consent is stored in the configuration, so the page is shown once; "I
// ACCEPT" does nothing until the box is ticked, and declining ends the
// process.
class LicenseAgreementPage : public QWidget {
    Q_OBJECT
public:
    LicenseAgreementPage(DialogRoute* route, Config* config, QWidget* parent = nullptr);

    // Opens the page modally over the context. True when the user accepted;
    // after a decline the process is ending and the answer is false.
    static QCoro::Task<bool> show(QWidget* context, Config* config);

    // How declining ends the process; QCoreApplication::exit(0) unless a
    // test replaces it (an empty function restores that).
    static void setExitForTests(std::function<void()> exit);

    bool accepted() const { return _accepted; }
    QPushButton* acceptButton() const { return _accept; }
    QPushButton* cancelButton() const { return _cancel; }
    QWidget* checkIcon() const { return _check; }

    void onPressedOk();
    void onAccept();
    QCoro::Task<> onPressedCancel();
    void onDonotAccept();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The box to tick takes the keyboard when the page is shown.
    void showEvent(QShowEvent* event) override;

private:
    void redraw();

    DialogRoute* _route;
    Config* _config;
    bool _accepted = false;
    bool _confirming = false;
    QLabel* _check = nullptr;
    QPushButton* _accept = nullptr;
    QPushButton* _cancel = nullptr;
};
