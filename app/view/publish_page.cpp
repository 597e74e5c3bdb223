/*
 * Shares a session's work to its incident: a headline, a message, recorded command outputs and the
 * session log. The constructor looks the session up by its id, preselects commands and builds the
 * form; the check boxes and the attachment menu then change flags and ticks, and the summary label
 * follows them. Posting checks the map's owner where the map is affected, packs the attachments on
 * worker threads, sends one request and shows what was posted. The page may vanish during any
 * wait, so the coroutines hold a guarded pointer to it and test that before going on.
 */
#include "view/publish_page.h"

#include "app.h"
#include "compare/compare_pane_controller.h"
#include "mgr/connection_mgr.h"
#include "mgr/incident_mgr.h"
#include "mgr/local_cmd_db.h"
#include "model/incident_info.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "putty/cli_recorder.h"
#include "putty/putty_terminal.h"
#include "putty/session_log_addon.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/gzip_base64.h"
#include "util/loger.h"
#include "util/string_helper.h"
#include "widget/dialog_route.h"
#include "widget/loading.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_pop_menu.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <termweave/frontend/xterm_helper.h>

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSvgWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

// One flag for all pages, true at program start. The check box in the owner question clears it,
// and showMapOwnerWarnning reads it.
bool PublishPage::mapOwnerReminder = true;

namespace {

constexpr int messageLines = 14;

QLabel* sideLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(Themes::defaultTextStyle());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// "map/runbook" with an empty part left out.
QString joinNames(const QString& map, const QString& runbook)
{
    // "Core" and "Check" give "Core/Check", "Core" and an empty runbook give "Core" without a
    // slash, and two empty names give an empty string.
    QStringList parts;
    if (!map.isEmpty()) {
        parts.append(map);
    }
    if (!runbook.isEmpty()) {
        parts.append(runbook);
    }
    return parts.join(QLatin1Char('/'));
}

// Carries the full names, since the label beside it may show a shortened map name. Both lines
// appear even when a name is empty.
QString namesTooltip(const QString& map, const QString& runbook)
{
    return QStringLiteral("Map Name: ") + map + QLatin1Char('\n') + QStringLiteral("Runbook Name: ") + runbook;
}

// One attachment made off the event loop; none when the source gave nothing.
QCoro::Task<std::optional<QString>> encodeTextInBackground(QString text)
{
    // The worker gets its own copy of the text and needs nothing from the page, which may close
    // while the encoding runs.
    QFuture<QString> work = QtConcurrent::run([text] { return GzipBase64Encoder::encodeText(text); });
    QString encoded = co_await std::move(work);
    co_return encoded;
}

QCoro::Task<std::optional<QString>> encodeFileInBackground(QString path)
{
    // An empty result from encodeFile is passed on as it is; onPressedOk then posts without the
    // file.
    QFuture<std::optional<QString>> work = QtConcurrent::run([path] { return GzipBase64Encoder::encodeFile(path); });
    std::optional<QString> encoded = co_await std::move(work);
    co_return encoded;
}

// Closes the post's spinner while the page is still there.
QCoro::Task<> endLoading(Loading* loading, QPointer<PublishPage> page)
{
    if (page) {
        auto ending = loading->end(page);
        co_await std::move(ending);
    }
}

// Tells the page that a post attempt ended, on every way out of it.
struct PostAttempt {
    // Becomes null when the page is destroyed, so the destructor does not emit a signal on a page
    // that is gone.
    QPointer<PublishPage> page;
    ~PostAttempt()
    {
        if (page) {
            emit page->postFinished();
        }
    }
};

} // namespace

