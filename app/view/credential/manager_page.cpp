/*
 * Provides the shared frame of the credential manager dialogs: a table of records for one domain
 * with loading, adding, editing, deleting and, in select mode, picking one. Derived pages supply
 * the records through virtual hooks and must call setUp() from their own constructor. Indexes
 * passed to those hooks are table rows, with -1 standing for a new record. Web failures from the
 * hooks are caught in one place per action and shown in a box, and the rows are rebuilt after a
 * successful change. Callbacks and coroutines hold the page through a QPointer because it can be
 * closed at any wait.
 */
#include "view/credential/manager_page.h"

#include "app.h"
#include "mgr/connection_mgr.h"
#include "mgr/tenant_domain_mgr.h"
#include "net/web_rsp.h"
#include "util/coro.h"
#include "view/credential/credential_dialogs.h"
#include "view/credential/manager_template.h"
#include "widget/dialog_route.h"
#include "widget/loading.h"
#include "widget/message_box.h"
#include "widget/util_widgets.h"

#include <QTimer>
#include <QVBoxLayout>

namespace {

// The domain of the session in the selected tab, by its ids ("" without one).
std::optional<DomainInfo> selectedSessionDomain()
{
    QString tenantId;
    QString domainId;
    // Without a connection manager or a selected tab both ids stay empty, which makes this the
    // same lookup that select mode uses in setUp().
    if (const Connection* selected = app.connectionMgr ? app.connectionMgr->getSelectedConnection() : nullptr) {
        tenantId = selected->connectionData.tenantId;
        domainId = selected->connectionData.domainId;
    }
    return app.domainMgr->getDomainInfo(tenantId, domainId);
}

// Awaits a task and keeps its value in the caller's frame.
QCoro::Task<> keep(QCoro::Task<bool> task, bool* result)
{
    *result = co_await std::move(task);
}

} // namespace

// Deletes one record after another. A failure throws out of the loop, so the ids after it are not
// tried while those before it stay deleted. The page is checked before each call, as closing it
// stops the rest.
QCoro::Task<> CredentialManagerPage::deleteAll(QPointer<CredentialManagerPage> self, QStringList ids)
{
    for (const QString& id : std::as_const(ids)) {
        if (!self) {
            co_return;
        }
        auto removing = self->deleteRecord(id);
        co_await std::move(removing);
    }
}

CredentialManagerPage::CredentialManagerPage(DialogRoute* route, bool selectMode, ManagerTexts texts,
                                             QWidget* parent)
    : QWidget(parent), _route(route), _selectMode(selectMode), _texts(std::move(texts))
{
    setObjectName(QStringLiteral("credentialManagerPage"));
}

// Kept apart from the constructor because it calls virtual hooks, which would not reach the
// derived class from there.
void CredentialManagerPage::setUp()
{
    _tableController = new TableViewController(getTableHeader(), {}, this);
    // Select mode looks up a domain with empty ids; otherwise the page opens on the domain of the
    // selected session.
    _firstDomain = _selectMode ? app.domainMgr->getDomainInfo(QString(), QString()) : selectedSessionDomain();

    QPointer<CredentialManagerPage> self(this);
    TableViewOptions options;
    options.enableMultiSelect = multiSelect();
    options.contextMenuBuilder = [self](int index) {
        return self ? self->_buildContextMenu(index) : QList<TQMenuItem>{};
    };
    options.onDoubleTap = [self](int index) {
        if (self) {
            self->_onDoubleTap(index);
        }
    };
    _table = new TableView(_tableController, options);
    // Stays empty in select mode, so the frame gets no add action there.
    std::function<void()> onAdd;
    if (!_selectMode) {
        onAdd = [self] {
            if (self) {
                detach(self->onNew());
            }
        };
    }
    _frame = new ManagerTemplate(
        _table, _firstDomain,
        [self](std::optional<DomainInfo> domain) {
            if (self) {
                detach(self->onDomainChange(std::move(domain)));
            }
        },
        std::move(onAdd));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_frame);

    // The first load starts either here or in showEvent(). The flag makes sure that only one of
    // them does it.
    if (!firstLoadAfterShow()) {
        _firstLoadStarted = true;
        detach(loadDomainInfo());
    }
}

// Show events can come repeatedly, so the flag is set before the load is queued. The zero timer
// lets this event finish first and starts the load from the event loop.
void CredentialManagerPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_firstLoadStarted) {
        return;
    }
    _firstLoadStarted = true;
    QPointer<CredentialManagerPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            detach(self->loadDomainInfo());
        }
    });
}

QWidget* CredentialManagerPage::buildDialog()
{
    QList<QWidget*> actions;
    if (_selectMode) {
        QPointer<CredentialManagerPage> self(this);
        actions = ManagerTemplate::buildActions(
            this,
            [self] {
                if (self) {
                    self->onClose();
                }
            },
            [self] {
                if (self) {
                    self->onOk();
                }
            });
    }
    return UtilWidgets::normalDialog(_route, this, _selectMode ? _texts.selectTitle : _texts.title, actions);
}

// Returns whether the load succeeded; a web failure is reported here and does not reach the caller
// as an exception.
QCoro::Task<bool> CredentialManagerPage::loadNetworkSetting(DomainInfo domain, bool closeWhenExeption)
{
    QPointer<CredentialManagerPage> self(this);
    auto loading = webFailureOf(loadRecords(domain));
    std::optional<WebExeption> failure = co_await std::move(loading);
    if (!failure) {
        co_return true;
    }
    // The box only while the page is shown.
    auto shown = showWebFailure(self && self->isVisible() ? self.data() : nullptr, std::move(failure));
    co_await std::move(shown);
    // The dialog closes only after the error box has been dismissed. The first load asks for this;
    // a domain change does not, so the user can pick another domain.
    if (self && closeWhenExeption && self->_route) {
        self->_route->pop();
    }
    co_return false;
}

