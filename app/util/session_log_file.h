#pragma once

#include "util/coro.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

// One output file of a session's logging (execution log or session log) with
// the text still to be written. Appends are written in the order they were
// made. The file writer takes queued text on a background thread as it
// comes, in batches of what queued up meanwhile, so a long burst needs no
// turn of the session's event loop to reach the disk; a pass on the
// session's thread waits until everything is written and reports a failure.
// (A replacement writer gets the text from that pass, one write at a time,
// batched the same way.) Each text goes to the file that `path` named when
// it was appended, even when the session switches files before it is written.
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
    // A write pass is running: some text is not written yet.
    bool writing() const;

    // Nothing when disabled or without a path. Otherwise queues the text; the
    // call that starts a pass completes when everything queued is written
    // (and fails with a write's error), a call made during a pass completes at
    // once. A pass goes on to the end even when this object is gone.
    QCoro::Task<> appendExecutionLogs(QString text);
    // The same for text made in place: fill writes at most maxBytes of UTF-8
    // at the pointer it gets, straight behind the text gathered for this
    // file, and returns the end of what it wrote. When this starts a pass, a
    // failure of the pass goes to onError.
    using Fill = std::function<char*(char* out)>;
    void appendInPlace(qsizetype maxBytes, const Fill& fill, DetachErrorHandler onError);

    // Replaces the file writer (tests); the default appends on a background
    // thread with the file private to the user.
    void setWriter(Writer writer);
    static QCoro::Task<> appendToFile(QString path, QByteArray bytes);

private:
    struct State;
    static QCoro::Task<> _writePass(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};
