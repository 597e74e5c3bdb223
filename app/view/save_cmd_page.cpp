/*
 * Saves one recorded command output to the server, with optional tags, from a small form dialog.
 * Tags gathered through the add button stay in the page's own list until Save is pressed. Saving
 * then sends the command first and the tags second, shows a notification, and closes the dialog
 * with true. Each wait in the save may outlast the page, so the coroutines check a guarded pointer
 * before touching members again.
 */
#include "view/save_cmd_page.h"

#include "app.h"
#include "mgr/command_mgrs.h"
#include "mgr/connection_mgr.h"
#include "net/web_client.h"
#include "util/coro.h"
#include "util/string_helper.h"
#include "util/time_helper.h"
#include "view/add_tag_page.h"
#include "widget/dialog_route.h"
#include "widget/loading.h"
#include "widget/tag.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Stretch factors of the two grid columns. Of the 400 px page, 10 px is spacing, so the remaining
// 390 px split into about 136 and 254, as far as the contents' minimum sizes allow.
constexpr int labelShare = 35;
constexpr int valueShare = 65;

// The round 25 px add button beside the tags.
class RoundAddButton : public QPushButton {
public:
    RoundAddButton()
    {
        setObjectName(QStringLiteral("addTagButton"));
        setFixedSize(25, 25);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        // Makes Qt repaint the button when the pointer enters or leaves, which the hover colour in
        // paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        setToolTip(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(underMouse() ? WidgetSpec::primaryColor().lighter(120) : WidgetSpec::primaryColor());
        // The half-pixel inset turns the 25 px square into a 24 px circle, leaving room for the
        // smoothed edge.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        const QPointF c = QRectF(rect()).center();
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        // The centre is at 12.5, so each bar of the plus runs from 6.5 to 18.5, and the round caps
        // add 1 px at both ends.
        p.drawLine(c + QPointF(-6, 0), c + QPointF(6, 0));
        p.drawLine(c + QPointF(0, -6), c + QPointF(0, 6));
    }
};

QLabel* rowLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(Themes::defaultTextStyle());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The name serves twice, as object name and as the id in the style rule, so it must be a valid
// style sheet identifier. Plain text format keeps a command containing angle brackets from being
// rendered as markup.
QLabel* rowValue(const QString& text, const QString& name)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(WidgetSpec::textStyle(14));
    label->setStyleSheet(QStringLiteral("#%1 { color: black; }").arg(name));
    return label;
}

// Deleting a tag here only drops it from the dialog: nothing was sent yet.
QCoro::Task<bool> forgetTag(QString)
{
    co_return true;
}

} // namespace

SaveCmdPage::SaveCmdPage(DialogRoute* route, LocalCmd localCmd, Connection* connection, QWidget* parent)
    : QWidget(parent), _route(route), _localCmd(std::move(localCmd)), _connection(connection)
{
    setObjectName(QStringLiteral("SaveCmdPage"));
    setFixedSize(400, 120);
    // A null connection is accepted here and gives an empty device name; onPressedOk then ends
    // without sending anything.
    const QString hostname = connection ? connection->connectionData.stDeviceSetting.hostname : QString();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, labelShare);
    grid->setColumnStretch(1, valueShare);
    grid->addWidget(rowLabel(QStringLiteral("Current Device:")), 0, 0);
    grid->addWidget(rowValue(StringHelper::ellipses(hostname, shownLength), QStringLiteral("saveDeviceName")), 0, 1);
    grid->addWidget(rowLabel(QStringLiteral("Command:")), 1, 0);
    grid->addWidget(rowValue(StringHelper::ellipses(_localCmd.command, shownLength), QStringLiteral("saveCommand")),
                    1, 1);
    grid->addWidget(rowLabel(QStringLiteral("Update Time:")), 2, 0);
    grid->addWidget(rowValue(TimeHelper::ymdhms12(_localCmd.dateTime()), QStringLiteral("saveTime")), 2, 1);
    grid->addWidget(rowLabel(QStringLiteral("Tag Saved Data:")), 3, 0);

    auto* tagCell = new QWidget;
    tagCell->setObjectName(QStringLiteral("saveTagCell"));
    _tagRow = new QHBoxLayout(tagCell);
    _tagRow->setContentsMargins(0, 0, 0, 0);
    _tagRow->setSpacing(6);
    auto* add = new RoundAddButton;
    QPointer<SaveCmdPage> guard(this);
    // The click only starts the coroutine; detach lets it run on after this handler returns.
    connect(add, &QPushButton::clicked, this, [guard] {
        if (guard) {
            detach(guard->onPressedAdd());
        }
    });
    _tagRow->addWidget(add);
    _tagRow->addStretch(1);
    grid->addWidget(tagCell, 3, 1);
    rebuildTags();
}