QCoro::Task<> CredentialManagerPage::loadDomainInfo()
{
    // Without a first domain nothing is loaded and the table stays empty until a domain is chosen.
    if (!_firstDomain) {
        co_return;
    }
    QPointer<CredentialManagerPage> self(this);
    auto loading = loadNetworkSetting(*_firstDomain, true);
    const bool loaded = co_await std::move(loading);
    if (self && loaded) {
        self->refresh();
    }
}

QCoro::Task<> CredentialManagerPage::onDomainChange(std::optional<DomainInfo> domain)
{
    if (!domain) {
        co_return;
    }
    QPointer<CredentialManagerPage> self(this);
    bool loaded = false;
    // The wait indicator is used only over a visible page; a hidden one just waits for the load.
    if (isVisible()) {
        auto loading = loadNetworkSetting(*domain, false);
        auto waited = Loading::wait(std::move(loading), this);
        loaded = co_await std::move(waited);
    } else {
        auto loading = loadNetworkSetting(*domain, false);
        loaded = co_await std::move(loading);
    }
    // After a failed change the rows normally stay as they were, unless the derived page asks for
    // a rebuild through the hook.
    if (self && (loaded || self->refreshAfterFailedChange())) {
        self->refresh();
    }
}

void CredentialManagerPage::refresh()
{
    _tableController->updateRows(getTableRows());
    update();
}

QCoro::Task<> CredentialManagerPage::editItem(int index)
{
    // The check matters beyond the warning: a negative index passed on to editAndSave() would mean
    // a new record.
    if (index < 0 || index >= recordCount()) {
        auto warned = MessageBox::warn(_texts.editFirst);
        co_await std::move(warned);
        co_return;
    }
    auto editing = _editAndRefresh(index);
    co_await std::move(editing);
}

QCoro::Task<> CredentialManagerPage::onNew()
{
    auto editing = _editAndRefresh(-1);
    co_await std::move(editing);
}

// Rebuilds the rows only when editAndSave() returned true. A cancelled edit returns false and a
// failure is shown in a box, so both leave the table alone.
QCoro::Task<> CredentialManagerPage::_editAndRefresh(int index)
{
    QPointer<CredentialManagerPage> self(this);
    bool saved = false;
    auto editing = webFailureOf(keep(editAndSave(index), &saved));
    std::optional<WebExeption> failure = co_await std::move(editing);
    auto shown = showWebFailure(self.data(), std::move(failure));
    const bool failed = co_await std::move(shown);
    if (self && !failed && saved) {
        self->refresh();
    }
}

QCoro::Task<> CredentialManagerPage::deleteItem()
{
    const QList<int> selected = _tableController->getAllSelected();
    if (selected.isEmpty()) {
        auto warned = MessageBox::warn(_texts.deleteFirst);
        co_await std::move(warned);
        co_return;
    }
    QPointer<CredentialManagerPage> self(this);
    auto asked = MessageBox::confirm(_texts.deleteQuestion);
    const bool yes = co_await std::move(asked);
    if (!yes || !self) {
        co_return;
    }
    // Rows are turned into ids before the first deletion, since ids stay valid when the list
    // changes. The range check covers rows that vanished while the question was open: with five
    // records left, a selected row 5 is skipped.
    QStringList ids;
    for (const int index : selected) {
        if (index >= 0 && index < recordCount()) {
            ids.append(recordId(index));
        }
    }
    auto removing = webFailureOf(deleteAll(self, std::move(ids)));
    std::optional<WebExeption> failure = co_await std::move(removing);
    auto shown = showWebFailure(self.data(), std::move(failure));
    const bool failed = co_await std::move(shown);
    if (!self || failed) {
        co_return;
    }
    self->refresh();
}

// Returns the first selected record through the route. With nothing selected the dialog stays open
// and shows a hint.
void CredentialManagerPage::onOk()
{
    const int index = _tableController->getFirstSelected();
    if (index >= 0 && index < recordCount()) {
        if (_route) {
            _route->pop(recordValue(index));
        }
        return;
    }
    detach(MessageBox::info(_texts.selectFirst));
}

void CredentialManagerPage::onClose()
{
    if (_route) {
        _route->pop();
    }
}

// In select mode the index is not used, because onOk() reads the table's selection.
void CredentialManagerPage::_onDoubleTap(int index)
{
    if (_selectMode) {
        onOk();
    } else {
        detach(editItem(index));
    }
}

// Edit needs exactly one selected row and works on the row the menu was opened for. Delete takes
// no index: deleteItem() acts on the whole selection.
QList<TQMenuItem> CredentialManagerPage::_buildContextMenu(int index)
{
    QPointer<CredentialManagerPage> self(this);
    QList<TQMenuItem> items;
    if (_tableController->getAllSelected().size() == 1) {
        items.append(TQMenuItem{QStringLiteral("Edit"), nullptr, [self, index] {
                                    if (self) {
                                        detach(self->editItem(index));
                                    }
                                }});
    }
    items.append(TQMenuItem{QStringLiteral("Delete"), nullptr, [self] {
                                if (self) {
                                    detach(self->deleteItem());
                                }
                            }});
    return items;
}
