#pragma once

#include "autologin/expect_str_parser.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

// One expect/send step of a login script.
class ExpectItem {
public:
    bool hide = false;
    QString expectStr;
    QString sendStr;
    QString type;
    int cliMode = 0;
    int maxExcuteCount = 1;
    QList<int> dependencies;
    QList<int> avoidItems;

    // Whether the send text is a secret that no log or dump may show: a
    // hidden item, one that answers a password prompt, or one whose send
    // text held the password placeholders before they were filled in.
    bool isSecret() const;
    // The send text as a log or dump may show it: asterisks when it is a
    // secret that has already been filled in.
    QString maskedSendStr() const;
    // Remembers that the send text carries a password placeholder, so that
    // the item stays secret after the placeholder was replaced.
    void markSecretPlaceholders();

    // Throws AutoLoginException for a missing or mistyped member.
    void loadFromJson(const QJsonObject& map);
    void saveToJson(QJsonObject& map) const;
    QJsonObject toJson() const;

private:
    bool _carriesSecret = false;
};

// Handed to a script's callbacks, so that the receiver knows which step
// produced the output.
struct LoginContext {
    ExpectItem item;
};

// A compiled step.
struct LoginAction {
    ExpectStrParser::Matcher matcher;
    std::function<bool(const LoginContext&)> action;
    LoginContext context;
    int maxCount = 1;
    int count = 0;

    bool process(const QString& line);
};

// One named mode of a session's log-in: steps that answer screen lines. The
// compiled actions point back at the script, so a script is neither copied
// nor moved.
class LoginScript {
public:
    using OutputCallback = std::function<bool(const QString& text, const LoginContext&)>;
    using ChangeModeCallback = std::function<bool(const QString& modeName, const LoginContext&)>;

    LoginScript() = default;
    explicit LoginScript(QString name)
        : name(std::move(name))
    {
    }
    LoginScript(const LoginScript&) = delete;
    LoginScript& operator=(const LoginScript&) = delete;

    QString name;
    QList<ExpectItem> expectItems;
    std::vector<LoginAction> actions;
    QSet<int> completedItems;
    bool couldEnterCmMode = false;
    OutputCallback onOutput;
    ChangeModeCallback onChangeMode;

    // Appends and compiles a step that may fire once; the returned reference
    // lets the caller add dependencies before the next step is added.
    ExpectItem& addExpectItem(const QString& expectStr, const QString& sendStr, bool hide = false);
    void _addExpectItem(const ExpectItem& item);

    // Offers one screen line; true when a step fired and completed.
    bool input(const QString& line);

    // Fills in placeholder values (in the given order) in every expect and
    // send text, then compiles every step again.
    void processPlaceHolder(const std::vector<std::pair<QString, QString>>& map);
    void reCompileExpectItems();

    void loadFromJson(const QJsonObject& map);
    void saveToJson(QJsonObject& map, bool debug = false) const;

private:
    LoginAction _compileExpectItem(int index);
    bool _isAllowExcute(const ExpectItem& item) const;
    bool _outputCommand(const QString& text, const LoginContext& context) const;
    bool _changeMode(const LoginContext& context) const;
};
