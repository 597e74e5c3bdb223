#pragma once

#include <QList>
#include <QString>

// One decode-challenge rule of a domain: how a device's challenge prompt reads
// and what to answer.
class DecodeChallengeRule
{
public:
    QString challengeFormat;   // the prompt, with "$(challenge text)" where the challenge stands
    QString challengeResponse; // the answer, with "$(challenge code)" and "$(password)"

    // Whether every piece of the format around the placeholder occurs in the
    // screen text (ignoring case).
    bool isMatch(const QString &text) const;
    // The challenge between the format's text before and after the
    // placeholder, or an empty text.
    QString getChallengeText(const QString &text) const;
    QString makeResponse(const QString &code, const QString &password) const;

    bool operator==(const DecodeChallengeRule &) const = default;
};

// A domain's decode-challenge rules, in the server's order. Carried by every
// connection, never written to its JSON.
class GlobalCliSetting
{
public:
    QList<DecodeChallengeRule> decodeChallengeRule;

    // The first rule, in list order, that matches the screen text; a rule
    // with an empty format is skipped, since it would match every line and
    // swallow the log-in. Null when none matches.
    const DecodeChallengeRule *findRule(const QString &text) const;

    bool operator==(const GlobalCliSetting &) const = default;
};
