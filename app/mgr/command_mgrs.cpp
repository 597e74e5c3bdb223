/*
 * Caches two sets of rules fetched from the server, command definitions per tenant and a command
 * filter, and decides with them whether a typed command counts as a show command. A definition
 * that matches word by word has the first say; the filter's prefix and substring lists are asked
 * when none matches. Both queries replace cached data after a reply without an error. The rest
 * keeps the execution-log settings, read from the configuration on demand with the folder checked
 * on disk at every request, and the state shared by the batch command bars.
 */
#include "mgr/command_mgrs.h"

#include "app.h"
#include "net/web_client.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/coro.h"
#include "util/loger.h"
#include "widget/message_box.h"

#include <QDir>
#include <QTemporaryFile>

#include <algorithm>

QCoro::Task<std::optional<QString>> FullCmdMgr::query(WebClient* web, QString tenantId)
{
    app.log->info(Logs::main, QStringLiteral("query full cmd of tenant ") + tenantId);
    auto request = web->getFullCmdList(tenantId);
    FullCmdInfoRsp rsp = co_await std::move(request);
    if (rsp.hasError()) {
        app.log->error(Logs::main, QStringLiteral("get full cmd fail"));
        co_return rsp.errorText();
    }
    setFullCmdList(tenantId, rsp.list);
    co_return std::nullopt;
}

// Each definition is cloned and split into its words here, once, so getFullCmd can compare word
// lists without parsing them again. The insert replaces the tenant's whole list; definitions
// absent from the new one are gone.
void FullCmdMgr::setFullCmdList(const QString& tenantId, const QList<FullCmdInfo>& list)
{
    app.log->info(Logs::main, QStringLiteral("set full cmd to mgr, count ") + QString::number(list.size()));
    QList<FullCmdInfo> copy;
    copy.reserve(list.size());
    for (const FullCmdInfo& info : list) {
        FullCmdInfo own;
        own.clone(info);
        own.splitCmdWords();
        copy.append(std::move(own));
    }
    _fullCmds.insert(tenantId, std::move(copy));
}

namespace {

// The score of a definition against the typed words, or none when it does not
// match: a placeholder takes any word, another word must start with the typed
// one and scores when it was typed in full.
std::optional<int> matchScore(const QStringList& defined, const QStringList& typed)
{
    int score = 0;
    // Indexes typed by the position in defined, so the caller must already have checked that both
    // lists are equally long.
    for (qsizetype i = 0; i < defined.size(); ++i) {
        const QString& word = defined.at(i);
        if (word.startsWith(u'$')) {
            // A placeholder counts as much as a word typed in full. For the typed words show
            // version, the definitions show $x and show version both score 2, and their order in
            // the list decides.
            ++score;
        } else if (word.startsWith(typed.at(i))) {
            // Against the definition show version, typing sh ver matches with score 0, show ver
            // scores 1 and show version scores 2.
            if (word.size() == typed.at(i).size()) {
                ++score;
            }
        } else {
            return std::nullopt;
        }
    }
    return score;
}

} // namespace

