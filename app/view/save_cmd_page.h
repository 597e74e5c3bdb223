#pragma once

#include "mgr/local_cmd.h"
#include "model/tag_info.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class Connection;
class DialogRoute;
class QHBoxLayout;

// The "Save Command Output" dialog: uploads one recorded output of a session
// to the server as device data, under the tenant's full-command name when
// one is defined, with the tags the user adds here. Callers check the login
// and the output's size before they open it.
class SaveCmdPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int shownLength = 20;

    SaveCmdPage(DialogRoute* route, LocalCmd localCmd, Connection* connection, QWidget* parent = nullptr);

    // Opens the dialog; true once the output was saved and the success
    // notification closed, none when cancelled.
    static QCoro::Task<std::optional<bool>> show(QWidget* context, LocalCmd localCmd, Connection* connection);

    // The name the output is saved under: the full command of the session's
    // tenant and device type when one matches, else the command as recorded.
    static QString saveName(const LocalCmd& localCmd, const Connection& connection);

    QCoro::Task<> onPressedAdd();
    QCoro::Task<> onPressedOk();

    const QList<TagInfo>& tags() const { return _tags; }

signals:
    // A save attempt has ended, whichever way (also silently).
    void saveFinished();

private:
    void rebuildTags();
    QCoro::Task<> showSuccessfulNotification();

    DialogRoute* _route;
    LocalCmd _localCmd;
    QPointer<Connection> _connection;
    QList<TagInfo> _tags;
    QHBoxLayout* _tagRow = nullptr;
    QWidget* _multiTag = nullptr;
};
