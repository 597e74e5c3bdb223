#pragma once

#include "mgr/local_cmd.h"
#include "net/publish_rsp.h"
#include "util/history_clock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class Connection;
class DialogRoute;
class ElidedLabel;
class TQTextField;

// The "Share" dialog: posts a headline, a message, a map note, recorded
// outputs and the session log of one session to the incident the session is
// linked to, on the incident's chosen map and runbook. The session is looked
// up by its unique id at each use; once it is gone, posting does nothing.
// Callers open it only for a session whose incident has a map and runbook.
class PublishPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int incidentNameLength = 15;
    static constexpr int mapNameLength = 20;
    static constexpr int noticeMapNameLength = 30;
    static constexpr int menuCommandLength = 20;

    // The reminder before posting to a map the user owns: on at start, for
    // the whole run, never saved.
    static bool mapOwnerReminder;

    PublishPage(DialogRoute* route, QString connId, QString initMessage,
                std::optional<HistoryTime> cmdTime = std::nullopt, QWidget* parent = nullptr);

    // Opens the dialog over the context; completes when it has closed (after
    // a successful post, or on "Cancel" or the close button).
    static QCoro::Task<> show(QWidget* context, QString connId, QString initMessage,
                              std::optional<HistoryTime> cmdTime = std::nullopt);

    // The candidate outputs of the session's recorded commands, ticked by the
    // given time, else by the terminal's selection, else the newest one.
    void loadCmdList();
    // "Post".
    QCoro::Task<> onPressedOk();
    // Asks before posting to a map someone edits; true to go on.
    QCoro::Task<bool> showMapOwnerWarnning(QString ownerId, QString ownerName);

    const QList<LocalCmd>& candidates() const { return _cmds; }
    const QList<bool>& ticks() const { return _ticks; }
    void setTick(int index, bool ticked);
    bool showInMap() const { return _showInMap; }
    bool createRunbookNodes() const { return _createNodes; }
    bool sessionLogFile() const { return _sessionLog; }
    bool messageFlag() const { return _message; }
    void setShowInMap(bool on) { _showInMap = on; }
    void setCreateRunbookNodes(bool on) { _createNodes = on; }
    void setSessionLogFile(bool on);
    void setMessageFlag(bool on);
    // The ticked items as the attachment box shows them.
    QString attachmentSummary() const;
    TQTextField* headlineField() const { return _headline; }
    TQTextField* messageField() const { return _messageField; }
    QString deviceName() const { return _deviceName; }

signals:
    // A post attempt has ended, whichever way (also silently).
    void postFinished();

private:
    Connection* connection() const;
    void updateSummary();
    QCoro::Task<> openAttachmentMenu();
    QCoro::Task<> showSuccessfulNotification(PublishRsp rsp, bool logAttached, QString tenantId, QString domainId);

    DialogRoute* _route;
    QString _connId;
    std::optional<HistoryTime> _cmdTime;
    QString _deviceName;
    QString _incidentId;
    QString _incidentName;
    QList<LocalCmd> _cmds;
    QList<bool> _ticks;
    bool _showInMap = false;
    bool _createNodes = false;
    bool _sessionLog = false;
    bool _message = false;
    TQTextField* _headline = nullptr;
    TQTextField* _messageField = nullptr;
    ElidedLabel* _summary = nullptr;
};