// Copes with a session that can no longer be found: the names stay empty, the initial message is
// not filled in and no commands are listed, but the form is still built. The incident's id and
// name are copied here, so later steps do not depend on the session still having its incident.
PublishPage::PublishPage(DialogRoute* route, QString connId, QString initMessage, std::optional<HistoryTime> cmdTime,
                         QWidget* parent)
    : QWidget(parent), _route(route), _connId(std::move(connId)), _cmdTime(cmdTime)
{
    setObjectName(QStringLiteral("PublishPage"));
    setFixedWidth(640);

    Connection* conn = connection();
    QString mapName;
    QString runbookName;
    if (conn) {
        _deviceName = conn->connectionData.stDeviceSetting.hostname;
        if (conn->incident) {
            _incidentId = conn->incident->incidentId;
            _incidentName = conn->incident->name;
        }
        if (app.incidentMgr) {
            const CurSelectedIncidentInfo chosen = app.incidentMgr->getIncidentInfo(_incidentId);
            mapName = chosen.mapName;
            runbookName = chosen.runbookName;
        }
    }

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);

    auto* icon = new QSvgWidget(assetImage(QStringLiteral("publish.svg")));
    icon->setObjectName(QStringLiteral("publishIcon"));
    icon->setFixedSize(48, 48);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop | Qt::AlignHCenter);

    // The visible name is cut to a fixed length while the tooltip has it whole. Plain text format
    // keeps a name containing markup characters from being rendered as HTML.
    auto* incident = new QLabel(StringHelper::ellipses(_incidentName, incidentNameLength) + QStringLiteral("(")
                                + _incidentId + QStringLiteral(")"));
    incident->setObjectName(QStringLiteral("publishIncident"));
    incident->setTextFormat(Qt::PlainText);
    incident->setToolTip(QStringLiteral("Incident Name: ") + _incidentName + QLatin1Char('\n')
                         + QStringLiteral("Incident ID: ") + _incidentId);
    auto* incidentRow = new QHBoxLayout;
    incidentRow->addWidget(new QLabel(QStringLiteral("Share to Incident:")));
    incidentRow->addSpacing(6);
    incidentRow->addWidget(incident, 1);
    grid->addLayout(incidentRow, 0, 1);

    auto* map = new QLabel(joinNames(StringHelper::ellipses(mapName, mapNameLength), runbookName));
    map->setObjectName(QStringLiteral("publishMapRunbook"));
    map->setTextFormat(Qt::PlainText);
    map->setToolTip(namesTooltip(mapName, runbookName));
    auto* mapRow = new QHBoxLayout;
    mapRow->addWidget(new QLabel(QStringLiteral("Map/Runbook:")));
    mapRow->addSpacing(6);
    mapRow->addWidget(map, 1);
    grid->addLayout(mapRow, 1, 1);

    TQTextFieldOptions headOptions;
    headOptions.autofocus = true;
    _headline = new TQTextField(headOptions);
    _headline->setObjectName(QStringLiteral("publishHeadline"));
    // The check box and button callbacks share this guarded pointer and do nothing once the page
    // is gone.
    QPointer<PublishPage> guard(this);
    auto* inMap = new TextCheckBox(QStringLiteral("Show in Map"), false, [guard](bool on) {
        if (guard) {
            guard->setShowInMap(on);
        }
    });
    inMap->setObjectName(QStringLiteral("publishShowInMap"));
    auto* headRow = new QHBoxLayout;
    headRow->addWidget(_headline, 1);
    headRow->addWidget(inMap);
    grid->addWidget(sideLabel(QStringLiteral("Headline:")), 2, 0);
    grid->addLayout(headRow, 2, 1);

    TQTextFieldOptions messageOptions;
    messageOptions.lines = messageLines;
    _messageField = new TQTextField(messageOptions);
    _messageField->setObjectName(QStringLiteral("publishMessage"));
    auto* messageLabel = sideLabel(QStringLiteral("Message:"));
    messageLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(messageLabel, 3, 0);
    grid->addWidget(_messageField, 3, 1);

    auto* nodes = new TextCheckBox(QStringLiteral("Create Runbook Node(s) for"), false, [guard](bool on) {
        if (guard) {
            guard->setCreateRunbookNodes(on);
        }
    });
    nodes->setObjectName(QStringLiteral("publishCreateNodes"));
    auto* box = new QPushButton;
    box->setObjectName(QStringLiteral("publishAttachmentBox"));
    box->setFlat(true);
    box->setCursor(Qt::PointingHandCursor);
    box->setStyleSheet(QStringLiteral("#publishAttachmentBox { border: 1px solid #c8c8c8; border-radius: 4px; "
                                      "text-align: left; padding: 0 8px; }"));
    box->setFixedHeight(TQTextField::lineHeight);
    _summaryRow = new QHBoxLayout(box);
    _summaryRow->setContentsMargins(8, 0, 8, 0);
    // The arrow goes in first; updateSummary later inserts the label at index 0, which puts it to
    // the left of the arrow.
    _summaryRow->addWidget(UtilWidgets::dropdownIcon());
    connect(box, &QPushButton::clicked, this, [guard] {
        if (guard) {
            detach(guard->openAttachmentMenu());
        }
    });
    auto* nodeRow = new QHBoxLayout;
    nodeRow->addWidget(nodes);
    nodeRow->addWidget(box, 1);
    grid->addLayout(nodeRow, 4, 1);
    grid->setColumnStretch(1, 1);

    // Commands must be loaded before the summary is made, because the summary is built from their
    // ticks.
    if (conn) {
        _messageField->setText(initMessage);
        loadCmdList();
    }
    updateSummary();
}

