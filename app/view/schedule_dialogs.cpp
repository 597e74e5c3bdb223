/*
 * Builds the bodies of three dialogs and the coroutines that show them. A static show() hands a
 * builder lambda to the dialog helper, then waits for the value its route is popped with; an empty
 * optional stands for cancel. The editor turns its text into rows through splitCommands() and
 * makeRows(), the check page answers yes or no, and the conflict page gathers one decision per
 * conflict. A choice in a dropdown goes through selectFrequency() or setDecision(), which store it
 * and rebuild the widgets that depend on it. Results leave by value, so applying them is up to the
 * code that awaits show().
 */
#include "view/schedule_dialogs.h"

#include "app.h"
#include "mgr/command_mgrs.h"
#include "util/coro.h"
#include "util/string_helper.h"
#include "widget/dialog_route.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/table_view.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QSvgWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The caption is aligned to the top with a 4 pixel margin, so that beside the three-line
// description field it stands next to the first line and not at the middle of the cell.
QLabel* formLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(Themes::defaultTextStyle());
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setContentsMargins(0, 4, 0, 0);
    return label;
}

// A small information mark of the given colour (an "i" in a circle).
QLabel* infoMark(int size, const QColor& color, const QString& name)
{
    // The pixmap has twice the pixels of its logical size, which keeps the mark sharp on dense
    // screens. A size of 40 gives 80 x 80 pixels, yet with the ratio set the drawing below still
    // counts in 40 units.
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap has undefined content, so it is cleared before the circle is drawn; the
    // corners outside the circle stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    // The stroke grows with the mark but never gets thinner than 1.5: size 40 gives about 4.4,
    // size 16 about 1.8. The round cap also turns the single point drawn below into a round dot.
    p.setPen(QPen(Qt::white, std::max(1.5, size / 9.0), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(size / 2.0, size * 0.45), QPointF(size / 2.0, size * 0.75));
    p.drawPoint(QPointF(size / 2.0, size * 0.28));
    // Painting has to end before the pixmap is handed to the label, as a painter must not stay
    // active on a pixmap that is being shared.
    p.end();
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setPixmap(pixmap);
    label->setFixedSize(size, size);
    return label;
}

// Wraps a function that makes the widget, not the widget itself. The function can run after the
// caller has returned, so whatever it captures must be held by value or through a guarded pointer.
QVariant cellControl(std::function<QWidget*()> build)
{
    return QVariant::fromValue(TableCellControl{std::move(build)});
}

} // namespace

// ---- ScheduleEditPage -----------------------------------------------------

