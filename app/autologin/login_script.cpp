/*
 * Compiles expect/send steps into actions and runs them against screen lines. Steps come in
 * through addExpectItem() or loadFromJson(), and input() offers a line to the steps whose
 * conditions hold. A match sends text through onOutput, and the last step also asks for the mode
 * change. expectItems and actions run in parallel by index, and completedItems, dependencies and
 * avoidItems hold the same indexes, so reordering steps shifts what they refer to.
 */
#include "autologin/login_script.h"

#include "app.h"
#include "autologin/auto_login_exception.h"
#include "autologin/send_str_parser.h"
#include "util/loger.h"

#include <QJsonArray>

namespace {

const QString passwordPlaceholder = QStringLiteral("$(password)");
const QString privilegePasswordPlaceholder = QStringLiteral("$(privilege password)");

bool holdsPasswordPlaceholder(const QString& text)
{
    return text.contains(passwordPlaceholder) || text.contains(privilegePasswordPlaceholder);
}

QString requiredText(const QJsonObject& map, const QString& key)
{
    const QJsonValue value = map.value(key);
    if (!value.isString()) {
        throw AutoLoginException(QStringLiteral("login script item without text \"%1\"").arg(key));
    }
    return value.toString();
}

int optionalInt(const QJsonObject& map, const QString& key, int defaultValue)
{
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull()) {
        return defaultValue;
    }
    // toInt() gives 0 for a number that is not whole or does not fit an int, so the comparison
    // catches both: 1.5 becomes 0 and is refused, 3.0 passes as 3.
    if (!value.isDouble() || value.toDouble() != double(value.toInt())) {
        throw AutoLoginException(QStringLiteral("login script member \"%1\" is no integer").arg(key));
    }
    return value.toInt();
}

bool optionalBool(const QJsonObject& map, const QString& key, bool defaultValue)
{
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull()) {
        return defaultValue;
    }
    if (!value.isBool()) {
        throw AutoLoginException(QStringLiteral("login script member \"%1\" is no bool").arg(key));
    }
    return value.toBool();
}

QString optionalText(const QJsonObject& map, const QString& key)
{
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull()) {
        return {};
    }
    if (!value.isString()) {
        throw AutoLoginException(QStringLiteral("login script member \"%1\" is no text").arg(key));
    }
    return value.toString();
}

QList<int> optionalIntList(const QJsonObject& map, const QString& key)
{
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull()) {
        return {};
    }
    if (!value.isArray()) {
        throw AutoLoginException(QStringLiteral("login script member \"%1\" is no list").arg(key));
    }
    QList<int> out;
    for (const QJsonValue element : value.toArray()) {
        if (!element.isDouble() || element.toDouble() != double(element.toInt())) {
            throw AutoLoginException(QStringLiteral("login script member \"%1\" holds a non-integer").arg(key));
        }
        out << element.toInt();
    }
    return out;
}

QJsonArray toArray(const QList<int>& list)
{
    QJsonArray out;
    for (const int value : list) {
        out.append(value);
    }
    return out;
}

void logInfo(const QString& text)
{
    if (app.log) {
        app.log->info(Logs::putty, text);
    }
}

} // namespace