// Looks the session up anew on each call instead of keeping a pointer, which would dangle after
// the tab is closed. Callers must handle null.
Connection* PublishPage::connection() const
{
    return app.connectionMgr ? app.connectionMgr->find(_connId) : nullptr;
}

QCoro::Task<> PublishPage::show(QWidget* context, QString connId, QString initMessage,
                                std::optional<HistoryTime> cmdTime)
{
    DialogBuilder builder = [connId, initMessage, cmdTime](DialogRoute* route) -> QWidget* {
        auto* page = new PublishPage(route, connId, initMessage, cmdTime);
        QPointer<PublishPage> guard(page);
        const QList<QWidget*> buttons = UtilWidgets::okCancelButtons(
            route, UtilWidgets::closeWith(route, {}),
            [guard] {
                // Post does not close the dialog by itself: onPressedOk pops the route after a
                // successful post, so a failed attempt leaves the input in place.
                if (guard) {
                    detach(guard->onPressedOk());
                }
            },
            QStringLiteral("Post"));
        return UtilWidgets::normalDialog(route, page, QStringLiteral("Share for ") + page->deviceName(), buttons);
    };
    auto shown = UtilWidgets::showDialogValue(std::move(builder), context, DialogRoute::Options{});
    co_await std::move(shown);
}

// Joins two sources: the recorder knows which terminal lines a command covers, the compare pane's
// list holds the stored outputs, and equal times link the two. _cmds and _ticks are filled in
// parallel and must keep the same length, as the rest of the page reads them by one index. Without
// a terminal, recorder or compare controller both lists stay empty.
void PublishPage::loadCmdList()
{
    _cmds.clear();
    _ticks.clear();
    Connection* conn = connection();
    if (!conn || !conn->terminal || !conn->terminal->cliRecorder || !conn->cmparePaneController) {
        return;
    }
    const termweave::XtermHelper reader(conn->terminal->terminal());
    const int s = reader.getSelectionLineStart();
    const int e = reader.getSelectionLineEnd();
    const bool selected = reader.isSelected();
    const CliRecorder& recorder = *conn->terminal->cliRecorder;
    const QList<LocalCmd>& outputs = conn->cmparePaneController->cmdList;
    for (int i = 0; i < recorder.count(); ++i) {
        const CmdInputInfo& command = recorder.commands().at(i);
        if (command.cmd.isEmpty()) {
            continue;
        }
        const int first = command.line;
        const QList<int> range = recorder.getLineRange(i, reader);
        const int last = (range.size() >= 2 ? range.at(1) : first) - 1;
        // Times compare to the microsecond: two commands may fall in one millisecond.
        const HistoryTime time = command.time();
        for (const LocalCmd& output : outputs) {
            if (output.time != time) {
                continue;
            }
            bool ticked = false;
            // A time passed in by the caller decides alone; the terminal selection counts only
            // without one.
            if (_cmdTime) {
                ticked = *_cmdTime == output.time;
            } else if (selected) {
                ticked = (first <= s && s <= last) || (first >= s && last <= e) || (first <= e && e <= last);
            }
            _cmds.append(output);
            _ticks.append(ticked);
        }
    }
    // When neither the given time nor the selection matched a command, the last listed one is
    // ticked, so a non-empty list starts with at least one tick.
    if (!_ticks.isEmpty() && !_ticks.contains(true)) {
        _ticks.last() = true;
    }
}

