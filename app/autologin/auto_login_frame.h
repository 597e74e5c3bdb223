#pragma once

#include "autologin/login_script.h"
#include "model/connection_data.h"

#include <QJsonArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// Runs the login scripts of one session: the pre-process script answers the
// key's pass-phrase prompt whenever it shows; the mode scripts (jump box,
// log-in, enable) run one after the other; decode challenges are answered
// with the connection's key. The scripts call back into the frame, so a
// frame is neither copied nor moved.
class AutoLoginFrame {
public:
    AutoLoginFrame() = default;
    AutoLoginFrame(const AutoLoginFrame&) = delete;
    AutoLoginFrame& operator=(const AutoLoginFrame&) = delete;

    LoginScript::OutputCallback onOutput;
    // Set by the session after the build; none in the jump-box test.
    std::optional<ConnectionData> connectionData;
    std::vector<std::unique_ptr<LoginScript>> modeScripts;
    int modeIndex = 0;
    std::unique_ptr<LoginScript> preprocessScript;
    QString lastLine;

    static const QString preprocessName;

    // A script named as the pre-process script replaces the earlier one;
    // any other becomes the next mode.
    void addLoginScript(std::unique_ptr<LoginScript> script);

    // Offers one screen line; true when a step fired on it.
    bool input(const QString& line);
    // True when the message was a decode challenge, answered or not.
    bool rawInput(const QString& message);
    // The decrypted challenge code, or empty (the failure is logged).
    static QString decodeChallenge(const QString& challenge, const QString& keyText, const QString& passPhrase);

    bool _onChangeMode(const QString& name, const LoginContext& context);
    bool _onOutputCommand(const QString& text, const LoginContext& context);

    // One map per script for the debug dump; secrets as asterisks.
    void saveToJson(QJsonArray& list) const;
    // Every mode is done; only the pre-process script still listens.
    bool isFinished() const { return modeIndex >= int(modeScripts.size()); }
};
