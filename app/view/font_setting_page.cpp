/*
 * Lets the user pick the family, style and size of the terminal font, previews the choice and, on
 * OK, stores it and hands it to the open sessions. The constructor builds the dialog with no
 * families in it; a short timer then runs start(), which fetches the families first and reads the
 * stored choice second, because the stored family is looked up in the fetched list. The choice is
 * kept as row indexes: a click changes an index and calls redraw(), which writes the indexes back
 * to the lists and the sample. Settings and sessions are changed only by OK.
 */
#include "view/font_setting_page.h"

#include "app.h"
#include "util/channel.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/loger.h"
#include "util/main_channel.h"
#include "widget/dialog_route.h"
#include "widget/tq/tq_controls.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <termweave/frontend/terminal_view_controller.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The families take a moment to list; the dialog is drawn first.
constexpr int startDelayMs = 100;

QListWidget* makeList(const QString& name, int width, bool alwaysScroll)
{
    auto* list = new QListWidget;
    list->setObjectName(name);
    list->setFixedWidth(width);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // loadConfig() sets the scroll bars in pixels, as a row number times rowHeight. With scrolling
    // per item the same values would be taken as row counts.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setVerticalScrollBarPolicy(alwaysScroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid %1; background: white; }"
                                       " QListWidget::item:selected { background: %2; color: black; }")
                            .arg(WidgetSpec::borderColor().name(), WidgetSpec::listSelectionBackcolor().name()));
    return list;
}

QListWidgetItem* addRow(QListWidget* list, const QString& text, const QFont& font)
{
    // Constructing the item with the list as parent also appends it, and the list then owns it.
    auto* item = new QListWidgetItem(text, list);
    item->setFont(font);
    item->setForeground(Qt::black);
    // The scroll offsets computed in loadConfig() are right only while every row is exactly
    // rowHeight tall.
    item->setSizeHint(QSize(0, FontSettingPage::rowHeight));
    return item;
}

// The row selected in the state, or none when the index is outside the list.
void selectRow(QListWidget* list, int index)
{
    // redraw() calls this from inside the currentRowChanged handlers. Without the block, setting
    // the row could run a handler again, and through it redraw().
    const QSignalBlocker block(list);
    if (index >= 0 && index < list->count()) {
        list->setCurrentRow(index);
    } else {
        // The current row is dropped along with the selection: if it stayed, a later click on that
        // same row would be no change and would not reach the handler.
        list->clearSelection();
        list->setCurrentRow(-1);
    }
}

QWidget* labelled(const QString& title, QWidget* list)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(title);
    label->setFont(Themes::defaultTextStyle());
    column->addWidget(label);
    column->addWidget(list, 1);
    return box;
}

} // namespace

FontSettingPage::FontSettingPage(DialogRoute* route, Config* config, SessionViewsProvider sessions, QWidget* parent)
    : QWidget(parent), _route(route), _config(config), _sessions(std::move(sessions))
{
    setObjectName(QStringLiteral("FontSettingPage"));
    setFixedSize(530, 450);
    auto* outer = new QVBoxLayout(this);
    // The three lists (200 + 150 + 150) and their two 10 px gaps take 520
    // of the 530: 5 px are left at either side, or the last list is cut.
    outer->setContentsMargins(5, 10, 5, 10);
    outer->setSpacing(10);

    _fonts = makeList(QStringLiteral("fontList"), 200, true);
    _styles = makeList(QStringLiteral("styleList"), 150, false);
    _sizes = makeList(QStringLiteral("sizeList"), 150, true);
    auto* lists = new QHBoxLayout;
    lists->setSpacing(10);
    lists->addWidget(labelled(QStringLiteral("Font:"), _fonts));
    lists->addWidget(labelled(QStringLiteral("Font Style:"), _styles));
    lists->addWidget(labelled(QStringLiteral("Size:"), _sizes));
    lists->addStretch(1);
    outer->addLayout(lists, 1);

    const QFont plain = Themes::defaultTextStyle();
    // The row order carries meaning: row 0 is normal and row 1 is bold, and the rest of the page
    // tests _selectedStyle against 1.
    addRow(_styles, QStringLiteral("Normal"), plain);
    QFont bold = plain;
    bold.setBold(true);
    addRow(_styles, QStringLiteral("Bold"), bold);
    // Row n stands for size n + minSize, so the 65 rows run from 8 at row 0 to 72 at row 64. Size
    // 14 is row 6.
    for (int size = minSize; size <= maxSize; ++size) {
        addRow(_sizes, QString::number(size), plain);
    }
    // A row of -1 means that the list has no current item; it is ignored so that it cannot wipe
    // the index held by the page.
    connect(_fonts, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) {
            _selectedFont = row;
            redraw();
        }
    });
    connect(_styles, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) {
            _selectedStyle = row;
            redraw();
        }
    });
    connect(_sizes, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) {
            _selectedSize = row;
            // A click on a size makes it a chosen one even when the stored size was unset, so OK
            // saves the clicked size and not the fallback.
            _sizeChosen = true;
            redraw();
        }
    });

    auto* sampleTitle = new QLabel(QStringLiteral("Sample:"));
    sampleTitle->setFont(plain);
    outer->addWidget(sampleTitle);
    _sample = new QLabel(QStringLiteral("Sample Text"));
    _sample->setObjectName(QStringLiteral("fontSample"));
    _sample->setAlignment(Qt::AlignCenter);
    _sample->setFixedHeight(90);
    _sample->setStyleSheet(QStringLiteral("#fontSample { border: 1px solid %1; background: white; color: black; }")
                               .arg(WidgetSpec::borderColor().name()));
    outer->addWidget(_sample);

    // Shows the unticked default until loadConfig() puts a new box with the stored value in its
    // place.
    _check = new TextCheckBox(QStringLiteral("Change the font for compare area"), _changeCompareFont,
                              [this](bool value) { onCheckChanged(value); });
    outer->addWidget(_check);

    // The buttons get no place in this layout; open() passes them to the dialog frame as its
    // actions.
    _cancel = UtilWidgets::nonDefaultButton(this, [this] { onPressedCancel(); });
    _ok = UtilWidgets::defaultButton([this] { onPressedOk(); });
    redraw();

    QPointer<FontSettingPage> guard(this);
    // With the page as its context object, the timer does not fire into a page that has already
    // been destroyed.
    QTimer::singleShot(startDelayMs, this, [guard] {
        if (guard) {
            detach(guard->start());
        }
    });
}