// An index outside the list is ignored and leaves the summary as it was.
void PublishPage::setTick(int index, bool ticked)
{
    if (index >= 0 && index < _ticks.size()) {
        _ticks[index] = ticked;
        updateSummary();
    }
}

void PublishPage::setSessionLogFile(bool on)
{
    _sessionLog = on;
    updateSummary();
}

void PublishPage::setMessageFlag(bool on)
{
    _message = on;
    updateSummary();
}

// The order is fixed whatever the user clicked first: ticked commands in list order, then the log,
// then the message. With "show version" and the log chosen it reads "show version, Session Log
// File"; with nothing chosen it is empty.
QString PublishPage::attachmentSummary() const
{
    QStringList items;
    for (int i = 0; i < _cmds.size(); ++i) {
        if (_ticks.at(i)) {
            items.append(_cmds.at(i).command);
        }
    }
    if (_sessionLog) {
        items.append(QStringLiteral("Session Log File"));
    }
    if (_message) {
        items.append(QStringLiteral("Message"));
    }
    return items.join(QStringLiteral(", "));
}

void PublishPage::updateSummary()
{
    if (!_summaryRow) {
        return;
    }
    // The elided label keeps the text it was made with: a new summary is a new label.
    if (_summary) {
        // deleteLater waits for the event loop, so the old label is taken out of the layout and
        // hidden first; otherwise it could show beside its replacement for a moment.
        _summaryRow->removeWidget(_summary);
        _summary->hide();
        _summary->deleteLater();
    }
    const QString text = attachmentSummary();
    _summary = new ElidedLabel(text);
    _summary->setObjectName(QStringLiteral("publishAttachmentSummary"));
    _summary->setToolTip(text);
    _summaryRow->insertWidget(0, _summary, 1);
}

// Builds the menu afresh from the current ticks and flags each time. The menu lives in this
// coroutine's frame, so the wait at the end also keeps it alive while it is open.
QCoro::Task<> PublishPage::openAttachmentMenu()
{
    QPointer<PublishPage> self(this);
    Connection* conn = connection();
    // The log can be chosen only when the session has a log path; whether the file still exists is
    // checked when posting.
    const bool logKnown = conn && conn->sessionLogAddon && !conn->sessionLogAddon->sessionLogFile.path.isEmpty();
    TQPopMenu menu;
    for (int i = 0; i < _cmds.size(); ++i) {
        auto* row = new TextCheckBox(StringHelper::ellipses(_cmds.at(i).command, menuCommandLength), _ticks.at(i),
                                     [self, i](bool on) {
                                         if (self) {
                                             // The row remembers an index rather than the command,
                                             // so the order of _cmds must not change while the
                                             // menu is open.
                                             self->setTick(i, on);
                                         }
                                     });
        menu.addWidgetItem(row, [] {});
    }
    if (!_cmds.isEmpty()) {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setObjectName(QStringLiteral("publishMenuDivider"));
        menu.addWidgetItem(line, {});
    }
    auto* log = new TextCheckBox(QStringLiteral("Session Log File"), _sessionLog, [self](bool on) {
        if (self) {
            self->setSessionLogFile(on);
        }
    }, logKnown);
    // Without a log path the row gets an empty action, as the divider does.
    menu.addWidgetItem(log, logKnown ? std::function<void()>([] {}) : std::function<void()>());
    auto* message = new TextCheckBox(QStringLiteral("Message"), _message, [self](bool on) {
        if (self) {
            self->setMessageFlag(on);
        }
    });
    menu.addWidgetItem(message, [] {});
    QWidget* anchor = findChild<QWidget*>(QStringLiteral("publishAttachmentBox"));
    // Places the menu at the lower left corner of the attachment box, in the window's coordinates.
    const QPoint position = anchor ? anchor->mapTo(window(), QPoint(0, anchor->height())) : QPoint();
    auto shown = menu.popUp(this, position);
    co_await std::move(shown);
}