std::optional<FullCmdInfo> FullCmdMgr::getFullCmd(const QString& tenantId, const QString& command,
                                                  int deviceSubType) const
{
    if (tenantId.isEmpty() || command.isEmpty() || deviceSubType <= 0) {
        return std::nullopt;
    }
    const auto entry = _fullCmds.constFind(tenantId);
    if (entry == _fullCmds.cend()) {
        return std::nullopt;
    }
    // Not trimmed: stray spaces are words of their own and must match too.
    const QStringList typed = command.toLower().split(u' ');
    // Points into the cached list, which this method neither changes nor suspends on; the winner
    // is cloned before it is returned.
    const FullCmdInfo* best = nullptr;
    int bestScore = 0;
    for (const FullCmdInfo& info : *entry) {
        // Has to come before matchScore, which relies on equal word counts.
        if (info.words.size() != typed.size()) {
            continue;
        }
        if (!info.isAllDevcieType && !info.deviceTypes.contains(deviceSubType)) {
            continue;
        }
        const std::optional<int> score = matchScore(info.words, typed);
        if (!score) {
            continue;
        }
        // Strictly greater: among equal scores the earlier definition wins.
        if (!best || *score > bestScore) {
            best = &info;
            bestScore = *score;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    FullCmdInfo result;
    result.clone(*best);
    // Only the placeholders take the typed words; other words keep the defined spelling. With the
    // definition show interface $name, typing show int Eth0 gives the command show interface eth0,
    // in lower case because typed was lowered before the split.
    if (result.hasPlaceholder) {
        for (qsizetype i = 0; i < result.words.size(); ++i) {
            if (result.words.at(i).startsWith(u'$')) {
                result.words[i] = typed.at(i);
            }
        }
        result.cmd = result.words.join(u' ');
    }
    return result;
}

QCoro::Task<std::optional<QString>> LimitCmdMgr::query(WebClient* web)
{
    app.log->info(Logs::main, QStringLiteral("query limit cmd"));
    auto request = web->getLimitCommand();
    LimitCmdRsp rsp = co_await std::move(request);
    if (rsp.hasError()) {
        app.log->error(Logs::main, QStringLiteral("get limit command fail"));
        co_return rsp.errorText();
    }
    // The three lists are assigned with no suspension between them, so code on the same thread
    // does not see old and new lists mixed.
    startWith = rsp.startWith;
    include = rsp.include;
    exclude = rsp.exclude;
    co_return std::nullopt;
}

bool LimitCmdMgr::isUnknownCmd(const QString& command) const
{
    if (startWith.isEmpty() && include.isEmpty() && exclude.isEmpty()) {
        return false;
    }
    const QString lower = command.toLower();
    const auto any = [&lower](const QStringList& items, auto test) {
        return std::any_of(items.cbegin(), items.cend(), [&](const QString& item) { return test(lower, item); });
    };
    const bool started = any(startWith, [](const QString& text, const QString& item) { return text.startsWith(item); });
    const bool included = any(include, [](const QString& text, const QString& item) { return text.contains(item); });
    const bool excluded = any(exclude, [](const QString& text, const QString& item) { return text.contains(item); });
    // Exclusion beats acceptance. With startWith show and exclude secret, show version is accepted
    // and show secret is not. With nothing but exclude items, no command can be started or
    // included, so each one counts as unknown.
    return (!started && !included) || excluded;
}

QString LimitCmdMgr::makeRuleMessage() const
{
    // Joins the items inside one pair of quotes: the include items get and display become the line
    // - include "get,display".
    const auto line = [](const char* head, const QStringList& items) {
        return QLatin1String(head) + u'"' + items.join(u',') + QStringLiteral("\"\n");
    };
    QString text = QStringLiteral("Each CLI command must meet either one of the following requirements:\n");
    if (!include.isEmpty()) {
        text += line("- include ", include);
    }
    if (!startWith.isEmpty()) {
        text += line("- start with ", startWith);
    }
    if (!exclude.isEmpty()) {
        text += line("- excludes ", exclude);
    }
    return text;
}

bool isShowCommand(const FullCmdMgr& fullCmds, const LimitCmdMgr& filter, const QString& tenantId,
                   const QString& command, int deviceSubType)
{
    // A matching definition is final in both directions: when its mode is not showCommand the
    // answer is false, and the filter is not asked.
    if (const std::optional<FullCmdInfo> info = fullCmds.getFullCmd(tenantId, command, deviceSubType)) {
        return info->mode == CommandModeType::showCommand;
    }
    return !filter.isUnknownCmd(command);
}

// Reads the configuration once and answers from the cached value afterwards; setEnableExecutionLog
// updates both.
bool ExecutionLogMgr::getEnableExecutionLog()
{
    if (!enabled) {
        enabled = app.config->getEnableExecutionLog();
    }
    return *enabled;
}

QString ExecutionLogMgr::getDefaultLogFolder()
{
    return QDir(app.fileSys->getUserDataDir()).filePath(QStringLiteral("cli_log"));
}

QString ExecutionLogMgr::getExecutionLogFolder()
{
    if (folder.isEmpty()) {
        folder = app.config->getExecutionFolder();
        if (folder.isEmpty()) {
            folder = getDefaultLogFolder();
        }
    }
    // Checked on each call and not just at the first read, because the folder can be removed or
    // become read-only while the program runs.
    if (!QDir().mkpath(folder)) {
        app.log->error(Logs::main, QStringLiteral("execution log folder cannot be created: ") + folder);
        fallBack(folder);
    } else if (!canWriteIn(folder)) {
        app.log->error(Logs::main, QStringLiteral("execution log folder cannot be written: ") + folder);
        fallBack(folder);
    }
    return folder;
}

bool ExecutionLogMgr::canWriteIn(const QString& folder)
{
    // A real file tells what permission bits cannot: ACLs, a read-only
    // mount, a folder of another user; the probe is removed at once.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-check-XXXXXX")));
    return probe.open();
}

// Takes its argument by value because callers pass the member folder, which the first statement
// overwrites. Through a reference, failed would then equal the default folder and the message
// below would not appear.
void ExecutionLogMgr::fallBack(QString failed)
{
    folder = getDefaultLogFolder();
    QDir().mkpath(folder);
    // When the default folder is the one that failed, there is no replacement to announce.
    if (failed == folder || _toldFallback) {
        return;
    }
    // Logs would otherwise land somewhere the user does not look.
    _toldFallback = true;
    detach(MessageBox::warn(QStringLiteral("The execution log folder %1 cannot be used. Execution logs are stored in "
                                           "%2 instead.")
                                .arg(QDir::toNativeSeparators(failed), QDir::toNativeSeparators(folder))));
}

void ExecutionLogMgr::setEnableExecutionLog(bool enable)
{
    enabled = enable;
    app.config->setEnableExecutionLog(enable);
}

// An empty value is stored as it is. The next getExecutionLogFolder then reads the configuration
// again and uses the default folder if that is empty too.
void ExecutionLogMgr::setExecutionLogFolder(const QString& value)
{
    folder = value;
    app.config->setExecutionFolder(value);
}

ExecutionLogSetting ExecutionLogMgr::getSetting()
{
    ExecutionLogSetting setting;
    setting.enabled = getEnableExecutionLog();
    setting.folder = getExecutionLogFolder();
    return setting;
}

void ExecutionLogMgr::applySetting(const ExecutionLogSetting& setting)
{
    setEnableExecutionLog(setting.enabled);
    if (setting.enabled) {
        setExecutionLogFolder(setting.folder);
    }
}

// Emits changed even when the value stays the same.
void BatchCommandMgr::setEnable(bool value)
{
    enable = value;
    emit changed();
}

void BatchCommandMgr::setAllConnection(bool value)
{
    allConnection = value;
    if (value) {
        selectedConnections.clear();
    }
}

void BatchCommandMgr::addHistorySent(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Compares with the last entry alone. After a, b, sending b again changes nothing, the index
    // included, while sending a gives a, b, a and index 3, one past the end.
    if (trimmed.isEmpty() || (!historySent.isEmpty() && historySent.last() == trimmed)) {
        return;
    }
    historySent.append(trimmed);
    setHistoryIndex(int(historySent.size()));
}

void BatchCommandMgr::setHistoryIndex(int index)
{
    if (index >= 0 && index <= historySent.size()) {
        historyIndex = index;
    }
}