// The prompt counts as well: "password" in any letter case in the expect text makes the item
// secret, even if the send text is fixed.
bool ExpectItem::isSecret() const
{
    return hide || _carriesSecret || holdsPasswordPlaceholder(sendStr)
        || expectStr.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

QString ExpectItem::maskedSendStr() const
{
    // A hidden item is always masked; any other secret only once its
    // placeholder was filled in, so that a saved script keeps "$(password)".
    if (hide || (isSecret() && !holdsPasswordPlaceholder(sendStr))) {
        return QString(sendStr.size(), QLatin1Char('*'));
    }
    return sendStr;
}

void ExpectItem::markSecretPlaceholders()
{
    _carriesSecret = _carriesSecret || holdsPasswordPlaceholder(sendStr);
}

void ExpectItem::loadFromJson(const QJsonObject& map)
{
    hide = optionalBool(map, QStringLiteral("Hide"), false);
    expectStr = requiredText(map, QStringLiteral("ExpectStr"));
    sendStr = requiredText(map, QStringLiteral("SendStr"));
    type = optionalText(map, QStringLiteral("Type"));
    cliMode = optionalInt(map, QStringLiteral("cliMode"), 0);
    maxExcuteCount = optionalInt(map, QStringLiteral("MaxExcuteCount"), 1);
    dependencies = optionalIntList(map, QStringLiteral("Dependencies"));
    avoidItems = optionalIntList(map, QStringLiteral("AvoidItems"));
    markSecretPlaceholders();
}

void ExpectItem::saveToJson(QJsonObject& map) const
{
    map.insert(QStringLiteral("Hide"), hide);
    map.insert(QStringLiteral("ExpectStr"), expectStr);
    // A masked text is written as asterisks, so loading the map again yields those and not the
    // secret.
    map.insert(QStringLiteral("SendStr"), maskedSendStr());
    map.insert(QStringLiteral("Type"), type);
    map.insert(QStringLiteral("cliMode"), cliMode);
    // Defaults are left out here; loadFromJson() puts back 1 and empty lists.
    if (maxExcuteCount != 1) {
        map.insert(QStringLiteral("MaxExcuteCount"), maxExcuteCount);
    }
    if (!dependencies.isEmpty()) {
        map.insert(QStringLiteral("Dependencies"), toArray(dependencies));
    }
    if (!avoidItems.isEmpty()) {
        map.insert(QStringLiteral("AvoidItems"), toArray(avoidItems));
    }
}

QJsonObject ExpectItem::toJson() const
{
    QJsonObject map;
    saveToJson(map);
    return map;
}

bool LoginAction::process(const QString& line)
{
    // A maxCount below 1 means no limit. With the default 1 the second matching line finds count 1
    // and is refused.
    if (maxCount >= 1 && count >= maxCount) {
        return false;
    }
    if (!matcher(line)) {
        return false;
    }
    // Counted before the action runs, so a match whose action reports false still uses up one run.
    ++count;
    return action(context);
}

ExpectItem& LoginScript::addExpectItem(const QString& expectStr, const QString& sendStr, bool hide)
{
    ExpectItem item;
    item.expectStr = expectStr;
    item.sendStr = sendStr;
    item.hide = hide;
    item.markSecretPlaceholders();
    _addExpectItem(item);
    // Changes to dependencies and avoidItems take effect at once, as input() reads them from the
    // list. The texts, hide and maxExcuteCount were already copied into the action, so changing
    // them needs reCompileExpectItems().
    return expectItems.last();
}

void LoginScript::_addExpectItem(const ExpectItem& item)
{
    // Appended first, because the compile reads the item by its index; on a throw it is taken off
    // again to keep both lists the same length.
    expectItems.append(item);
    try {
        actions.push_back(_compileExpectItem(int(expectItems.size()) - 1));
    } catch (...) {
        expectItems.removeLast();
        throw;
    }
}

LoginAction LoginScript::_compileExpectItem(int index)
{
    const ExpectItem& item = expectItems.at(index);
    logInfo(QStringLiteral("add login script: %1 %2")
                .arg(item.expectStr, item.isSecret() ? QStringLiteral("***") : item.sendStr));
    LoginAction compiled;
    compiled.matcher = ExpectStrParser::compile(item.expectStr);
    compiled.context = LoginContext {item};
    compiled.maxCount = item.maxExcuteCount;
    const QString parsed = SendStrParser::parseSendStr(item.sendStr);
    // The index is captured, not the item, as appending can move the items in memory. Whether the
    // step is the last is decided when it fires: with three steps index 2 ends the mode, after a
    // fourth is added index 3 does.
    compiled.action = [this, index, parsed](const LoginContext& context) {
        const bool sent = _outputCommand(parsed, context);
        // The last step of a mode moves the session on, whatever it sent.
        if (index == int(expectItems.size()) - 1) {
            return _changeMode(context);
        }
        return sent;
    };
    return compiled;
}

// With dependencies {0, 1} and avoidItems {2} the step opens once 0 and 1 are completed and closes
// again when 2 is. With both lists empty it is open from the start.
bool LoginScript::_isAllowExcute(const ExpectItem& item) const
{
    for (const int index : item.dependencies) {
        if (!completedItems.contains(index)) {
            return false;
        }
    }
    for (const int index : item.avoidItems) {
        if (completedItems.contains(index)) {
            return false;
        }
    }
    return true;
}

bool LoginScript::_outputCommand(const QString& text, const LoginContext& context) const
{
    if (!onOutput || text.isEmpty()) {
        return false;
    }
    return onOutput(text, context);
}

bool LoginScript::_changeMode(const LoginContext& context) const
{
    // False here becomes the result of the last step, which input() then does not record as
    // completed.
    if (!onChangeMode || couldEnterCmMode) {
        return false;
    }
    return onChangeMode(QString(), context);
}

bool LoginScript::input(const QString& line)
{
    // List order decides: the first open step that reports true ends the search, so at most one
    // step completes per line. The conditions are tested before process(), so a closed step uses
    // up no run.
    for (int i = 0; i < int(actions.size()); ++i) {
        if (_isAllowExcute(expectItems.at(i)) && actions[i].process(line)) {
            completedItems.insert(i);
            return true;
        }
    }
    return false;
}

void LoginScript::processPlaceHolder(const std::vector<std::pair<QString, QString>>& map)
{
    // Marked first, since the replacement removes the placeholders that the mark is taken from.
    for (ExpectItem& item : expectItems) {
        item.markSecretPlaceholders();
    }
    // Each pair goes over all steps before the next, so a value that contains a later key is
    // filled in too: "$(a)" to "$(b)", then "$(b)" to "1", turns "$(a)" into "1".
    for (const auto& [key, value] : map) {
        for (ExpectItem& item : expectItems) {
            item.expectStr.replace(key, value);
            item.sendStr.replace(key, value);
        }
    }
    reCompileExpectItems();
}

void LoginScript::reCompileExpectItems()
{
    // New actions start with count 0, so a step that fired before may fire again, while
    // completedItems is kept. If a step fails to compile, the actions built so far remain, and
    // input() goes by their number.
    actions.clear();
    for (int i = 0; i < int(expectItems.size()); ++i) {
        actions.push_back(_compileExpectItem(i));
    }
}

void LoginScript::loadFromJson(const QJsonObject& map)
{
    // The wrapped form, as saveToJson() writes it, carries the name; a bare map leaves the name
    // unchanged.
    if (map.contains(QStringLiteral("content"))) {
        name = optionalText(map, QStringLiteral("name"));
        const QJsonValue content = map.value(QStringLiteral("content"));
        if (!content.isObject()) {
            throw AutoLoginException(QStringLiteral("login script content is no object"));
        }
        loadFromJson(content.toObject());
        return;
    }
    const QJsonValue items = map.value(QStringLiteral("ExpectItems"));
    if (!items.isArray()) {
        throw AutoLoginException(QStringLiteral("login script without \"ExpectItems\" list"));
    }
    // Cleared only once the list is known to exist. A bad item further on throws with the items
    // before it already loaded.
    expectItems.clear();
    actions.clear();
    completedItems.clear();
    for (const QJsonValue element : items.toArray()) {
        if (!element.isObject()) {
            throw AutoLoginException(QStringLiteral("login script item is no object"));
        }
        ExpectItem item;
        item.loadFromJson(element.toObject());
        _addExpectItem(item);
    }
    couldEnterCmMode = optionalBool(map, QStringLiteral("couldEnterCmMode"), false);
}

void LoginScript::saveToJson(QJsonObject& map, bool debug) const
{
    QJsonArray items;
    for (const ExpectItem& item : expectItems) {
        QJsonObject object = item.toJson();
        if (debug) {
            object.insert(QStringLiteral("expectStrParsed"), ExpectStrParser::buildRegexStr(item.expectStr));
            // Stricter than maskedSendStr(): a secret is masked even while it still holds its
            // placeholder, and insert() overwrites the entry from toJson().
            if (item.isSecret()) {
                object.insert(QStringLiteral("SendStr"), QString(item.sendStr.size(), QLatin1Char('*')));
            } else {
                object.insert(QStringLiteral("SendStrParsed"), SendStrParser::parseSendStr(item.sendStr));
            }
        }
        items.append(object);
    }
    QJsonObject content;
    content.insert(QStringLiteral("couldEnterCmMode"), couldEnterCmMode);
    content.insert(QStringLiteral("ExpectItems"), items);
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("content"), content);
}