// Yields true when the post may go on. There is no question when the map has no owner, or when the
// user is the owner and has silenced the reminder. The silence covers only the user's own maps: a
// question about another owner is asked each time.
QCoro::Task<bool> PublishPage::showMapOwnerWarnning(QString ownerId, QString ownerName)
{
    if (ownerId.isEmpty()) {
        co_return true;
    }
    MsgBoxOptions options;
    options.title = QStringLiteral("Information");
    QString text;
    if (app.loginStatus && ownerId == app.loginStatus->userId) {
        if (!mapOwnerReminder) {
            co_return true;
        }
        text = QStringLiteral("You are the current map owner, and please save any changes you made before clicking "
                              "'Continue', otherwise all the changes will be lost. ");
        options.actions = [](DialogRoute* route) -> QList<QWidget*> {
            // The reminder follows the box at once; it is never saved.
            auto* silence = new TextCheckBox(QStringLiteral("Do not show this message again"), false,
                                             [](bool on) { PublishPage::mapOwnerReminder = !on; });
            silence->setObjectName(QStringLiteral("publishOwnerSilence"));
            // The expanding holder with its trailing stretch takes up the spare width and keeps
            // the check box at its left edge, away from the buttons.
            auto* holder = new QWidget;
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(silence);
            row->addStretch(1);
            holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            return {holder, UtilWidgets::nonDefaultButton(route, UtilWidgets::closeWith(route, false)),
                    UtilWidgets::defaultButton(UtilWidgets::closeWith(route, true), QStringLiteral("Continue"))};
        };
    } else {
        text = ownerName + QStringLiteral(" is currently the owner of the map, and any unsaved changes made by map "
                                          "owner will be lost if you click 'Continue'.")
               + QLatin1Char('\n') + QStringLiteral("Please remind ") + ownerName
               + QStringLiteral(" to save the map first.");
        options.actions = [](DialogRoute* route) -> QList<QWidget*> {
            return {UtilWidgets::nonDefaultButton(route, UtilWidgets::closeWith(route, false)),
                    UtilWidgets::defaultButton(UtilWidgets::closeWith(route, true), QStringLiteral("Continue"))};
        };
    }
    auto box = UtilWidgets::msgBox(this, text, options);
    const bool answer = co_await std::move(box);
    co_return answer;
}

