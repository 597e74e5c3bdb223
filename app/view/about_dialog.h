#pragma once

#include "util/config.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class DialogRoute;
class QLabel;
class QPushButton;

// The "About Tessaro Pallastro Client" box: product and software versions,
// source revision and release date, the maker's links and legal notices.
// The text is empty until the release file has been read.
class AboutDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* websiteUrl = "https://www.tessaro.example/";
    static constexpr const char* openSourceNoticeUrl = "https://www.tessaro.example/open-source-notice";

    explicit AboutDialog(DialogRoute* route, QWidget* parent = nullptr);

    // Opens the box modally over the context; completes when it closes.
    static QCoro::Task<> open(QWidget* context);

    // The marked-up text for the versions; an empty software version in the
    // release file gives way to the configuration's.
    static QString buildInfo(const QString& productVersion, const ReleaseInfo& release,
                             const QString& configSoftwareVersion);

    QCoro::Task<> getInfo();

    QString info() const { return _info; }
    QLabel* textBox() const { return _text; }
    QPushButton* okButton() const { return _ok; }

private:
    void onLinkActivated(const QString& link);

    DialogRoute* _route;
    QString _info;
    QLabel* _text = nullptr;
    QPushButton* _ok = nullptr;
};
