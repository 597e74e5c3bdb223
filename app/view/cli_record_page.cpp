/*
 * Shows the stored commands of one session as a searchable list with a context menu; a second
 * dialog shows the output of one command and exports it. Loading fills _records, newest first; a
 * search recomputes _shownIndexes, which are positions in _records, and rebuild() recreates the
 * row widgets from them. The selection is a position in _records too, so a reload must be followed
 * by onTapSearchButton(), which resets both. Output text that is still empty is fetched just
 * before it is viewed or saved. The handlers are coroutines that test a QPointer after a wait
 * before they touch the page again, since the dialog may have been closed meanwhile.
 */
#include "view/cli_record_page.h"

#include "app.h"
#include "mgr/command_mgrs.h"
#include "mgr/connection_mgr.h"
#include "mgr/device_icon_mgr.h"
#include "mgr/local_cmd_db.h"
#include "net/web_client.h"
#include "util/coro.h"
#include "util/file_sys.h"
#include "util/loger.h"
#include "util/time_helper.h"
#include "view/full_cmd_edit_page.h"
#include "view/home_menu_bar.h"
#include "view/save_cmd_page.h"
#include "view/schedule_page.h"
#include "view/util_functions.h"
#include "widget/highlight_text.h"
#include "widget/scrollable_view.h"
#include "widget/search_box.h"
#include "widget/text_editing_controller.h"
#include "widget/tq/tq_pop_menu.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The factors passed here repeat the 35/20/20/25 of the list title, which keeps the cells under
// their headings; change both together.
QWidget* cell(QWidget* content, int flex, QHBoxLayout* row)
{
    row->addWidget(content, flex);
    return content;
}

} // namespace

// ---- CliRecordPage

CliRecordPage::CliRecordPage(QString connId, QWidget* parent)
    : QWidget(parent), _connId(std::move(connId)), _searchController(new TextEditingController({}, this))
{
    setObjectName(QStringLiteral("CliRecordPage"));
    setFixedSize(700, 450);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout();
    _counter = new QLabel();
    _counter->setObjectName(QStringLiteral("cliRecordCounter"));
    top->addWidget(_counter);
    top->addStretch(1);
    // The callback ignores the text it is given, because onTapSearchButton() reads the controller
    // itself.
    auto* search = new SearchBox(_searchController, [this](const QString&) { onTapSearchButton(); },
                                 QStringLiteral("Search Command"));
    search->setFixedWidth(350);
    top->addWidget(search);
    column->addLayout(top);
    column->addWidget(UtilWidgets::normalListTitle(
        {QStringLiteral("Command"), QStringLiteral("Type"), QStringLiteral("Data Size"), QStringLiteral("Execution Time")},
        {35, 20, 20, 25}));
    auto* list = new QScrollArea();
    list->setObjectName(QStringLiteral("cliRecordList"));
    list->setFixedSize(700, 290);
    // Lets the content follow the width of the scroll area; otherwise the rows would stay at their
    // own size hint.
    list->setWidgetResizable(true);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget();
    _rows = new QVBoxLayout(content);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    list->setWidget(content);
    column->addWidget(list);
    column->addStretch(1);
    // Nothing is loaded yet: this shows "Items: 0/0" and an empty list until start() has the
    // records.
    rebuild();
    QPointer<CliRecordPage> self(this);
    detach(start(self));
    search->lineEdit()->setFocus();
}

// Static, with a guarded pointer as parameter: the coroutine keeps its own copy and can tell after
// the wait whether the page still exists. _loaded turns true only once the first search has filled
// the rows.
QCoro::Task<> CliRecordPage::start(QPointer<CliRecordPage> page)
{
    auto loading = page->loadList();
    co_await std::move(loading);
    if (page) {
        page->onTapSearchButton();
        page->_loaded = true;
    }
}

QCoro::Task<> CliRecordPage::showFor(QWidget* context, QString connId)
{
    // The id is captured by value, so the builder does not depend on the caller's string when the
    // dialog calls it.
    DialogBuilder builder = [connId](DialogRoute* route) -> QWidget* {
        return UtilWidgets::normalDialog(route, new CliRecordPage(connId), QStringLiteral("View CLI Records"), {},
                                         UtilWidgets::closeWith(route, true));
    };
    auto shown = UtilWidgets::normalShowDialog<bool>(std::move(builder), context);
    co_await std::move(shown);
}