// Runs the post in a fixed order: check the input, start the spinner, ask about the map, pack the
// attachments, send, report. After each step that waits for work, it tests whether the page is
// gone or the spinner was dismissed, and either one abandons the rest. Failures end the spinner,
// show a box and leave the dialog open for another try.
QCoro::Task<> PublishPage::onPressedOk()
{
    QPointer<PublishPage> self(this);
    const PostAttempt attempt{self};
    // Both texts are read before the first wait, so later edits do not get into this post.
    const QString headLine = _headline->text();
    const QString typed = _messageField->text();
    Connection* conn = connection();
    if (!conn) {
        co_return; // the session's tab was closed meanwhile
    }
    // One of the two is enough. The texts are not trimmed, so a single space passes as input.
    if (headLine.isEmpty() && typed.isEmpty()) {
        MsgBoxOptions options;
        options.title = QStringLiteral("Information");
        auto box = UtilWidgets::msgBox(
            this, QStringLiteral("Please enter the Headline or Message, or both to ensure a successful posting."),
            options);
        co_await std::move(box);
        co_return;
    }
    // Copied out while the session is known to exist. The tab may close during the waits below, so
    // conn must not be used after the first of them.
    const ConnectionData data = conn->connectionData;
    const CurSelectedIncidentInfo chosen =
        app.incidentMgr ? app.incidentMgr->getIncidentInfo(_incidentId) : CurSelectedIncidentInfo{};
    const QString logPath = conn->sessionLogAddon ? conn->sessionLogAddon->sessionLogFile.path : QString();

    // The spinner lives in this frame, so a closed dialog cannot take it along.
    Loading loading;
    auto starting = loading.start(this);
    co_await std::move(starting);
    if (!self || loading.dismissed) {
        co_return;
    }
    // The lambda only starts endLoading, which takes its own copy of the guarded pointer; the
    // spinner it points to stays valid because this frame waits for the call to finish.
    const auto endSpinner = [&loading, self] { return endLoading(&loading, self); };

    // Only these two options touch the map, so a plain incident message is posted without looking
    // up the owner.
    if (_showInMap || _createNodes) {
        app.web->setTenantDomain(data.tenantId, data.domainId);
        auto asking = app.web->getMapInfo(chosen.mapId);
        const MapInfoRsp mapRsp = co_await std::move(asking);
        if (!self || loading.dismissed) {
            co_return;
        }
        if (mapRsp.hasError()) {
            // The spinner is ended before the box opens, so the two do not lie over each other.
            auto ending = endSpinner();
            co_await std::move(ending);
            auto box = UtilWidgets::webMsgbox(
                self, QStringLiteral("Failed to post to Kelvane.The map ownership information cannot be retrieved."),
                mapRsp);
            co_await std::move(box);
            co_return;
        }
        // A reply without an error can still lack the map; a missing record and an empty id are
        // treated alike.
        if (!mapRsp.map || mapRsp.map->mapId.isEmpty()) {
            auto ending = endSpinner();
            co_await std::move(ending);
            MsgBoxOptions options;
            options.title = QStringLiteral("Error");
            auto box = UtilWidgets::msgBox(self,
                                           QStringLiteral("Cannot find the map ") + chosen.mapName
                                               + QStringLiteral(". This map may be deleted or not saved."),
                                           options);
            co_await std::move(box);
            co_return;
        }
        auto checking = showMapOwnerWarnning(mapRsp.map->opUserId, mapRsp.map->opUser);
        const bool goOn = co_await std::move(checking);
        if (!self || loading.dismissed) {
            co_return;
        }
        // Declining cancels only this attempt: the dialog stays open with its input.
        if (!goOn) {
            auto ending = endSpinner();
            co_await std::move(ending);
            co_return;
        }
    }

    PublishReq req;
    req.mapId = chosen.mapId;
    req.runbookId = chosen.runbookId;
    req.devId = data.stDeviceSetting.devId;
    req.devName = data.stDeviceSetting.hostname;
    req.incidentId = _incidentId;
    req.headLine = headLine;
    // Without a config the limits fall back to 4096 characters for the message and 70 for the map
    // note.
    const int messageMax = app.config ? app.config->getIncidentMessageMaxLength() : 4096;
    const int noteMax = app.config ? app.config->getMapNoteMaxLength() : 70;
    req.message = StringHelper::ellipses(typed, messageMax);
    // The note is cut from the message after that was shortened, and trimmed after the cut: with a
    // limit of 70, a message of 200 characters gives its first 70, or 69 if the last of those is a
    // space. A headline alone makes no note.
    if (_showInMap && !req.message.isEmpty()) {
        req.note = req.message.left(noteMax).trimmed();
    }
    req.showHeadLineInMap = _showInMap;
    req.createMessageNode = _createNodes && !req.message.isEmpty();

    // Ticked commands are attached only when runbook nodes are to be created; otherwise their
    // ticks have no effect on the request.
    if (_createNodes) {
        // Copies, because the loop waits in its body and the page's ticks could change meanwhile.
        // The ticks as they stand now decide what is sent.
        const QList<LocalCmd> outputs = _cmds;
        const QList<bool> ticks = _ticks;
        for (int i = 0; i < outputs.size(); ++i) {
            if (!ticks.at(i)) {
                continue;
            }
            auto reading = app.localCmdDb->getCommandData(outputs.at(i));
            const std::optional<QString> text = co_await std::move(reading);
            if (!self || loading.dismissed) {
                co_return;
            }
            // A command whose output cannot be read is left out and the others are still posted.
            if (!text) {
                continue;
            }
            auto encoding = encodeTextInBackground(*text);
            const std::optional<QString> content = co_await std::move(encoding);
            if (!self || loading.dismissed) {
                co_return;
            }
            PublishAttachment attachment;
            // Command outputs go out as type 1 and carry the time the command ran; the log file
            // below is type 2 and carries the time of posting.
            attachment.type = 1;
            attachment.name = outputs.at(i).command;
            attachment.content = content.value_or(QString());
            attachment.isCompressed = true;
            attachment.time = outputs.at(i).dateTime();
            // A command may carry secrets typed on its line: only its length is logged.
            app.log->info(Logs::main, QStringLiteral("publish attachment add command ")
                                          + QString::number(attachment.name.size())
                                          + QStringLiteral(", compressed size ")
                                          + QString::number(attachment.content.size()));
            req.attachments.append(std::move(attachment));
        }
    }

    bool logAttached = false;
    // The log does not depend on the runbook option. The path may be known while the file has
    // since been removed, and then the post goes on without it.
    if (_sessionLog && !logPath.isEmpty() && QFileInfo(logPath).isFile()) {
        auto encoding = encodeFileInBackground(logPath);
        const std::optional<QString> content = co_await std::move(encoding);
        if (!self || loading.dismissed) {
            co_return;
        }
        // logAttached is set only once the content is really in the request, so the closing notice
        // does not list a log that could not be read.
        if (content) {
            PublishAttachment attachment;
            attachment.type = 2;
            attachment.name = QFileInfo(logPath).fileName();
            attachment.content = *content;
            attachment.isCompressed = true;
            attachment.time = QDateTime::currentDateTime();
            app.log->info(Logs::main, QStringLiteral("publish attachment add file ") + logPath
                                          + QStringLiteral(", compressed size ")
                                          + QString::number(attachment.content.size()));
            req.attachments.append(std::move(attachment));
            logAttached = true;
        }
    }

    // Set again right before sending: app.web is shared, other requests may have run during the
    // waits, and the map check above may have been skipped.
    app.web->setTenantDomain(data.tenantId, data.domainId);
    auto posting = app.web->publish(std::move(req));
    const PublishRsp rsp = co_await std::move(posting);
    // Dismissing the spinner at this point only drops the reply and the notice; the request itself
    // is not called back.
    if (!self || loading.dismissed) {
        co_return;
    }
    if (rsp.hasError()) {
        auto ending = endSpinner();
        co_await std::move(ending);
        auto box = UtilWidgets::webMsgbox(self, QStringLiteral("Failed to post to Kelvane."), rsp);
        co_await std::move(box);
        co_return;
    }
    // The notice is waited for first, so the spinner ends and the dialog closes only after the
    // user has closed the notice.
    auto notifying = showSuccessfulNotification(rsp, logAttached, data.tenantId, data.domainId);
    co_await std::move(notifying);
    auto ending = endSpinner();
    co_await std::move(ending);
    // The page may have gone while the notice was open, and _route must not be read then.
    if (self) {
        _route->pop(true);
    }
}