// The page keeps the Config pointer without owning it, so the Config has to outlive the dialog. No
// result is returned, since OK has stored and applied the choice before the dialog closes.
QCoro::Task<> FontSettingPage::open(QWidget* context, Config* config, SessionViewsProvider sessions)
{
    DialogRoute::Options options;
    auto shown = UtilWidgets::showDialogValue(
        [config, sessions](DialogRoute* route) -> QWidget* {
            auto* page = new FontSettingPage(route, config, sessions);
            const QList<QWidget*> actions{page->cancelButton(), page->okButton()};
            QPointer<FontSettingPage> guard(page);
            return UtilWidgets::normalDialog(route, page, QStringLiteral("Font"), actions, [guard] {
                if (guard) {
                    guard->onPressedCancel();
                }
            });
        },
        context, options);
    co_await std::move(shown);
}

// For example "arial", "@Batang", "Consolas" become "Consolas", "arial": the "@" name is dropped
// and the capital sorts first.
QStringList FontSettingPage::usableFonts(QStringList names)
{
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& name) { return name.startsWith(QLatin1Char('@')); }),
                names.end());
    // QString's operator< compares UTF-16 code units: capitals before small letters.
    std::sort(names.begin(), names.end());
    return names;
}

// The list has to be filled before loadConfig() runs, as that looks up the stored family in it.
// The dialog may be closed during the wait, so the page is checked before its members are used
// again. _loaded is set even when no family could be listed.
QCoro::Task<> FontSettingPage::start()
{
    QPointer<FontSettingPage> self(this);
    auto listed = loadFontList();
    co_await std::move(listed);
    if (!self) {
        co_return;
    }
    loadConfig();
    _loaded = true;
}

QCoro::Task<> FontSettingPage::loadFontList()
{
    QPointer<FontSettingPage> self(this);
    _fontList.clear();
    // The reply goes into a local and reaches the members only after the check below, since the
    // page may be gone when the wait ends.
    QStringList names;
    if (app.mainChannel) {
        try {
            auto call = app.mainChannel->getFontList();
            names = co_await std::move(call);
        } catch (const ChannelException& error) {
            // Without an answer the list stays empty; the stored family is still kept by OK.
            if (app.log) {
                app.log->warn(Logs::main, QStringLiteral("get font list fail ") + error.message);
            }
        }
    }
    if (!self) {
        co_return;
    }
    _fontList = usableFonts(std::move(names));
    // Rows are refilled first and the selection restored after, because clearing the list also
    // clears its selection; redraw() sets it again from the index.
    fillFontRows();
    redraw();
}

// Rows are added in the order of _fontList, so a row number is also an index into that list. Each
// family is written in its own typeface as a preview.
void FontSettingPage::fillFontRows()
{
    const QSignalBlocker block(_fonts);
    _fonts->clear();
    for (const QString& family : _fontList) {
        QFont font(family);
        font.setPixelSize(14);
        font.setWeight(QFont::DemiBold);
        addRow(_fonts, family, font);
    }
}

