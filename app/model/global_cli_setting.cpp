/*
 * Recognises a challenge prompt in screen text, cuts out the challenge and builds the answer.
 * findRule chooses a rule through isMatch, getChallengeText of that rule extracts the challenge,
 * and makeResponse fills in the code belonging to it.
 */
#include "model/global_cli_setting.h"

#include <QStringList>

namespace {

const QString challengeTextPlaceholder = QStringLiteral("$(challenge text)");
const QString challengeCodePlaceholder = QStringLiteral("$(challenge code)");
const QString passwordPlaceholder = QStringLiteral("$(password)");

} // namespace

bool DecodeChallengeRule::isMatch(const QString &text) const
{
    const QString screen = text.toLower();
    // "Code: $(challenge text) End" splits into "Code: " and " End". Their order on the screen is
    // not checked, and an empty piece matches everything.
    for (const QString &piece : challengeFormat.split(challengeTextPlaceholder)) {
        if (!screen.contains(piece.toLower())) {
            return false;
        }
    }
    return true;
}

QString DecodeChallengeRule::getChallengeText(const QString &text) const
{
    // Devices frame the challenge in boxes and quote marks and wrap it over
    // lines; those must not end up inside the decoded text.
    QString cleaned = text;
    cleaned.remove(QStringLiteral("| "));
    cleaned.remove(QStringLiteral("> "));
    // Going last joins wrapped lines whose frame is already gone: "12\r\n| 34" becomes "12\r\n34"
    // and then "1234".
    cleaned.remove(QStringLiteral("\r\n"));

    const qsizetype p = challengeFormat.indexOf(challengeTextPlaceholder);
    if (p <= 0) {
        return {};
    }
    const QString prefix = challengeFormat.left(p).trimmed();
    const QString suffix = challengeFormat.mid(p + challengeTextPlaceholder.size()).trimmed();
    const qsizetype b = cleaned.indexOf(prefix);
    const qsizetype c = cleaned.indexOf(suffix);
    // In "Code: 1234 End" the prefix "Code:" is at 0 and the suffix "End" at 11, so 6 characters
    // from position 5 are taken and trimmed to "1234".
    if (b >= 0 && c > 0 && c >= b + prefix.size()) {
        return cleaned.mid(b + prefix.size(), c - b - prefix.size()).trimmed();
    }
    return {};
}

QString DecodeChallengeRule::makeResponse(const QString &code, const QString &password) const
{
    QString response = challengeResponse;
    response.replace(challengeCodePlaceholder, code);
    // The password goes in last, so a placeholder that happens to occur inside it stays as typed.
    response.replace(passwordPlaceholder, password);
    return response;
}

const DecodeChallengeRule *GlobalCliSetting::findRule(const QString &text) const
{
    for (const DecodeChallengeRule &rule : decodeChallengeRule) {
        if (!rule.challengeFormat.isEmpty() && rule.isMatch(text)) {
            return &rule;
        }
    }
    return nullptr;
}