// Replaces the tag widget after the list has changed. The old one leaves the layout at once but is
// deleted later from the event loop, so events still pending for it stay valid. The new one works
// on the page's own list through a pointer, and position 0 keeps it left of the add button.
void SaveCmdPage::rebuildTags()
{
    if (_multiTag) {
        _tagRow->removeWidget(_multiTag);
        _multiTag->deleteLater();
        _multiTag = nullptr;
    }
    MultiTagOptions options;
    options.onDelete = forgetTag;
    _multiTag = new MultiTag(&_tags, options);
    _tagRow->insertWidget(0, _multiTag);
}

// Finds the name to save under: the full form the manager knows for this tenant and subtype,
// otherwise the command as recorded. If the manager maps "sh ver" to "show version", the latter is
// returned. Command and tags must both use this result so that they carry the same name.
QString SaveCmdPage::saveName(const LocalCmd& localCmd, const Connection& connection)
{
    const ConnectionData& data = connection.connectionData;
    if (app.fullCmdMgr) {
        if (const std::optional<FullCmdInfo> full = app.fullCmdMgr->getFullCmd(data.tenantId, localCmd.command,
                                                                              data.subType)) {
            return full->cmd;
        }
    }
    return localCmd.command;
}

// Yields true after a completed save and no value when the dialog is cancelled. A failed save does
// not close the dialog, so it produces no result by itself.
QCoro::Task<std::optional<bool>> SaveCmdPage::show(QWidget* context, LocalCmd localCmd, Connection* connection)
{
    DialogBuilder builder = [localCmd, connection](DialogRoute* route) -> QWidget* {
        auto* page = new SaveCmdPage(route, localCmd, connection);
        QPointer<SaveCmdPage> guard(page);
        const QList<QWidget*> buttons = UtilWidgets::okCancelButtons(
            route, UtilWidgets::closeWith(route, {}),
            [guard] {
                if (guard) {
                    detach(guard->onPressedOk());
                }
            },
            QStringLiteral("Save"));
        return UtilWidgets::normalDialog(route, page, QStringLiteral("Save Command Output"), buttons);
    };
    auto shown = UtilWidgets::normalShowDialog<bool>(std::move(builder), context);
    std::optional<bool> saved = co_await std::move(shown);
    co_return saved;
}

QCoro::Task<> SaveCmdPage::onPressedAdd()
{
    QPointer<SaveCmdPage> self(this);
    auto adding = AddTagPage::show(this);
    const std::optional<TagInfo> tag = co_await std::move(adding);
    // Either the page was deleted while the tag dialog was open, or that dialog gave no tag; both
    // leave the list as it was.
    if (!self || !tag) {
        co_return;
    }
    _tags.append(*tag);
    rebuildTags();
}

namespace {

// Tells the page that a save attempt ended, on every way out of it.
struct SaveAttempt {
    QPointer<SaveCmdPage> page;
    ~SaveAttempt()
    {
        // The page may have been deleted during a wait, and then there is nobody to signal.
        if (page) {
            emit page->saveFinished();
        }
    }
};

} // namespace

