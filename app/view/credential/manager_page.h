#pragma once

#include "net/server_rsp.h"
#include "widget/tq/table_view.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <QUuid>

#include <optional>

class DialogRoute;
class ManagerTemplate;

// The texts a credential manager shows for its own records.
struct ManagerTexts {
    QString title;
    QString selectTitle;
    QString editFirst;
    QString deleteFirst;
    QString deleteQuestion;
    QString selectFirst;
};

// What the jump box, private key and login template managers share: the
// first domain, loads with their error boxes, the table and its menu, edit,
// new, delete, and the select mode in which "OK" returns one record.
// A page lives in one dialog layer and makes its own record managers; they
// go with it.
class CredentialManagerPage : public QWidget {
    Q_OBJECT
public:
    // The dialog around the page, for the layer that shows it.
    QWidget* buildDialog();

    TableViewController* tableController() const { return _tableController; }
    ManagerTemplate* frame() const { return _frame; }
    TableView* tableView() const { return _table; }
    bool selectMode() const { return _selectMode; }
    const std::optional<DomainInfo>& firstDomain() const { return _firstDomain; }

    // Loads the domain's records; false (after the error box while the page
    // is shown, and closing it when asked) when the server refused.
    QCoro::Task<bool> loadNetworkSetting(DomainInfo domain, bool closeWhenExeption = true);
    QCoro::Task<> loadDomainInfo();
    QCoro::Task<> onDomainChange(std::optional<DomainInfo> domain);
    QCoro::Task<> editItem(int index);
    QCoro::Task<> onNew();
    QCoro::Task<> deleteItem();
    void onOk();
    void onClose();
    void _onDoubleTap(int index);
    virtual QList<TQMenuItem> _buildContextMenu(int index);
    void refresh();

protected:
    CredentialManagerPage(DialogRoute* route, bool selectMode, ManagerTexts texts, QWidget* parent = nullptr);
    // Builds the table and the frame; called by the page's constructor once
    // its record managers exist.
    void setUp();

    virtual QList<TableHader> getTableHeader() const = 0;
    virtual QList<TableRow> getTableRows() const = 0;
    virtual int recordCount() const = 0;
    // The record managers' loads for the domain, in the page's order. Throw WebExeption.
    virtual QCoro::Task<> loadRecords(DomainInfo domain) = 0;
    // The editor on record `index` (or on none, -1); saves what it returns
    // (a new record with a new id). False when nothing was saved. Throws
    // WebExeption from the save.
    virtual QCoro::Task<bool> editAndSave(int index) = 0;
    virtual QString recordId(int index) const = 0;
    virtual QCoro::Task<> deleteRecord(QString id) = 0;
    // The record of row `index` as the dialog's result.
    virtual QVariant recordValue(int index) const = 0;
    // Whether a domain change refreshes the rows also after a failed load.
    virtual bool refreshAfterFailedChange() const { return false; }
    // Whether the first load waits for the first frame.
    virtual bool firstLoadAfterShow() const { return false; }
    // Whether rows may be selected together outside select mode only.
    virtual bool multiSelect() const { return !_selectMode; }

    void showEvent(QShowEvent* event) override;

    // The editor on record `index` of the list (none for -1), then the save of
    // what it returns, a new record getting a random id first. False when the
    // editor was cancelled. The callables are copied into the task.
    template<typename Ptr, typename Editor, typename Save>
    static QCoro::Task<bool> editThenSave(QList<Ptr> list, int index, Editor editor, Save save);

    QPointer<DialogRoute> _route;
    bool _selectMode;
    ManagerTexts _texts;

private:
    // The editor on a record (or a new one), its save, then the rows.
    QCoro::Task<> _editAndRefresh(int index);
    // Deletes one after the other while the page lives; the first failure stops.
    static QCoro::Task<> deleteAll(QPointer<CredentialManagerPage> self, QStringList ids);

    std::optional<DomainInfo> _firstDomain;
    TableViewController* _tableController = nullptr;
    TableView* _table = nullptr;
    ManagerTemplate* _frame = nullptr;
    bool _firstLoadStarted = false;
};

template<typename Ptr, typename Editor, typename Save>
QCoro::Task<bool> CredentialManagerPage::editThenSave(QList<Ptr> list, int index, Editor editor, Save save)
{
    const Ptr given = index >= 0 && index < list.size() ? list.at(index) : nullptr;
    auto editing = editor(given);
    Ptr edited = co_await std::move(editing);
    if (!edited) {
        co_return false;
    }
    if (!given) {
        edited->ID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    auto saving = save(edited);
    co_await std::move(saving);
    co_return true;
}
