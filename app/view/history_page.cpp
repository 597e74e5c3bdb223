#include "view/history_page.h"

#include "app.h"
#include "compare/compare_dialog.h"
#include "compare/local_baselines.h"
#include "mgr/connection_mgr.h"
#include "mgr/local_cmd_db.h"
#include "net/web_client.h"
#include "util/coro.h"
#include "util/loger.h"
#include "util/time_helper.h"
#include "widget/scrollable_view.h"
#include "widget/tag.h"
#include "widget/text_editing_controller.h"
#include "widget/tq/dropdown.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

HistoryPage::HistoryPage(QString command, QString connId, QWidget* parent)
    : QWidget(parent), _command(std::move(command)), _connId(std::move(connId)),
      _dataController(new TextEditingController({}, this))
{
    setObjectName(QStringLiteral("HistoryPage"));
    setFixedSize(contentWidth, contentHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout();
    top->addWidget(new QLabel(QStringLiteral("Command:")));
    PopupDropdown::Options options;
    QPointer<HistoryPage> self(this);
    options.onSelectedIndex = [self](int index) {
        if (self) {
            detach(self->onSelectCommand(index));
        }
    };
    _dropdown = new PopupDropdown({}, {}, options);
    _dropdown->setObjectName(QStringLiteral("historyCommand"));
    top->addWidget(_dropdown);
    top->addStretch(1);
    column->addLayout(top);

    auto* body = new QHBoxLayout();
    auto* listFrame = new QScrollArea();
    listFrame->setObjectName(QStringLiteral("historyList"));
    listFrame->setFixedWidth(200);
    listFrame->setWidgetResizable(true);
    listFrame->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* listContent = new QWidget();
    _listColumn = new QVBoxLayout(listContent);
    _listColumn->setContentsMargins(0, 0, 0, 0);
    _listColumn->setSpacing(0);
    listFrame->setWidget(listContent);
    body->addWidget(listFrame);

    auto* right = new QVBoxLayout();
    auto* tagRow = new QHBoxLayout();
    tagRow->addWidget(new QLabel(QStringLiteral("Tag:")));
    _tagBox = new QWidget();
    auto* tagLayout = new QHBoxLayout(_tagBox);
    tagLayout->setContentsMargins(0, 0, 0, 0);
    tagRow->addWidget(_tagBox);
    tagRow->addStretch(1);
    auto* compareIcon = new QLabel();
    compareIcon->setPixmap(QIcon(assetImage(QStringLiteral("compare.svg"))).pixmap(16, 16));
    tagRow->addWidget(compareIcon);
    _compare = new QPushButton(QStringLiteral("Compare"));
    _compare->setObjectName(QStringLiteral("historyCompare"));
    _compare->setFlat(true);
    connect(_compare, &QPushButton::clicked, this, [this] { detach(onPressedCompare()); });
    tagRow->addWidget(_compare);
    right->addLayout(tagRow);
    _viewHolder = new QVBoxLayout();
    right->addLayout(_viewHolder, 1);
    body->addLayout(right, 1);
    column->addLayout(body, 1);

    rebuild();
    detach(loadCommandList());
}

QCoro::Task<> HistoryPage::showFor(QWidget* context, QString command, QString connId)
{
    DialogBuilder builder = [command, connId](DialogRoute* route) -> QWidget* {
        auto* page = new HistoryPage(command, connId);
        return UtilWidgets::normalDialog(route, page, QStringLiteral("View Command History"), {},
                                         UtilWidgets::closeWith(route, true));
    };
    auto shown = UtilWidgets::normalShowDialog<bool>(std::move(builder), context);
    co_await std::move(shown);
}

QString HistoryPage::shownText() const
{
    return _dataController->text();
}

QStringList HistoryPage::historyRows() const
{
    QStringList rows;
    for (int i = 0; i < _listColumn->count(); ++i) {
        if (QWidget* row = _listColumn->itemAt(i)->widget()) {
            for (QLabel* label : row->findChildren<QLabel*>()) {
                rows.append(label->text());
            }
        }
    }
    return rows;
}

void HistoryPage::rebuild()
{
    _dropdown->setShownText(_selectedCommandIndex >= 0 && _selectedCommandIndex < _commandList.size()
                                ? _commandList.at(_selectedCommandIndex)
                                : QString());
    while (QLayoutItem* old = _listColumn->takeAt(0)) {
        if (QWidget* w = old->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete old;
    }
    if (!_isLoadingHistory) {
        QPointer<HistoryPage> self(this);
        auto onTap = [self](int index) {
            if (self) {
                detach(self->onTapHistoryList(index));
            }
        };
        if (_historyList.isEmpty() && _historyFetched) {
            _listColumn->addWidget(UtilWidgets::normalListItem(0, onTap, _selectedHistoryIndex == 0,
                                                               UtilWidgets::listItemText(QStringLiteral("No History"))));
        }
        for (int i = 0; i < _historyList.size(); ++i) {
            _listColumn->addWidget(UtilWidgets::normalListItem(
                i, onTap, _selectedHistoryIndex == i,
                UtilWidgets::listItemText(TimeHelper::ymdhms12(_historyList.at(i).time))));
        }
    }
    _listColumn->addStretch(1);

    auto* tagLayout = static_cast<QHBoxLayout*>(_tagBox->layout());
    while (QLayoutItem* old = tagLayout->takeAt(0)) {
        if (QWidget* w = old->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete old;
    }
    _shownTags.clear();
    if (_selectedHistoryIndex >= 0 && _selectedHistoryIndex < _historyList.size()) {
        _shownTags = _historyList.at(_selectedHistoryIndex).tags;
    }
    if (_shownTags.isEmpty()) {
        tagLayout->addWidget(new QLabel(QStringLiteral("none")));
    } else {
        // Shown only: no delete badges.
        tagLayout->addWidget(new MultiTag(&_shownTags));
    }
    const bool canCompare = !_data.isEmpty();
    _compare->setEnabled(canCompare);
    _compare->setStyleSheet(QStringLiteral("QPushButton#historyCompare { border: none; color: %1; }")
                                .arg(canCompare ? WidgetSpec::primaryColor().name() : QStringLiteral("#9e9e9e")));

    while (QLayoutItem* old = _viewHolder->takeAt(0)) {
        if (QWidget* w = old->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete old;
    }
    _viewHolder->addWidget(new CliDataView(_dataController));
}

QCoro::Task<> HistoryPage::loadCommandList()
{
    QPointer<HistoryPage> self(this);
    app.log->info(Logs::main, QStringLiteral("load command list"));
    auto reading = app.localCmdDb->getCommandList(_connId);
    const QStringList commands = co_await std::move(reading);
    if (!self) {
        co_return;
    }
    _commandList = commands;
    const qsizetype at = _commandList.indexOf(_command);
    _selectedCommandIndex = at >= 0 ? static_cast<int>(at) : 0;
    rebuild();
    auto loading = loadHistoryList();
    co_await std::move(loading);
    if (self) {
        _loaded = true;
    }
}

QCoro::Task<> HistoryPage::onSelectCommand(int index)
{
    _selectedCommandIndex = index;
    rebuild();
    auto loading = loadHistoryList();
    co_await std::move(loading);
}

QCoro::Task<> HistoryPage::loadHistoryList()
{
    QPointer<HistoryPage> self(this);
    app.log->info(Logs::main, QStringLiteral("load history list"));
    const int generation = ++_listGeneration;
    ++_dataGeneration;
    _historyList.clear();
    _selectedHistoryIndex = -1;
    _historyFetched = false;
    _data.clear();
    _dataController->setText({});
    _isLoadingHistory = true;
    rebuild();
    Connection* session = app.connectionMgr->find(_connId);
    if (!session || _selectedCommandIndex < 0 || _selectedCommandIndex >= _commandList.size()) {
        _isLoadingHistory = false;
        rebuild();
        co_return;
    }
    BaselineCmdReq req;
    req.devId = session->connectionData.stDeviceSetting.devId;
    req.devSubType = session->connectionData.subType;
    req.count = 1000;
    req.name = _commandList.at(_selectedCommandIndex);
    app.web->setTenantDomain(session->connectionData.tenantId, session->connectionData.domainId);
    auto request = app.web->getBaselineCommand(req);
    const BaselineCmdRsp rsp = co_await std::move(request);
    if (!self || generation != _listGeneration) {
        co_return;
    }
    _isLoadingHistory = false;
    if (rsp.hasError()) {
        rebuild();
        auto box = UtilWidgets::webMsgbox(this, QStringLiteral("Failed to query the command history list."), rsp);
        co_await std::move(box);
        co_return;
    }
    _historyList = rsp.list;
    std::stable_sort(_historyList.begin(), _historyList.end(),
                     [](const BaselineCmd& a, const BaselineCmd& b) { return a.time > b.time; });
    _historyFetched = true;
    if (_historyList.isEmpty()) {
        _dataController->setText(QStringLiteral("No Data"));
    }
    rebuild();
}

QCoro::Task<> HistoryPage::onTapHistoryList(int index)
{
    _selectedHistoryIndex = index;
    rebuild();
    if (!_historyList.isEmpty()) {
        auto loading = loadHistoryData();
        co_await std::move(loading);
    }
}

QCoro::Task<> HistoryPage::loadHistoryData()
{
    QPointer<HistoryPage> self(this);
    app.log->info(Logs::main, QStringLiteral("load history data"));
    const int generation = ++_dataGeneration;
    _data.clear();
    _dataController->setText({});
    rebuild();
    Connection* session = app.connectionMgr->find(_connId);
    if (!session || _selectedHistoryIndex < 0 || _selectedHistoryIndex >= _historyList.size()) {
        co_return;
    }
    app.web->setTenantDomain(session->connectionData.tenantId, session->connectionData.domainId);
    auto request = app.web->getBaselineData(_historyList.at(_selectedHistoryIndex).location);
    const BselineDataRsp rsp = co_await std::move(request);
    if (!self || generation != _dataGeneration) {
        co_return;
    }
    if (rsp.hasError()) {
        auto box = UtilWidgets::webMsgbox(this, QStringLiteral("Failed to query the command history."), rsp);
        co_await std::move(box);
        co_return;
    }
    _data = rsp.data;
    _dataController->setText(_data.isEmpty() ? QStringLiteral("No Data") : _data);
    rebuild();
}

QCoro::Task<> HistoryPage::onPressedCompare()
{
    QPointer<HistoryPage> self(this);
    Connection* session = app.connectionMgr->find(_connId);
    if (!session || _selectedHistoryIndex < 0 || _selectedHistoryIndex >= _historyList.size()) {
        co_return;
    }
    const BaselineCmd entry = _historyList.at(_selectedHistoryIndex);
    auto loading = loadLocalBaselines(_connId, session->connectionData.tenantId, session->connectionData.subType,
                                      entry.command);
    const QList<LocalCmd> local = co_await std::move(loading);
    if (!self) {
        co_return;
    }
    session = app.connectionMgr->find(_connId);
    if (!session) {
        co_return;
    }
    const QList<BaselineCmd> history = _historyList;
    auto shown = CompareDialog::showFor(this, session, CompareItem(entry), local, history);
    co_await std::move(shown);
}
