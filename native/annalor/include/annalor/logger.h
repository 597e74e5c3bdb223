#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "annalor/annalor_export.h"
#include "annalor/log_control.h"

// A log sink, provided by whoever registers one. Called on the logging thread,
// possibly from several threads at once.
class ANNALOR_API ILoggerImpl {
public:
    virtual ~ILoggerImpl();
    virtual void log(const std::string& tag, const std::string& module, const char* function, int line, ELogLevel level,
                     const std::string& message) = 0;
    virtual void close() = 0;
};

// The process-wide logging front end: filters each record by its module's
// threshold, hands it to every registered sink, and copies it to an optional
// hourly sink during the first ten seconds of each period.
class ANNALOR_API ILogger {
public:
    // Created on first use (its control reads the log-control files and may start
    // the watcher thread); destroyed when the library unloads.
    static ILogger* GetInstance();

    virtual ~ILogger();
    // Closes and destroys every registered sink; the hourly sink is left alone.
    virtual void Close();
    virtual bool canLog(const std::string& module, ELogLevel level);
    virtual bool canHourLog();
    virtual void HourLog(const std::string& tag, const std::string& message, bool force);

    void LogStr(const std::string& tag, const std::string& module, const char* file, const char* function, int line, ELogLevel level,
                const std::string& message);
    void LogVar(const std::string& tag, const std::string& module, const char* file, const char* function, int line, ELogLevel level,
                const char* format, ...) __attribute__((format(printf, 8, 9)));

    // The logger owns the sink from then on. Register sinks before logging starts.
    void AddLogger(ILoggerImpl* sink);
    // Not owned. Ignored (null stored) when the environment says UseHourLog=false.
    void SetHourLogger(ILoggerImpl* sink);
    void SetHourLoggerFrequency(int minutes);

    static constexpr std::size_t messageLimit = 102400;

protected:
    // Seam for tests and embedders: a logger over a given control (owned) and a
    // clock giving whole seconds since 1970-01-01T00:00:00 UTC.
    using Clock = std::int64_t (*)();
    ILogger(CLogControl* control, Clock clock);

private:
    ILogger();
    ILogger(const ILogger&) = delete;
    ILogger& operator=(const ILogger&) = delete;

    void dispatch(const std::string& tag, const std::string& module, const char* function, int line, ELogLevel level,
                  const std::string& message);

    std::vector<ILoggerImpl*> _sinks;
    CLogControl* _control;
    int _hourLoggerFrequency = 60;
    ILoggerImpl* _hourLogger = nullptr;
    Clock _clock;
};