// Replaces _records only. _shownIndexes and _selectedIndexes still refer to the old list until the
// caller runs onTapSearchButton().
QCoro::Task<> CliRecordPage::loadList()
{
    QPointer<CliRecordPage> self(this);
    app.log->info(Logs::main, QStringLiteral("load cli record list"));
    auto reading = app.localCmdDb->getList(_connId, listCount);
    QList<LocalCmd> list = co_await std::move(reading);
    if (!self) {
        co_return;
    }
    // Stable, so records with the same time keep the order in which they were read: times 5, 9, 5
    // become 9, first 5, second 5.
    std::stable_sort(list.begin(), list.end(), [](const LocalCmd& a, const LocalCmd& b) { return a.time > b.time; });
    _records = list;
}

// Shown before total: a search that matches 3 of 120 records gives "Items: 3/120".
QString CliRecordPage::counterText() const
{
    return QStringLiteral("Items: %1/%2").arg(_shownIndexes.size()).arg(_records.size());
}

// Matches a substring without regard to case by lowering both sides; an empty needle matches every
// record. With "show version", "conf t" and "Show ip" as records, "SHOW" gives the indexes 0 and
// 2. The selection is dropped because the selected record may no longer be among the rows.
void CliRecordPage::onTapSearchButton()
{
    _shownIndexes.clear();
    _selectedIndexes.clear();
    const QString needle = _searchController->text().toLower();
    for (int i = 0; i < _records.size(); ++i) {
        if (needle.isEmpty() || _records.at(i).command.toLower().contains(needle)) {
            _shownIndexes.append(i);
        }
    }
    rebuild();
}

// A full-command definition decides first; without one, limitCmdMgr is asked. When the session is
// no longer found, the lookup runs with an empty tenant id and the sub type -1. A definition with
// any mode other than unknown counts as "Show Command".
QString CliRecordPage::cmdMode(const LocalCmd& cmd) const
{
    Connection* session = app.connectionMgr->find(_connId);
    const QString tenantId = session ? session->connectionData.tenantId : QString();
    const int subType = session ? session->connectionData.subType : -1;
    if (const std::optional<FullCmdInfo> definition = app.fullCmdMgr->getFullCmd(tenantId, cmd.command, subType)) {
        return definition->mode == CommandModeType::unknown ? QStringLiteral("Unknown") : QStringLiteral("Show Command");
    }
    return app.limitCmdMgr->isUnknownCmd(cmd.command) ? QStringLiteral("Unknown") : QStringLiteral("Show Command");
}

// Computed anew from the records, not read from the labels, so the highlighting here must stay the
// same call as in rebuild().
QStringList CliRecordPage::shownCommandTexts() const
{
    QStringList out;
    const QString needle = _searchController->text().toLower();
    for (int index : _shownIndexes) {
        out.append(highlightFirstMatch(_records.at(index).command, needle));
    }
    return out;
}

