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

    bool operator==(const DecodeChallengeRule &) const = default;
};

// A domain's decode-challenge rules, in the server's order. Carried by every
// connection, never written to its JSON.
class GlobalCliSetting
{
public:
    QList<DecodeChallengeRule> decodeChallengeRule;

    bool operator==(const GlobalCliSetting &) const = default;
};
