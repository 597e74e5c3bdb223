/*
 * Edits the separator list the command-line parser works with. The constructor fills the text
 * field from CommandLineParser::spliters and keeps that text as the baseline for spotting unsaved
 * edits. Save parses the field, stores the list in the config and has the parser load its rule;
 * Cancel and the dialog's close button share one path that asks before edits are dropped. The page
 * closes itself through its route, so open only has to wait for the dialog.
 */
#include "view/prompt_page.h"

#include "app.h"
#include "util/command_line_parser.h"
#include "util/config.h"
#include "util/coro.h"
#include "widget/dialog_route.h"
#include "widget/message_box.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int visibleLines = 10;

const char* const separatorHelp =
    "Device Name Separator:\nDefine the separator for separating CLI command from prompt. \nOne separator per row.\n"
    "The Pallastro will check the separator in order until one matches, \nand the part after the matched separator "
    "is served as CLI command.";

} // namespace

PromptPage::PromptPage(DialogRoute* route, QWidget* parent) : QWidget(parent), _route(route)
{
    setObjectName(QStringLiteral("PromptPage"));
    setFixedSize(400, 300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* label = new QLabel(QStringLiteral("Device name sperator:"));
    label->setObjectName(QStringLiteral("promptLabel"));
    label->setFont(Themes::defaultTextStyle());
    row->addWidget(label);
    auto* info = new QLabel;
    info->setObjectName(QStringLiteral("promptInfo"));
    info->setPixmap(QIcon(assetImage(QStringLiteral("info.svg"))).pixmap(16, 16));
    info->setFixedSize(16, 16);
    WidgetSpec::normalTooltip(info, QString::fromLatin1(separatorHelp));
    row->addWidget(info);
    row->addStretch(1);
    column->addLayout(row);

    _text = new QPlainTextEdit;
    _text->setObjectName(QStringLiteral("promptText"));
    _text->setFont(Themes::defaultTextStyle());
    // Caps the field at ten text lines plus 12 pixels for its edges; longer lists scroll.
    _text->setMaximumHeight(QFontMetrics(_text->font()).lineSpacing() * visibleLines + 12);
    _initialText = CommandLineParser::spliters.join(QLatin1Char('\n'));
    _text->setPlainText(_initialText);
    column->addWidget(_text, 1);

    _cancel = UtilWidgets::nonDefaultButton(this, [this] { detach(onPressedCancel()); });
    _save = UtilWidgets::defaultButton([this] { onPressedOk(); }, QStringLiteral("Save"));

    QPointer<QPlainTextEdit> text(_text);
    // Runs once control is back in the event loop, when the page already sits in its dialog and
    // can take the focus.
    QTimer::singleShot(0, _text, [text] {
        if (text) {
            text->setFocus();
        }
    });
}

QCoro::Task<> PromptPage::open(QWidget* context)
{
    DialogRoute::Options options;
    auto shown = UtilWidgets::showDialogValue(
        [](DialogRoute* route) -> QWidget* {
            auto* page = new PromptPage(route);
            const QList<QWidget*> actions{page->cancelButton(), page->saveButton()};
            QPointer<PromptPage> guard(page);
            return UtilWidgets::normalDialog(route, page, QStringLiteral("Define CLI Prompt Character"), actions,
                                             [guard] {
                                                 if (guard) {
                                                     detach(guard->onPressedCancel());
                                                 }
                                             });
        },
        context, options);
    co_await std::move(shown);
}

// Order and duplicates are kept: the lines "#", " > ", an empty one and "#" give "#", ">", "#".
QStringList PromptPage::parseSpliters(const QString& text)
{
    QStringList spliters;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) {
            spliters.append(trimmed);
        }
    }
    return spliters;
}

// The config is written before the parser loads its rule. An emptied field is saved as an empty
// list.
void PromptPage::onPressedOk()
{
    app.config->setPromptSpliters(parseSpliters(_text->toPlainText()));
    CommandLineParser::loadParserRule();
    if (_route) {
        _route->pop(true);
    }
}

// Compares the raw text, not the parsed list, so even an added blank line counts as a change. Text
// edited back to its initial state closes without a question.
QCoro::Task<> PromptPage::onPressedCancel()
{
    if (_text->toPlainText() != _initialText) {
        // Cancel and the close button both ask; one question at a time.
        if (_asking) {
            co_return;
        }
        _asking = true;
        QPointer<PromptPage> self(this);
        auto asked = MessageBox::confirm(QStringLiteral(
            "Are you sure you want to discard the modification? All your changes for the device name separator "
            "will be lost."));
        const bool discard = co_await std::move(asked);
        // The page may be destroyed while the question is open; its members must not be touched
        // then.
        if (!self) {
            co_return;
        }
        // Reset before the answer is looked at, so that after a refusal the next Cancel can ask
        // again.
        _asking = false;
        if (!discard) {
            co_return;
        }
    }
    if (_route) {
        _route->pop();
    }
}
