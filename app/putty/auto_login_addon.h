#pragma once

#include "autologin/login_script.h"
#include "autologin/terminal_text_cache.h"
#include "putty/putty_terminal_addon.h"

#include <QStringList>

#include <deque>
#include <memory>

class AutoLoginFrame;

// Logs a session in by itself: at every successful connect it builds the
// login scripts from the session's connection data, hands the engine each
// output message and the changed lines at the bottom of the screen, and
// types what the engine answers straight into plink (never through the input
// add-ons, so nothing it types is recorded or audited), except commands on
// the configuration's not-send list. Attached third, after the re-login add-on.
class AutoLoginAddon : public PuttyTerminalAddon {
public:
    AutoLoginAddon();
    ~AutoLoginAddon() override;

    // How many bottom lines one scan looks at.
    static constexpr int scanLines = 50;
    static const QString buildFailedText;

    TerminalTextCache textCache;
    // The frame of the latest successful build; none before it.
    std::shared_ptr<AutoLoginFrame> autoLoginFrame;
    QStringList notSendCommands;

    void onConnected(bool success, const QString& message) override;
    void onAfterMessage(int level, const QString& text) override;
    void release() override;

    // The engine's output: false (nothing sent) for a command on the
    // not-send list.
    bool onOutputCommand(const QString& command, const LoginContext& context);
    bool _isNotSend(const QString& command) const;

private:
    void _feed(const QString& text);

    // Typing an answer may make plink echo at once, which comes back here as
    // a new message while a scan still runs: such messages wait their turn.
    bool _feeding = false;
    std::deque<QString> _waiting;
};