// Throws away all rows and makes new ones, also when only the selection has changed. The order of
// the rows is that of _shownIndexes.
void CliRecordPage::rebuild()
{
    _counter->setText(counterText());
    while (QLayoutItem* old = _rows->takeAt(0)) {
        if (QWidget* w = old->widget()) {
            // Deletion waits for the event loop, so the old row is hidden now to keep it from
            // showing beside the new ones.
            w->hide();
            // Not deleted at once: a click on a row calls select(), which ends up here while that
            // row's own callback is still running.
            w->deleteLater();
        }
        // takeAt() hands over ownership of the layout item. The closing stretch has no widget, so
        // for it this is the only cleanup.
        delete old;
    }
    const QString needle = _searchController->text().toLower();
    QPointer<CliRecordPage> self(this);
    for (int index : std::as_const(_shownIndexes)) {
        const LocalCmd& cmd = _records.at(index);
        auto* content = new QWidget();
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(6, 0, 6, 0);
        auto* command = new QLabel(highlightFirstMatch(cmd.command, needle));
        // The highlighted text is markup; setting the format keeps QLabel from guessing per text
        // whether to render it as such.
        command->setTextFormat(Qt::RichText);
        cell(command, 35, row);
        cell(new QLabel(cmdMode(cmd)), 20, row);
        cell(new QLabel(QString::number(cmd.dataSize)), 20, row);
        cell(new QLabel(TimeHelper::ymdhms12(cmd.dateTime())), 25, row);
        // The first callback shows the output, the second opens the menu at the given point, the
        // third only selects. The index passed is the position in _records, not the row number:
        // with _shownIndexes 4 and 9, the second row passes 9.
        ListItem* item = UtilWidgets::menuListItem(
            index,
            [self](int i) {
                if (self) {
                    // Selecting comes first, since the menu handlers take their record from
                    // selectedIndex() and not from an argument.
                    self->select(i);
                    detach(self->onMenuViewData());
                }
            },
            [self](QPoint pos, int i) {
                if (self) {
                    self->select(i);
                    detach(self->openMenu(pos));
                }
            },
            [self](int i) {
                if (self) {
                    self->select(i);
                }
            },
            _selectedIndexes.contains(index), content);
        _rows->addWidget(item);
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
    _rows->addStretch(1);
}

// Replaces the selection, so the list holds one entry at most. The index is not checked here;
// selectedIndex() does that on reading.
void CliRecordPage::select(int index)
{
    _selectedIndexes.clear();
    _selectedIndexes.append(index);
    rebuild();
}

// Turns "nothing selected" and a position outside _records into an empty result, so callers may
// use the value with at() directly. With 5 records, 0 to 4 pass, while -1 and 5 do not.
std::optional<int> CliRecordPage::selectedIndex() const
{
    if (_selectedIndexes.isEmpty() || _selectedIndexes.last() < 0 || _selectedIndexes.last() >= _records.size()) {
        return std::nullopt;
    }
    return _selectedIndexes.last();
}

// A local session, or one that is no longer found, gets only the view entry; a remote one gets all
// four. Adding a definition is disabled when the selected command already has one. Without a
// selection that entry stays enabled, and its handler returns without doing anything.
QList<CliRecordPage::MenuEntry> CliRecordPage::buildMenu()
{
    QPointer<CliRecordPage> self(this);
    // Wraps a member coroutine in a plain function that does nothing once the page is gone,
    // because the entries can outlive it.
    auto run = [self](QCoro::Task<> (CliRecordPage::*handler)()) {
        return [self, handler] {
            if (self) {
                detach(((*self).*handler)());
            }
        };
    };
    QList<MenuEntry> entries{{QStringLiteral("View Command Data"), true, run(&CliRecordPage::onMenuViewData)}};
    Connection* session = app.connectionMgr->find(_connId);
    if (session && !session->connectionData.isLocal) {
        const std::optional<int> index = selectedIndex();
        const bool defined = index
            && app.fullCmdMgr->getFullCmd(session->connectionData.tenantId, _records.at(*index).command,
                                          session->connectionData.subType);
        entries.append({QStringLiteral("Add to Full Command Definition"), !defined, run(&CliRecordPage::onMenuAddFullCmd)});
        entries.append({QStringLiteral("Save Command Output"), true, run(&CliRecordPage::onMenuSave)});
        entries.append({QStringLiteral("Schedule Command Execution"), true, run(&CliRecordPage::onMenuSchedule)});
    }
    return entries;
}

QCoro::Task<> CliRecordPage::openMenu(QPoint globalPos)
{
    // The menu is a local of the coroutine, so it lives until the wait below has ended.
    TQPopMenu menu;
    const QList<MenuEntry> entries = buildMenu();
    for (int i = 0; i < entries.size(); ++i) {
        // A disabled entry is expressed by an empty function; there is no separate flag.
        menu.addMenu(entries.at(i).text, entries.at(i).enabled ? entries.at(i).action : std::function<void()>());
    }
    auto shown = menu.popUp(this, window()->mapFromGlobal(globalPos));
    co_await std::move(shown);
}

// Needs an index that is valid in _records. Data that is already there is kept, so a second view
// does not read the database again; an empty output counts as not loaded and is read each time.
QCoro::Task<> CliRecordPage::loadData(int index)
{
    QPointer<CliRecordPage> self(this);
    if (!_records.at(index).data.isEmpty()) {
        co_return;
    }
    auto reading = app.localCmdDb->getCommandData(_records.at(index));
    const std::optional<QString> data = co_await std::move(reading);
    // The list may have been replaced by a shorter one during the read, hence the second range
    // check. If nothing came back, the data stays empty.
    if (self && data && index < _records.size()) {
        _records[index].data = *data;
    }
}

QCoro::Task<> CliRecordPage::onMenuViewData()
{
    QPointer<CliRecordPage> self(this);
    const std::optional<int> index = selectedIndex();
    if (!index) {
        co_return;
    }
    auto loading = loadData(*index);
    co_await std::move(loading);
    if (!self) {
        co_return;
    }
    // The record is passed by value, so the view dialog keeps its own copy whatever happens to
    // this list later.
    detach(ViewCommandPage::showFor(this, _records.at(*index)));
}

// Runs in a fixed chain: sort the device types, let the user edit, commit to the server, query the
// definitions again, reload the records. Each step starts only if the page still exists, and an
// empty edit result ends the chain before anything is sent.
QCoro::Task<> CliRecordPage::onMenuAddFullCmd()
{
    QPointer<CliRecordPage> self(this);
    if (UtilFunctions::showLoginMsgboxIfNeed(this)) {
        co_return;
    }
    Connection* session = app.connectionMgr->find(_connId);
    const std::optional<int> index = selectedIndex();
    if (!session || !index) {
        co_return;
    }
    // Copied before the first wait: the session may be closed while the editor is open, and its
    // pointer is not used after this.
    const QString tenantId = session->connectionData.tenantId;
    FullCmdInfo definition;
    definition.cmd = _records.at(*index).command;
    definition.cmdRaw = definition.cmd;
    auto types = std::make_shared<DeviceTypeMgr>();
    auto sorting = types->querySort(tenantId);
    co_await std::move(sorting);
    if (!self) {
        co_return;
    }
    auto editing = FullCmdEditPage::open(this, true, definition, types);
    const QList<FullCmdInfo> built = co_await std::move(editing);
    if (!self || built.isEmpty()) {
        co_return;
    }
    app.log->info(Logs::main, QStringLiteral("commit new full cmd"));
    auto committing = app.web->commitFullCmd(tenantId, built, {});
    const WebRsp rsp = co_await std::move(committing);
    if (!self) {
        co_return;
    }
    if (rsp.hasError()) {
        auto box = UtilWidgets::webMsgbox(this, QStringLiteral("Failed to submit the full command."), rsp);
        co_await std::move(box);
        co_return;
    }
    // The definitions come before the list, since cmdMode() asks them while the rows are rebuilt;
    // the other way round the type column would show the old state.
    auto querying = app.fullCmdMgr->query(app.web, tenantId);
    co_await std::move(querying);
    if (!self) {
        co_return;
    }
    auto loading = loadList();
    co_await std::move(loading);
    if (self) {
        onTapSearchButton();
    }
}

// The output is loaded first because the check and the save page both work on the record's data.
QCoro::Task<> CliRecordPage::onMenuSave()
{
    QPointer<CliRecordPage> self(this);
    if (UtilFunctions::showLoginMsgboxIfNeed(this)) {
        co_return;
    }
    const std::optional<int> index = selectedIndex();
    if (!index || !app.connectionMgr->find(_connId)) {
        co_return;
    }
    auto loading = loadData(*index);
    co_await std::move(loading);
    if (!self) {
        co_return;
    }
    // Looked up again, since the session may have gone during the load; the first lookup only
    // avoids a needless read.
    Connection* session = app.connectionMgr->find(_connId);
    if (!session || !UtilFunctions::checkSaveCmdAvailable(_records.at(*index).data, this)) {
        co_return;
    }
    auto saving = SaveCmdPage::show(this, _records.at(*index), session);
    co_await std::move(saving);
}

QCoro::Task<> CliRecordPage::onMenuSchedule()
{
    if (UtilFunctions::showLoginMsgboxIfNeed(this) || !app.connectionMgr->find(_connId)) {
        co_return;
    }
    const std::optional<int> index = selectedIndex();
    // Only the command text is needed, so no output is loaded. Without a selection the schedule
    // page gets an empty command.
    detach(SchedulePage::show(this, _connId, index ? _records.at(*index).command : QString()));
}

// ---- ViewCommandPage

KitTimerFactory& ViewCommandPage::timerFactory()
{
    // One factory for all pages, returned by reference so that it can be replaced. A page reads it
    // in its constructor, so a change does not reach pages that already exist.
    static KitTimerFactory factory;
    return factory;
}

ViewCommandPage::ViewCommandPage(LocalCmd localCmd, QWidget* parent)
    : QWidget(parent), _localCmd(std::move(localCmd)), _dataController(new TextEditingController({}, this))
{
    setObjectName(QStringLiteral("ViewCommandPage"));
    setFixedSize(800, 480);
    // Only the display is cut. An output of exactly 2097152 characters is shown whole; one more
    // character gives the first 2097152 followed by "...". The export still writes _localCmd.data
    // in full.
    _shown = _localCmd.data.size() <= shownLimit ? _localCmd.data
                                                 : _localCmd.data.left(shownLimit) + QStringLiteral("...");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout();
    top->addWidget(new QLabel(QStringLiteral("Command:")));
    auto* command = new QLineEdit(_localCmd.command);
    command->setObjectName(QStringLiteral("viewCommand"));
    command->setReadOnly(true);
    top->addWidget(command, 1);
    column->addLayout(top);

    auto* area = new QWidget();
    // The order of adding matters: index 0 is the loading label and index 1 the text, which both
    // isLoading() and the timer rely on.
    _stack = new QStackedLayout(area);
    auto* loading = new QLabel(QStringLiteral("Loading..."));
    loading->setObjectName(QStringLiteral("viewLoading"));
    loading->setAlignment(Qt::AlignCenter);
    _stack->addWidget(loading);
    // A text view, never a label: an output may hold two million characters.
    _stack->addWidget(new CliDataView(_dataController));
    column->addWidget(area, 1);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    auto* exportButton = new QPushButton(QIcon(assetImage(QStringLiteral("export.svg"))), QStringLiteral("Export"));
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setFlat(true);
    connect(exportButton, &QPushButton::clicked, this, [this] { detach(onPressedExport()); });
    bottom->addWidget(exportButton);
    column->addLayout(bottom);

    _loading = makeKitTimer(timerFactory());
    _loading->onTimeout = [this] {
        // The text is set before the switch, so the view does not appear empty first.
        _dataController->setText(_shown);
        _stack->setCurrentIndex(1);
    };
    _loading->start(loadingDelayMs);
}

QCoro::Task<> ViewCommandPage::showFor(QWidget* context, LocalCmd localCmd)
{
    DialogBuilder builder = [localCmd](DialogRoute* route) -> QWidget* {
        return UtilWidgets::normalDialog(route, new ViewCommandPage(localCmd), QStringLiteral("View Command Data"), {},
                                         UtilWidgets::closeWith(route, true));
    };
    auto shown = UtilWidgets::normalShowDialog<bool>(std::move(builder), context);
    co_await std::move(shown);
}

// Replaces character by character, so the length stays the same before ".txt" is added: "show int
// gi0/1 | inc up" becomes "show int gi0_1 _ inc up.txt". Control characters such as tab and line
// feed are replaced too.
QString ViewCommandPage::suggestedName(const QString& command)
{
    // The characters a file name may not hold, slashes included.
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString name = command;
    for (QChar& c : name) {
        if (forbidden.contains(c) || c.unicode() < 0x20) {
            c = QLatin1Char('_');
        }
    }
    return name + QStringLiteral(".txt");
}

QString ViewCommandPage::shownText() const
{
    return _dataController->text();
}

bool ViewCommandPage::isLoading() const
{
    return _stack->currentIndex() == 0;
}

QCoro::Task<> ViewCommandPage::onPressedExport()
{
    QPointer<ViewCommandPage> self(this);
    auto asking = HomeMenuBar::askSaveFile(this, app.fileSys->getDownloadDir(), suggestedName(_localCmd.command));
    const QString path = co_await std::move(asking);
    // An empty path means there is no file to write, so the export ends without a message.
    if (!self || path.isEmpty()) {
        co_return;
    }
    QSaveFile file(path);
    const QByteArray bytes = _localCmd.data.toUtf8();
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failure
    // leaves an existing file as it was. The count is compared with the UTF-8 size, not the text
    // length: "é" is one character but two bytes.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        // The user chose where the output goes: a failure must not look like a success.
        MsgBoxOptions options;
        options.title = QStringLiteral("Error");
        auto box = UtilWidgets::msgBox(this, QStringLiteral("Failed to export the command output: ") + file.errorString(),
                                       options);
        co_await std::move(box);
    }
}