void FontSettingPage::loadConfig()
{
    if (!_config) {
        return;
    }
    _config->reload();
    const QString name = _config->getTerminalFontName();
    const bool bold = _config->isTerminalFontBold();
    const int size = _config->getTerminalFontSize();
    // indexOf gives -1 for a family that is not installed; the index then stays as it was.
    const int at = static_cast<int>(_fontList.indexOf(name));
    if (at >= 0) {
        _selectedFont = at;
    }
    // Starts the view two rows above the selected one, so that it appears third: index 10 gives 8
    // * 40 = 320 pixels. The scroll bar clamps a negative value to its minimum.
    _fonts->verticalScrollBar()->setValue((_selectedFont - 2) * rowHeight);
    _selectedStyle = bold ? 1 : 0;
    // A stored size outside the list selects no row, and OK keeps it. A
    // size of 0 or less (the unset default) is no size at all: it counts as
    // none chosen, so the sample stays legible and OK stores the default.
    _selectedSize = size - minSize;
    _sizeChosen = size > 0;
    // The same two rows of lead as for the family: the row is size - 8, so two above it is size -
    // 10. Size 14 is row 6 and scrolls to 4 * 40 = 160 pixels.
    _sizes->verticalScrollBar()->setValue((size - 10) * rowHeight);
    _changeCompareFont = _config->isEnableCompareViewFont();

    // The check box keeps its own tick once made: a new one shows the stored value.
    auto* check = new TextCheckBox(QStringLiteral("Change the font for compare area"), _changeCompareFont,
                                   [this](bool value) { onCheckChanged(value); });
    // The layout hands back the item it held the old box in: ours to free.
    delete layout()->replaceWidget(_check, check);
    // Deletion is left to the event loop; the member is pointed at the new box right away, so
    // nothing here uses the old one again.
    _check->deleteLater();
    _check = check;
    redraw();
}

// Every index other than 1, including -1 for no style, counts as normal weight.
int FontSettingPage::getSelectedFontWeight() const { return _selectedStyle == 1 ? 700 : 400; }

void FontSettingPage::onPressedOk()
{
    const QString family = _selectedFont >= 0 && _selectedFont < _fontList.size() ? _fontList.at(_selectedFont)
                                                                                  : QString();
    const bool bold = _selectedStyle == 1;
    // Reverses the row mapping. A stored size of 100 became index 92, outside the rows, and comes
    // back here as 100; with no size chosen the result is 14.
    const int size = _sizeChosen ? _selectedSize + minSize : 14;
    if (_config) {
        _config->setTerminalFontName(family);
        // The stored flag is 1 or 0; the weight itself is for the views.
        _config->setTerminalFontWeight(bold ? 1 : 0);
        _config->setTerminalFontSize(size);
        _config->setEnableCompareViewFont(_changeCompareFont);
    }
    const auto weight = bold ? QFont::Bold : QFont::Normal;
    // The provider is asked now and not when the dialog opened, so the list reflects the sessions
    // present when OK is pressed. An empty provider means no sessions to update.
    const QList<SessionViewControllers> sessions = _sessions ? _sessions() : QList<SessionViewControllers>{};
    for (const SessionViewControllers& session : sessions) {
        if (session.terminal) {
            session.terminal->fontFamily = family;
            session.terminal->fontWeight = weight;
            session.terminal->fontSize = size;
            // Comes after all three fields are set, so listeners do not see a new family with an
            // old weight or size.
            session.terminal->notify();
        }
        if (session.compare) {
            if (_changeCompareFont) {
                session.compare->fontFamily = family;
                session.compare->fontWeight = weight;
                session.compare->fontSize = size;
            } else {
                session.compare->showLineNumbers = true;
                // Without the tick the compare pane does not keep what an earlier OK gave it: it
                // returns to no family of its own, normal weight and size 14.
                session.compare->fontFamily.clear();
                session.compare->fontWeight = QFont::Normal;
                session.compare->fontSize = compareDefaultSize;
            }
            session.compare->notify();
        }
    }
    if (_route) {
        // The views are updated before the dialog closes. The true value sets this apart from
        // Cancel, which pops without one.
        _route->pop(true);
    }
}

void FontSettingPage::onPressedCancel()
{
    if (_route) {
        _route->pop();
    }
}

void FontSettingPage::onCheckChanged(bool value)
{
    // Only remembered here; the compare panes change when OK is pressed.
    _changeCompareFont = value;
    redraw();
}

// Brings lists and sample in line with the indexes. It is safe to call before the families arrive:
// an index outside the list selects no row and the sample falls back to the default text style.
void FontSettingPage::redraw()
{
    selectRow(_fonts, _selectedFont);
    selectRow(_styles, _selectedStyle);
    selectRow(_sizes, _selectedSize);
    QFont font = _selectedFont >= 0 && _selectedFont < _fontList.size() ? QFont(_fontList.at(_selectedFont))
                                                                         : Themes::defaultTextStyle();
    font.setBold(_selectedStyle == 1);
    // A pixel size must be above zero for Qt, hence the lower bound of 1. With no size chosen the
    // sample is drawn at 10 pixels.
    font.setPixelSize(_sizeChosen ? std::max(1, _selectedSize + minSize) : 10);
    _sample->setFont(font);
}
