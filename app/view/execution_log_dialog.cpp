/*
 * Edits the switch and the folder of the execution log in a modal dialog. _setting is the single
 * working copy: typing, browsing and the confirmed tick write to it, applyEnabled shows its switch
 * in the widgets, and OK pops it back to show. A click on the box is first undone and then passed
 * to onEnableChanged, so a new tick appears only after the answer is yes.
 */
#include "view/execution_log_dialog.h"

#include "util/coro.h"
#include "util/url_launcher.h"
#include "widget/dialog_route.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSvgWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <iostream>

namespace {

// A null context leaves the picker without a parent window; otherwise it belongs to the window the
// dialog is in.
QString pickFolder(QWidget* context, const QString& start)
{
    return QFileDialog::getExistingDirectory(context ? context->window() : nullptr, QString(), start);
}

// The slash is added without looking at the end of the text: /tmp/log becomes /tmp/log/, and an
// empty folder becomes / alone.
QString withSlash(const QString& folder)
{
    return folder + QLatin1Char('/');
}

} // namespace

// An empty picker is replaced by pickFolder, so onBrowse can call _picker without a test.
ExecutionLogDialog::ExecutionLogDialog(DialogRoute* route, ExecutionLogSetting setting, FolderPicker picker,
                                       QWidget* parent)
    : QWidget(parent), _route(route), _setting(std::move(setting)), _picker(picker ? std::move(picker) : FolderPicker(pickFolder))
{
    setObjectName(QStringLiteral("ExecutionLogDialog"));
    setFixedWidth(contentWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* switchRow = new QHBoxLayout;
    _enable = new QCheckBox(QStringLiteral("Enable Execution Log"));
    _enable->setObjectName(QStringLiteral("executionLogEnable"));
    _enable->setFont(Themes::defaultTextStyle());
    // Drawn as the kit's check boxes elsewhere, not in the platform's style.
    _enable->setStyleSheet(WidgetSpec::checkBoxStyle());
    _enable->setChecked(_setting.enabled);
    switchRow->addWidget(_enable);
    switchRow->addStretch(1);
    _warning = new QWidget;
    _warning->setObjectName(QStringLiteral("executionLogWarning"));
    auto* warningRow = new QHBoxLayout(_warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(4);
    auto* icon = new QSvgWidget(assetImage(QStringLiteral("info.svg")));
    icon->setFixedSize(16, 16);
    warningRow->addWidget(icon);
    auto* warningText = new QLabel(QStringLiteral("Log will be stored without encryption"));
    warningText->setFont(Themes::defaultTextStyle());
    warningRow->addWidget(warningText);
    switchRow->addWidget(_warning);
    column->addLayout(switchRow);

    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    auto* folderLabel = new QLabel(QStringLiteral("Log Location "));
    folderLabel->setFont(Themes::defaultTextStyle());
    folderRow->addWidget(folderLabel);
    QPointer<ExecutionLogDialog> self(this);
    TQTextFieldOptions folderOptions;
    folderOptions.text = _setting.folder;
    // Keeps _setting.folder equal to the typed text, so that OK and Open Folder work with what the
    // field shows.
    folderOptions.onChanged = [self](const QString& text) {
        if (self) {
            std::cout << "chainge:" << text.toStdString() << std::endl;
            self->_setting.folder = text;
        }
    };
    _folder = new TQTextField(folderOptions);
    _folder->setObjectName(QStringLiteral("executionLogFolder"));
    folderRow->addWidget(_folder, 1);
    _browse = UtilWidgets::nonDefaultButton(this, [self] {
        if (self) {
            self->onBrowse();
        }
    }, QStringLiteral("Browse"));
    _browse->setObjectName(QStringLiteral("executionLogBrowse"));
    folderRow->addWidget(_browse);
    column->addLayout(folderRow);

    _open = UtilWidgets::nonDefaultButton(this, [self] {
        if (self) {
            self->onOpenFolder();
        }
    }, QStringLiteral("Open Folder"));
    _open->setObjectName(QStringLiteral("executionLogOpenFolder"));
    column->addWidget(_open, 0, Qt::AlignLeft);

    // The tick changes only through onEnableChanged, which may ask first.
    connect(_enable, &QCheckBox::clicked, this, [self](bool checked) {
        if (self) {
            // The click has already flipped the box, so this puts back the stored state. With the
            // log off, a click arrives with checked true, the box goes back to empty, and only a
            // yes ticks it again. setChecked does not emit clicked, so this handler is not entered
            // a second time.
            self->_enable->setChecked(self->_setting.enabled);
            detach(self->onEnableChanged(checked));
        }
    });
    // Has to come after the widgets are created and laid out: it uses the field and the buttons,
    // and showing the warning before it has a parent would open it as a window of its own.
    applyEnabled();
}

void ExecutionLogDialog::applyEnabled()
{
    const bool on = _setting.enabled;
    _enable->setChecked(on);
    _warning->setVisible(on);
    _folder->setEnabled(on);
    _browse->setEnabled(on);
    _open->setEnabled(on);
    _open->setStyleSheet(on ? WidgetSpec::defaultButtonStyle() : WidgetSpec::nonDefaultButtonStyle());
}

QCoro::Task<> ExecutionLogDialog::onEnableChanged(bool ticked)
{
    QPointer<ExecutionLogDialog> self(this);
    if (ticked) {
        MsgBoxOptions options;
        options.title = QStringLiteral("Confirmation");
        options.yesno = true;
        auto asking = UtilWidgets::msgBox(
            this, QStringLiteral("The Execution Log will be stored without encryption.\n Are you sure you want to continue?"),
            options);
        const bool yes = co_await std::move(asking);
        // The dialog may have been closed while the question was open, hence the test of self
        // before the members below. On no, nothing needs undoing, because the click handler
        // already restored the box.
        if (!self || !yes) {
            co_return;
        }
    }
    _setting.enabled = ticked;
    applyEnabled();
}

void ExecutionLogDialog::onBrowse()
{
    const QString chosen = _picker(this, withSlash(_setting.folder));
    if (chosen.isEmpty()) {
        return;
    }
    // Written directly, so the setting does not depend on the field reporting a text set by code.
    _setting.folder = chosen;
    _folder->setText(chosen);
}

void ExecutionLogDialog::onOpenFolder()
{
    const QFileInfo info(_setting.folder);
    if (_setting.folder.isEmpty() || !info.isDir()) {
        return;
    }
    // A relative path is resolved against the working directory here: logs typed in a program
    // running in /work opens /work/logs/.
    UrlLauncher::open(QUrl::fromLocalFile(withSlash(info.absoluteFilePath())));
}

QCoro::Task<std::optional<ExecutionLogSetting>> ExecutionLogDialog::show(QWidget* context, ExecutionLogSetting setting,
                                                                         FolderPicker picker)
{
    DialogBuilder builder = [setting, picker](DialogRoute* route) -> QWidget* {
        auto* page = new ExecutionLogDialog(route, setting, picker);
        QPointer<ExecutionLogDialog> guard(page);
        const QList<QWidget*> buttons = UtilWidgets::okCancelButtons(route, UtilWidgets::closeWith(route, {}), [guard] {
            if (guard) {
                guard->_route->pop(QVariant::fromValue(guard->_setting));
            }
        });
        return UtilWidgets::normalDialog(route, page, QStringLiteral("Execution Log"), buttons);
    };
    auto shown = UtilWidgets::normalShowDialog<ExecutionLogSetting>(std::move(builder), context);
    const std::optional<ExecutionLogSetting> result = co_await std::move(shown);
    co_return result;
}