// Lists what was posted, going by the ids in the reply and the options on the page. A reply with
// only a message id, posted with the map option on, gives "Incident Message" and "Map Note". The
// arguments are taken by value because the coroutine goes on after the caller's expression has
// ended.
QCoro::Task<> PublishPage::showSuccessfulNotification(PublishRsp rsp, bool logAttached, QString tenantId,
                                                     QString domainId)
{
    const CurSelectedIncidentInfo chosen =
        app.incidentMgr ? app.incidentMgr->getIncidentInfo(_incidentId) : CurSelectedIncidentInfo{};
    QStringList lines;
    if (!rsp.incidentMessageId.isEmpty()) {
        lines.append(QStringLiteral("Incident Message"));
    }
    if (!rsp.runbookCliResultId.isEmpty()) {
        lines.append(QStringLiteral("CLI Findings"));
    }
    if (_showInMap) {
        lines.append(QStringLiteral("Map Note"));
    }
    if (!rsp.runbookCliResultId.isEmpty()) {
        lines.append(QStringLiteral("Runbook Node"));
    }
    if (_sessionLog && logAttached) {
        lines.append(QStringLiteral("Attached Session Log File"));
    }
    // A relative address handed to openUrl. Tenant T1, domain D1, map M1, runbook R1 and incident
    // I1 give "map.html?t=T1&d=D1&id=M1&rba=R1&i=I1". The runbook id comes from the reply, not
    // from the page's selection.
    QString url = QStringLiteral("map.html?t=") + tenantId + QStringLiteral("&d=") + domainId + QStringLiteral("&id=")
                  + chosen.mapId + QStringLiteral("&rba=") + rsp.runbookId + QStringLiteral("&i=") + _incidentId;
    if (!rsp.runbookCliResultId.isEmpty()) {
        url += QStringLiteral("&rbNodeId=") + rsp.runbookCliNodeId;
    }
    const QString linkText = joinNames(StringHelper::ellipses(chosen.mapName, noticeMapNameLength), chosen.runbookName);
    const QString tooltip = namesTooltip(chosen.mapName, chosen.runbookName);
    QPointer<PublishPage> self(this);
    // The builder captures finished texts by value and reads nothing from the page; the guarded
    // pointer serves only the link.
    DialogBuilder builder = [lines, url, linkText, tooltip, self](DialogRoute* route) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("publishSuccessContent"));
        content->setFixedWidth(460);
        QVBoxLayout* texts = UtilWidgets::successColumn(content, QStringLiteral("The following items are posted successfully:"),
                                                        14, QStringLiteral("publishSuccessTitle"));
        for (const QString& line : lines) {
            // The label is rich text for the sake of the coloured check mark, so the line itself
            // is escaped to be shown literally.
            auto* item = new QLabel(QStringLiteral("<span style=\"color:#2e9d3a\">&#10004;</span>&nbsp;")
                                    + line.toHtmlEscaped());
            item->setObjectName(QStringLiteral("publishSuccessItem"));
            // Keeps the bare text, without the check mark and markup, readable from outside the
            // label.
            item->setProperty("item", line);
            item->setTextFormat(Qt::RichText);
            item->setFont(Themes::defaultTextStyle());
            texts->addWidget(item);
        }
        auto* lead = new QLabel(QStringLiteral("To see the full results, go to Tessaro by clicking the link: "));
        lead->setWordWrap(true);
        lead->setFont(Themes::defaultTextStyle());
        texts->addWidget(lead);
        auto* link = new Link(linkText, std::nullopt, std::nullopt, [self, url] {
            // Clicking does nothing once the page is gone, as openUrl is given the page as its
            // context.
            if (self && app.web) {
                detach(app.web->openUrl(self, url));
            }
        });
        link->setObjectName(QStringLiteral("publishSuccessLink"));
        link->setProperty("url", url);
        link->setToolTip(tooltip);
        texts->addWidget(link, 0, Qt::AlignLeft);
        const QList<QWidget*> buttons{UtilWidgets::defaultButton(UtilWidgets::closeWith(route, {}))};
        return UtilWidgets::normalDialog(route, content, QStringLiteral("Notification"), buttons);
    };
    auto shown = UtilWidgets::showDialogValue(std::move(builder), this, DialogRoute::Options{});
    co_await std::move(shown);
}
