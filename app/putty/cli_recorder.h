#pragma once

#include "util/cmd_input_info.h"
#include "util/history_clock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace termweave {
class Terminal;
class XtermHelper;
} // namespace termweave

// The commands the user entered in one session, each with the buffer line on
// which it was typed. Once the device has answered, each command is stored
// with its output in the session's table of the command-history database,
// and the listeners are told.
class CliRecorder : public QObject {
    Q_OBJECT
public:
    // The session's current emulator, or null when the session is gone. Asked
    // afresh after every database write: the emulator may be replaced meanwhile.
    using LineSource = std::function<termweave::Terminal*()>;

    explicit CliRecorder(QObject* parent = nullptr);

    QString tableName;
    // The time of the last stored command; the creation time at start.
    HistoryTime lastSavedTime;
    // Set when the session's tab goes: its table is about to be dropped, so
    // nothing is stored any more (a save under way stops after its current
    // write) and no late save recreates the table.
    bool released = false;

    void add(CmdInputInfo info);
    int count() const { return static_cast<int>(_commands.size()); }
    const QList<CmdInputInfo>& commands() const { return _commands; }
    // The index of the command with exactly that time, else none.
    std::optional<int> find(HistoryTime time) const;
    // First and end (exclusive) buffer line of a command and its output;
    // empty for an invalid index.
    QList<int> getLineRange(int index, const termweave::XtermHelper& reader) const;
    // Stores every command not stored yet.
    QCoro::Task<> saveToDb(LineSource source);
    // Lines moved (negative: n lines left the top of the buffer). Commands
    // before the last one whose line went negative are dropped; that one
    // stays, since its output may still be in the buffer.
    void offsetLine(int delta);
    // Drops the commands before index.
    void removeRange(int index);

Q_SIGNALS:
    void changed();

private:
    QList<CmdInputInfo> _commands;
};
