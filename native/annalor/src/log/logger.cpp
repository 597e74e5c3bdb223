/*
 * Drops log records below their module's threshold and hands the rest to the registered sinks.
 * LogStr and LogVar test the threshold once and then meet in dispatch, which cuts long messages
 * for the sinks and offers the uncut one to the hourly log. Thresholds come from the control
 * object, which the logger owns and deletes. No lock guards the sink list here, so sinks are added
 * before threads start logging, and Close comes after they stop.
 */
#include "annalor/logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <strings.h>

namespace {

const char kTruncated[] = " ...(truncated)";
const char kHourTruncated[] = "...(truncated)";
constexpr std::size_t kSinkCut = 102300;
constexpr std::size_t kHourCut = 102384;

std::int64_t systemSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

ILoggerImpl::~ILoggerImpl() = default;

ILogger* ILogger::GetInstance()
{
    // Thread-safe once; a constructor that throws leaves it for the next call.
    // Destroyed when the library unloads, which stops the watcher thread.
    static const std::unique_ptr<ILogger> instance(new ILogger());
    return instance.get();
}

ILogger::ILogger() : ILogger(new CLogControl(true), &systemSeconds) {}

ILogger::ILogger(CLogControl* control, Clock clock) : _control(control), _clock(clock != nullptr ? clock : &systemSeconds) {}

ILogger::~ILogger()
{
    // The sinks are not destroyed here: whoever registered them calls Close.
    delete _control;
}

void ILogger::Close()
{
    for (ILoggerImpl* sink : _sinks) {
        if (sink != nullptr)
            sink->close();
    }
    // Deleting waits for a second loop, so no sink is gone while another is still closing.
    for (ILoggerImpl* sink : _sinks)
        delete sink;
    _sinks.clear();
}

bool ILogger::canLog(const std::string& module, ELogLevel level)
{
    return level >= _control->GetModuleLevelThreshold(module);
}

// Opens for the first 10 seconds of each period: at 5 minutes the period is 300, so second 1209
// passes (remainder 9) and second 1210 does not.
bool ILogger::canHourLog()
{
    // The period in seconds is computed in 32 bits; a frequency so large that it
    // wraps to no period at all never opens a window.
    const auto period = static_cast<std::int32_t>(static_cast<std::uint32_t>(_hourLoggerFrequency) * 60u);
    if (period <= 0)
        return false;
    return _clock() % period < 10;
}

// A direct call skips the module threshold. force skips only the time window, so without an hourly
// sink nothing is written either way.
void ILogger::HourLog(const std::string& tag, const std::string& message, bool force)
{
    if (_hourLogger == nullptr || (!force && !canHourLog()))
        return;
    std::string text = "[" + tag + "] ";
    if (message.size() > messageLimit) {
        text.append(message, 0, kHourCut);
        text += kHourTruncated;
    } else {
        text += message;
    }
    _hourLogger->log(tag, "HourLog", nullptr, 0, 1, text);
}

void ILogger::LogStr(const std::string& tag, const std::string& module, const char* /*file*/, const char* function, int line, ELogLevel level,
                     const std::string& message)
{
    if (level < _control->GetModuleLevelThreshold(module))
        return;
    dispatch(tag, module, function, line, level, message);
}

void ILogger::LogVar(const std::string& tag, const std::string& module, const char* /*file*/, const char* function, int line, ELogLevel level,
                     const char* format, ...)
{
    // Below the threshold nothing is formatted at all.
    if (level < _control->GetModuleLevelThreshold(module))
        return;
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    // Measuring uses up an argument list, so it runs on a copy and leaves the original for the
    // real formatting.
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0) {
        va_end(arguments);
        return;  // a format error drops the record
    }
    // One extra byte takes the terminator: for "%d" and 42 the length is 2, the buffer 3, and the
    // resize trims it back to 2.
    std::string message(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(message.data(), message.size(), format, arguments);
    va_end(arguments);
    message.resize(static_cast<std::size_t>(length));
    dispatch(tag, module, function, line, level, message);
}

void ILogger::dispatch(const std::string& tag, const std::string& module, const char* function, int line, ELogLevel level,
                       const std::string& message)
{
    if (!_sinks.empty()) {
        std::string cut;
        const bool tooLong = message.size() >= messageLimit;
        if (tooLong) {
            cut.assign(message, 0, kSinkCut);
            cut += kTruncated;
        }
        for (ILoggerImpl* sink : _sinks) {
            if (sink != nullptr)
                sink->log(tag, module, function, line, level, tooLong ? cut : message);
        }
    }
    // Stands outside the sink check, so the hourly log works with no sinks registered.
    HourLog(tag, message, false);
}

void ILogger::AddLogger(ILoggerImpl* sink)
{
    _sinks.push_back(sink);
}

void ILogger::SetHourLogger(ILoggerImpl* sink)
{
    const char* use = std::getenv("UseHourLog");
    // Only the value false, in any letter case, turns the hourly log off; an unset variable or a
    // value such as 0 keeps the sink.
    _hourLogger = use != nullptr && strcasecmp(use, "false") == 0 ? nullptr : sink;
}

void ILogger::SetHourLoggerFrequency(int minutes)
{
    _hourLoggerFrequency = minutes < 5 ? 5 : minutes;
}