ScheduleEditPage::ScheduleEditPage(DialogRoute* route, QString deviceName, bool isNew,
                                   QList<ScheduleFrequency> frequencies, std::optional<ScheduleCmdInfo> row,
                                   QWidget* parent)
    : QWidget(parent), _route(route), _deviceName(std::move(deviceName)), _isNew(isNew),
      _frequencies(std::move(frequencies))
{
    setObjectName(QStringLiteral("ScheduleEditPage"));
    setFixedWidth(450);
    // Edit starts at the row's frequency, New at the default one; the first
    // frequency when none qualifies.
    _selected = 0;
    // The search stops at the first match. With the list Hourly, Daily (default), Weekly a new
    // entry starts at index 1, and editing a Weekly row starts at index 2. An edit without a row
    // matches nothing and stays at 0.
    for (int i = 0; i < _frequencies.size(); ++i) {
        const ScheduleFrequency& f = _frequencies.at(i);
        if (_isNew ? f.isDefault : (row && f.name == row->frequency.name)) {
            _selected = i;
            break;
        }
    }

    // The command is the key by which the schedule page finds the edited row again, so it can be
    // typed for new rows only and is read-only in an edit. The focus therefore starts in the
    // description when editing.
    TQTextFieldOptions commandOptions;
    commandOptions.text = !_isNew && row ? row->inputCommand : QString();
    commandOptions.readOnly = !_isNew;
    commandOptions.autofocus = _isNew;
    _command = new TQTextField(commandOptions);
    _command->setObjectName(QStringLiteral("scheduleCommandField"));

    TQTextFieldOptions descOptions;
    descOptions.text = !_isNew && row ? row->description : QString();
    descOptions.lines = 3;
    descOptions.autofocus = !_isNew;
    _desc = new TQTextField(descOptions);
    _desc->setObjectName(QStringLiteral("scheduleDescriptionField"));

    // The dropdown sits in a row of its own because it is replaced at each choice. The stretch is
    // added once here and stays behind the dropdown, keeping it at the left.
    auto* frequencyCell = new QWidget;
    _frequencyRow = new QHBoxLayout(frequencyCell);
    _frequencyRow->setContentsMargins(0, 0, 0, 0);
    _frequencyRow->addStretch(1);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->addWidget(formLabel(QStringLiteral("Command:")), 0, 0);
    grid->addWidget(_command, 0, 1);
    grid->addWidget(formLabel(QStringLiteral("Description:")), 1, 0);
    grid->addWidget(_desc, 1, 1);
    grid->addWidget(formLabel(QStringLiteral("Frequency:")), 2, 0);
    grid->addWidget(frequencyCell, 2, 1);
    grid->setColumnStretch(1, 1);

    _primary = new QLabel;
    _primary->setObjectName(QStringLiteral("primaryFrequency"));
    _primary->setFont(Themes::defaultTextStyle());
    _primary->setWordWrap(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addLayout(grid);
    column->addWidget(_primary);
    // This comes last because it fills _frequencyRow and sets the text of _primary, so both must
    // exist by now.
    rebuildFrequency();
}

QString ScheduleEditPage::title(const QString& deviceName, bool isNew)
{
    return (isNew ? QStringLiteral("New") : QStringLiteral("Edit")) + QStringLiteral(" Schedule Command Execution for ")
           + deviceName;
}

// The caller's coroutine stays suspended until the dialog closes. The arguments are taken by
// value, since a coroutine can outlive the variables of the code that called it.
QCoro::Task<std::optional<QList<ScheduleCmdInfo>>> ScheduleEditPage::show(QWidget* context, QString deviceName,
                                                                         bool isNew,
                                                                         QList<ScheduleFrequency> frequencies,
                                                                         std::optional<ScheduleCmdInfo> row)
{
    DialogBuilder builder = [deviceName, isNew, frequencies, row](DialogRoute* route) -> QWidget* {
        auto* page = new ScheduleEditPage(route, deviceName, isNew, frequencies, row);
        // The button's callback may outlive the page, so it holds a guarded pointer. OK does not
        // close the dialog by itself: onPressedOk() first checks the entries and pops the route
        // when they are accepted.
        QPointer<ScheduleEditPage> guard(page);
        const QList<QWidget*> buttons = UtilWidgets::okCancelButtons(route, UtilWidgets::closeWith(route, {}), [guard] {
            if (guard) {
                detach(guard->onPressedOk());
            }
        });
        return UtilWidgets::normalDialog(route, page, title(deviceName, isNew), buttons);
    };
    auto shown = UtilWidgets::normalShowDialog<QList<ScheduleCmdInfo>>(std::move(builder), context);
    std::optional<QList<ScheduleCmdInfo>> rows = co_await std::move(shown);
    co_return rows;
}

QStringList ScheduleEditPage::splitCommands(const QString& text)
{
    QStringList pieces;
    QSet<QString> seen; // lower-cased
    for (const QString& part : text.split(u',')) {
        const QString piece = StringHelper::cleanCommand(part);
        // The comparison uses the cleaned, lower-cased piece while the list keeps the typed form.
        // The text "show ver, ,SHOW VER,show clock" gives "show ver" and "show clock": the blank
        // piece and the repeat are dropped.
        if (piece.isEmpty() || seen.contains(piece.toLower())) {
            continue;
        }
        seen.insert(piece.toLower());
        pieces.append(piece);
    }
    return pieces;
}

std::variant<QList<ScheduleCmdInfo>, QString> ScheduleEditPage::makeRows(const QString& commandText,
                                                                        const QString& description,
                                                                        const ScheduleFrequency& frequency,
                                                                        bool isNew, const LimitCmdMgr& filter)
{
    const QStringList pieces = splitCommands(commandText);
    if (pieces.isEmpty()) {
        return QStringLiteral("The command cannot be empty.");
    }
    // The filter applies to new commands only; in an edit the command cannot be changed. One
    // refused piece refuses the whole entry, so no part of a list is accepted while the rest is
    // dropped.
    if (isNew) {
        for (const QString& piece : pieces) {
            if (filter.isUnknownCmd(piece)) {
                return filter.makeRuleMessage();
            }
        }
    }
    QList<ScheduleCmdInfo> rows;
    for (const QString& piece : pieces) {
        // The description and frequency are shared by all pieces of one entry. The row's command
        // member is left unset here; the schedule page fills it on its copy when it submits.
        ScheduleCmdInfo row;
        row.inputCommand = piece;
        row.description = description;
        row.frequency = frequency;
        rows.append(row);
    }
    return rows;
}

// Either shows a warning and leaves the dialog open with its entries, or pops the route with the
// rows, which ends the wait in show().
QCoro::Task<> ScheduleEditPage::onPressedOk()
{
    const ScheduleFrequency frequency = _frequencies.value(_selected);
    LimitCmdMgr noFilter;
    const LimitCmdMgr& filter = app.limitCmdMgr ? *app.limitCmdMgr : noFilter;
    auto made = makeRows(_command->text(), _desc->text(), frequency, _isNew, filter);
    if (auto* warning = std::get_if<QString>(&made)) {
        // The page may be closed while the box is open, so nothing after this wait touches a
        // member.
        auto box = UtilWidgets::msgBox(this, *warning);
        co_await std::move(box);
        co_return;
    }
    QList<ScheduleCmdInfo> rows = std::get<QList<ScheduleCmdInfo>>(made);
    if (!_isNew) {
        // An edit returns exactly one row. Calling first() is valid because makeRows() gives a
        // warning, not an empty list, when no command is left.
        rows = {rows.first()};
    }
    // The variant has to hold the same list type that show() names in its call to
    // normalShowDialog, because the result is read back as that type.
    _route->pop(QVariant::fromValue(rows));
}

// Takes the choice made in the dropdown. An index outside the list is ignored and the current
// choice stays, so _selected keeps pointing at a real entry whenever the list has one.
void ScheduleEditPage::selectFrequency(int index)
{
    if (index < 0 || index >= _frequencies.size()) {
        return;
    }
    _selected = index;
    rebuildFrequency();
}

QString ScheduleEditPage::primaryLine() const
{
    // With an empty frequency list value() returns a default-made entry instead of failing, so
    // this line can be built even then.
    return QStringLiteral("Primary frequency for device ") + _deviceName + QStringLiteral(" is every ")
           + _frequencies.value(_selected).getIntervalString();
}

// Replaces the dropdown with a new one that shows the current choice and refreshes the line below.
// The constructor calls it with no dropdown yet, selectFrequency() after each accepted choice.
void ScheduleEditPage::rebuildFrequency()
{
    if (_dropdown) {
        _frequencyRow->removeWidget(_dropdown);
        // Deletion waits for the event loop, so the old dropdown is hidden at once; otherwise it
        // could still be seen next to its successor.
        _dropdown->hide();
        _dropdown->deleteLater(); // it may be the sender of the choice being handled
    }
    QStringList names;
    for (const ScheduleFrequency& f : std::as_const(_frequencies)) {
        names.append(f.name);
    }
    PopupDropdown::Options options;
    QPointer<ScheduleEditPage> guard(this);
    options.onSelectedIndex = [guard](int index) {
        if (guard) {
            guard->selectFrequency(index);
        }
    };
    auto* dropdown = new PopupDropdown(names, _frequencies.value(_selected).name, options);
    dropdown->setObjectName(QStringLiteral("frequencyDropdown"));
    _dropdown = dropdown;
    // Position 0 puts the dropdown before the stretch that the constructor added.
    _frequencyRow->insertWidget(0, _dropdown);
    _primary->setText(primaryLine());
}

// ---- ScheduleCheckPage ----------------------------------------------------

ScheduleCheckPage::ScheduleCheckPage(QList<ScheduleCmdInfo> rows, QString deviceTypeName, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ScheduleCheckPage"));
    setFixedSize(550, 300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(infoMark(40, WidgetSpec::primaryColor(), QStringLiteral("checkInfoIcon")), 0, Qt::AlignTop);
    auto* text = new QLabel(QStringLiteral("Using full CLI command will reduce duplicated live retrieval and get more "
                                           "history data from different users for comparison. Do you agree with "
                                           "this replacement?"));
    text->setObjectName(QStringLiteral("checkText"));
    text->setWordWrap(true);
    text->setFont(Themes::defaultTextStyle());
    // The text wraps in a page of fixed size; the limit of five lines keeps it from taking the
    // height the table needs.
    text->setMaximumHeight(text->fontMetrics().lineSpacing() * 5);
    head->addWidget(text, 1);
    column->addLayout(head);

    QList<TableRow> tableRows;
    // Each table row sets the typed command beside the full one. The cell keys "input", "full" and
    // "type" must match the keys in the column list below.
    for (const ScheduleCmdInfo& row : std::as_const(rows)) {
        tableRows.append(TableRow{{QStringLiteral("input"), row.inputCommand},
                                  {QStringLiteral("full"), row.command},
                                  {QStringLiteral("type"), deviceTypeName}});
    }
    _table = new TableViewController({{QStringLiteral("Input Command"), QStringLiteral("input"), 30},
                                      {QStringLiteral("Suggest Full Command"), QStringLiteral("full"), 40},
                                      {QStringLiteral("Device Type"), QStringLiteral("type"), 30}},
                                     tableRows, this);
    column->addWidget(new TableView(_table), 1);
}

// There are three outcomes: true for Execute, false for No and none for Cancel. No still lets the
// submit go on with the typed commands, while none ends it, so a caller must not treat the two
// alike.
QCoro::Task<std::optional<bool>> ScheduleCheckPage::show(QWidget* context, QList<ScheduleCmdInfo> rows,
                                                         QString deviceTypeName)
{
    DialogBuilder builder = [rows, deviceTypeName](DialogRoute* route) -> QWidget* {
        auto* page = new ScheduleCheckPage(rows, deviceTypeName);
        const QList<QWidget*> buttons{
            UtilWidgets::nonDefaultButton(route, UtilWidgets::closeWith(route, {})),
            UtilWidgets::nonDefaultButton(route, UtilWidgets::closeWith(route, false), QStringLiteral("No")),
            UtilWidgets::defaultButton(UtilWidgets::closeWith(route, true), QStringLiteral("Execute")),
        };
        return UtilWidgets::normalDialog(route, page, QStringLiteral("Check for Full CLI Command"), buttons);
    };
    auto shown = UtilWidgets::normalShowDialog<bool>(std::move(builder), context);
    std::optional<bool> answer = co_await std::move(shown);
    co_return answer;
}

// ---- ScheduleConflictPage -------------------------------------------------

ScheduleConflictPage::ScheduleConflictPage(QList<ScheduleConflict> conflicts, QWidget* parent)
    : QWidget(parent), _conflicts(std::move(conflicts)), _decisions(_conflicts.size(), true)
{
    // The decisions are sized from the member _conflicts, not from the moved parameter. This
    // relies on _conflicts being declared before _decisions in the class, since members are
    // initialised in that order.
    setObjectName(QStringLiteral("ScheduleConflictPage"));
    setFixedSize(550, 300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* total = new QLabel(QStringLiteral("Total: ") + QString::number(_conflicts.size()));
    total->setObjectName(QStringLiteral("conflictTotal"));
    total->setFont(Themes::defaultTextStyle());
    column->addWidget(total);
    // The table starts without rows; rebuild() fills it at the end of the constructor, once _table
    // is set.
    _table = new TableViewController({{QStringLiteral("Command"), QStringLiteral("command"), 40},
                                      {QStringLiteral("Conflict"), QStringLiteral("conflict"), 40},
                                      {QStringLiteral("Action"), QStringLiteral("action"), 20}},
                                     {}, this);
    column->addWidget(UtilWidgets::normalBorder(new TableView(_table)), 1);
    rebuild();
}

QString ScheduleConflictPage::conflictTip(const ScheduleConflict& c)
{
    const QString indent = QStringLiteral("      ");
    // The newline after the command gives an empty line once the lines are joined. With an old
    // frequency "Daily" and no old description, the text then runs "  Old Setting:", the indented
    // "Daily", a spacer and "  New Setting:".
    QStringList lines{c.command + QLatin1Char('\n'), QStringLiteral("  Old Setting:")};
    if (!c.oldFrequency.isEmpty()) {
        lines.append(indent + c.oldFrequency);
    }
    if (!c.oldDescription.isEmpty()) {
        lines.append(indent + c.oldDescription);
    }
    // The spacer is added only when the section has content, so an empty section is directly
    // followed by the next heading.
    if (!c.oldFrequency.isEmpty() || !c.oldDescription.isEmpty()) {
        lines.append(QStringLiteral(" "));
    }
    lines.append(QStringLiteral("  New Setting:"));
    if (!c.newFrequency.isEmpty()) {
        lines.append(indent + c.newFrequency);
    }
    if (!c.newDescription.isEmpty()) {
        lines.append(indent + c.newDescription);
    }
    if (!c.newFrequency.isEmpty() || !c.newDescription.isEmpty()) {
        lines.append(QStringLiteral(" "));
    }
    lines.append(QStringLiteral("Create by: ") + c.createBy);
    lines.append(QStringLiteral("Last Modified by: ") + c.lastModifiedBy);
    return lines.join(u'\n');
}

// Decisions are addressed by position: index i belongs to conflict i, and the list that show()
// returns keeps this order. An index out of range changes nothing.
void ScheduleConflictPage::setDecision(int index, bool overwrite)
{
    if (index < 0 || index >= _decisions.size()) {
        return;
    }
    _decisions[index] = overwrite;
    rebuild();
}

// Makes all table rows anew from _conflicts and _decisions, so those two lists are the only state
// and the widgets in the cells can be dropped at any time.
void ScheduleConflictPage::rebuild()
{
    // The highlighted row is read before updateRows() replaces the rows and is set again
    // afterwards. The number of conflicts does not change, so the same index still means the same
    // conflict.
    const int highlighted = _table->getFirstSelected();
    QList<TableRow> rows;
    QPointer<ScheduleConflictPage> guard(this);
    for (int i = 0; i < _conflicts.size(); ++i) {
        const QString tip = conflictTip(_conflicts.at(i));
        const bool overwrite = _decisions.at(i);
        TableRow row{{QStringLiteral("command"), _conflicts.at(i).command}};
        row.insert(QStringLiteral("conflict"), cellControl([tip] {
            auto* cell = new QWidget;
            cell->setObjectName(QStringLiteral("conflictCell"));
            auto* line = new QHBoxLayout(cell);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(4);
            line->addWidget(infoMark(16, QColor(Qt::red), QStringLiteral("conflictIcon")));
            auto* text = new QLabel(QStringLiteral("Settings conflict"));
            text->setFont(WidgetSpec::listItemTextStyle());
            line->addWidget(text);
            line->addStretch(1);
            WidgetSpec::normalTooltip(cell, tip);
            return cell;
        }));
        // The row's index and current decision are captured by value, so each cell keeps those of
        // its own row after the loop has moved on.
        row.insert(QStringLiteral("action"), cellControl([guard, i, overwrite] {
            PopupDropdown::Options options;
            options.onSelectedIndex = [guard, i](int index) {
                // The indexes follow the order of the names given to the dropdown below: 0 is
                // Overwrite, 1 is Skip. Changing that order means changing this test too.
                if (guard && (index == 0 || index == 1)) {
                    guard->setDecision(i, index == 0);
                }
            };
            auto* dropdown = new PopupDropdown({QStringLiteral("Overwrite"), QStringLiteral("Skip")},
                                               overwrite ? QStringLiteral("Overwrite") : QStringLiteral("Skip"),
                                               options);
            dropdown->setObjectName(QStringLiteral("conflictAction"));
            // The dropdown keeps its own size at the left of its column.
            auto* cell = new QWidget;
            auto* line = new QHBoxLayout(cell);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(dropdown);
            line->addStretch(1);
            return cell;
        }));
        rows.append(row);
    }
    _table->updateRows(rows);
    if (highlighted >= 0) {
        _table->setSelected(highlighted, true);
    }
}

QCoro::Task<std::optional<QList<bool>>> ScheduleConflictPage::show(QWidget* context,
                                                                   QList<ScheduleConflict> conflicts)
{
    DialogBuilder builder = [conflicts](DialogRoute* route) -> QWidget* {
        auto* page = new ScheduleConflictPage(conflicts);
        // OK reads the decisions from the page and closes the route, so both are guarded; if
        // either is gone, the click does nothing.
        QPointer<ScheduleConflictPage> guard(page);
        QPointer<DialogRoute> layer(route);
        const QList<QWidget*> buttons = UtilWidgets::okCancelButtons(route, UtilWidgets::closeWith(route, {}),
                                                                     [guard, layer] {
                                                                         if (guard && layer) {
                                                                             layer->pop(QVariant::fromValue(
                                                                                 guard->decisions()));
                                                                         }
                                                                     });
        return UtilWidgets::normalDialog(route, page, QStringLiteral("Reslove Schedule Command Execution Conflict"),
                                         buttons);
    };
    auto shown = UtilWidgets::normalShowDialog<QList<bool>>(std::move(builder), context);
    std::optional<QList<bool>> decisions = co_await std::move(shown);
    co_return decisions;
}
