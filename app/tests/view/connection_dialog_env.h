#pragma once

// Drives the connection dialog as a user does: found through its layer,
// the device chosen in the search list, fields typed, Connect pressed.

#include "view/connection_dialog.h"
#include "view/search_device_drop_down.h"
#include "widget/kit_test_support.h"
#include "widget/search_dropdown.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/tq_text_field.h"

#include <QLineEdit>
#include <QTest>

#include <memory>

namespace connection_dialog_test {

using testing_support::waitUntil;

// The open connection dialog (newest), or null when none comes.
inline ConnectionDialog* shownDialog(int timeoutMs = 10000)
{
    ConnectionDialog* found = nullptr;
    waitUntil([&found] {
        found = nullptr;
        for (DialogRoute* route : kit_test::openRoutes()) {
            if (auto* page = route->findChild<ConnectionDialog*>(QStringLiteral("connectionDialog"))) {
                found = page;
            }
        }
        return found != nullptr;
    }, timeoutMs);
    return found;
}

// The shown search list's row of that kind and text.
inline SearchDropdownItem* listRow(ConnectionDialog* dialog, const QString& kind, const QString& text = {})
{
    SearchDeviceDropDown* search = dialog->searchDropDown();
    QFrame* list = search ? search->dropdown()->floatingList() : nullptr;
    if (!list) {
        return nullptr;
    }
    for (auto* item : list->findChildren<SearchDropdownItem*>()) {
        // Rows of an earlier drawing wait hidden for their deletion.
        if (item->isVisibleTo(list) && item->property("rowKind").toString() == kind
            && (text.isEmpty() || item->property("rowText").toString() == text)) {
            return item;
        }
    }
    return nullptr;
}

// Types the host into the search field and picks "Direct Connect" once it is listed.
inline bool directConnect(ConnectionDialog* dialog, const QString& host)
{
    if (!waitUntil([dialog] { return dialog->searchDropDown() && dialog->searchDropDown()->editor()->hasFocus(); })) {
        dialog->searchDropDown()->editor()->setFocus();
    }
    QTest::keyClicks(dialog->searchDropDown()->editor(), host);
    if (!waitUntil([dialog] { return dialog->searchDropDown()->hasResult(); }, 15000)) {
        ADD_FAILURE() << "no search result for \"" << dialog->searchDropDown()->text().toStdString()
                      << "\", searching: " << dialog->searchDropDown()->searching();
        return false;
    }
    EXPECT_EQ(dialog->searchDropDown()->text(), host);
    if (SearchDropdownItem* row = listRow(dialog, QStringLiteral("directConnect"))) {
        QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
    } else {
        // The floating list shows only while the window is active; its rows are built the same way.
        std::unique_ptr<SearchDropdownListView> rows(dialog->searchDropDown()->buildList());
        for (SearchDropdownItem* item : rows->items()) {
            if (item->property("rowKind").toString() == QLatin1String("directConnect")) {
                item->tap();
                break;
            }
        }
    }
    if (!waitUntil([dialog] { return dialog->mode() == ConnectionDisplayMode::DirectConnection; })) {
        ADD_FAILURE() << "Direct Connect did not switch the dialog";
        return false;
    }
    return true;
}

inline void typeInto(TQTextField* field, const QString& text)
{
    auto* edit = field->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

inline void chooseProtocol(ConnectionDialog* dialog, const QString& protocol)
{
    dialog->dropdown(QStringLiteral("Protocol:"))->choose(int(ConnectionDialog::protocols().indexOf(protocol)));
}

inline void submit(ConnectionDialog* dialog)
{
    kit_test::click(dialog->findChild<QPushButton*>(QStringLiteral("submit")));
}

} // namespace connection_dialog_test
