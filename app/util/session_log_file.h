#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

// One output file of a session's logging (execution log or session log) with
// the text still to be written. Appends are written in the order they were
// made by one write pass at a time; text that arrives while a write is under
// way is written, batched, by the same pass. Each text goes to the file that
// `path` named when it was appended, even when the session switches files
// before the pass reaches it.
class SessionLogFile {
public:
    // Appends bytes to the file at path, creating it when missing. Throws on failure.
    using Writer = std::function<QCoro::Task<>(QString path, QByteArray bytes)>;

    SessionLogFile();
    ~SessionLogFile();
    SessionLogFile(const SessionLogFile&) = delete;
    SessionLogFile& operator=(const SessionLogFile&) = delete;

    bool enabled = false;
    QString path;
    // The absolute terminal line up to which the session's text has been handed to this file.
    qint64 flushedLine = 0;

    // Text accepted and not yet written.
    QString pending() const;
    // A write pass is running.
    bool writing() const;

    // Nothing when disabled or without a path. Otherwise queues the text; the
    // call that starts a pass completes when everything queued is written
    // (and fails with a write's error), a call made during a pass completes at
    // once. A pass goes on to the end even when this object is gone.
    QCoro::Task<> appendExecutionLogs(QString text);

    // Replaces the file writer (tests); the default appends on a background
    // thread with the file private to the user.
    void setWriter(Writer writer);
    static QCoro::Task<> appendToFile(QString path, QByteArray bytes);

private:
    struct State;
    static QCoro::Task<> _writePass(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};