QCoro::Task<> SaveCmdPage::onPressedOk()
{
    QPointer<SaveCmdPage> self(this);
    // Declared before the spinner, so it is destroyed after it: saveFinished is emitted once the
    // spinner object is gone.
    const SaveAttempt attempt{self};
    if (!_connection) {
        co_return; // the session is gone: there is no device to save for
    }
    // The spinner lives in this frame, so a closed dialog cannot take it along.
    Loading loading;
    auto starting = loading.start(this);
    co_await std::move(starting);
    // Starting the spinner is a wait too, so both the page and the connection are checked again
    // before they are used.
    if (!self || !_connection) {
        co_return;
    }

    // A copy, so the later tag request keeps the same device, tenant and domain even if the
    // connection goes away during the waits. The connection is not read again after the name is
    // worked out.
    const ConnectionData data = _connection->connectionData;
    const QString name = saveName(_localCmd, *_connection);
    SubmitCommandReq command;
    command.devId = data.stDeviceSetting.devId;
    command.name = name;
    command.data = _localCmd.data;
    command.time = _localCmd.time;
    app.web->setTenantDomain(data.tenantId, data.domainId);
    auto submitting = app.web->submitCommand(command);
    const WebRsp rsp = co_await std::move(submitting);
    // A dismissed spinner ends the attempt silently: no message, no tags and no closing of the
    // dialog, although the server may already have stored the command.
    if (!self || loading.dismissed) {
        co_return;
    }
    if (rsp.hasError()) {
        // The spinner is taken down before the message box opens. Returning afterwards skips the
        // tags and leaves the dialog open.
        auto ending = loading.end(this);
        co_await std::move(ending);
        if (!self) {
            co_return;
        }
        auto box = UtilWidgets::webMsgbox(this, QStringLiteral("Failed to save the command history."), rsp);
        co_await std::move(box);
        co_return;
    }

    // Tags go in a second request, sent only once the command was accepted. If it fails, the
    // command remains saved, and another press of Save submits both again.
    if (!_tags.isEmpty()) {
        SubmitTagReq tagReq;
        tagReq.devId = command.devId;
        tagReq.name = name;
        tagReq.time = _localCmd.dateTime();
        tagReq.tags = _tags;
        // Set again because the client is shared through app, and other code may have switched its
        // tenant or domain while the first request was awaited.
        app.web->setTenantDomain(data.tenantId, data.domainId);
        auto tagging = app.web->submitTag(tagReq);
        const WebRsp tagRsp = co_await std::move(tagging);
        if (!self || loading.dismissed) {
            co_return;
        }
        auto ending = loading.end(this);
        co_await std::move(ending);
        if (!self) {
            co_return;
        }
        if (tagRsp.hasError()) {
            auto box = UtilWidgets::webMsgbox(this, QStringLiteral("Failed to save the tags."), tagRsp);
            co_await std::move(box);
            co_return;
        }
    } else {
        // Without tags the spinner is still up from the first request and has to end before the
        // notification opens.
        auto ending = loading.end(this);
        co_await std::move(ending);
        if (!self) {
            co_return;
        }
    }

    auto notifying = showSuccessfulNotification();
    co_await std::move(notifying);
    // Reached after the notification has closed. The route is a member, so the page must still
    // exist before it is popped; the true becomes the result of show.
    if (self) {
        _route->pop(true);
    }
}

// Opens a second dialog over this page and completes when it closes, which keeps the save dialog
// underneath until the user has read the text.
QCoro::Task<> SaveCmdPage::showSuccessfulNotification()
{
    DialogBuilder builder = [](DialogRoute* route) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("saveSuccessContent"));
        content->setFixedWidth(500);
        QVBoxLayout* texts = UtilWidgets::successColumn(content, QStringLiteral("Successfully saved the command output."), 16,
                                                        QStringLiteral("saveSuccessTitle"));
        auto* line = new QLabel(QStringLiteral("The saved data only will be used when view CLI command."));
        line->setObjectName(QStringLiteral("saveSuccessText"));
        line->setFont(Themes::defaultTextStyle());
        line->setWordWrap(true);
        texts->addWidget(line);
        const QList<QWidget*> buttons{UtilWidgets::defaultButton(UtilWidgets::closeWith(route, {}))};
        return UtilWidgets::normalDialog(route, content, QStringLiteral("Notification"), buttons);
    };
    auto shown = UtilWidgets::showDialogValue(std::move(builder), this, DialogRoute::Options{});
    co_await std::move(shown);
}
