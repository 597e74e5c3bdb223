/*
 * Forwards messages to Annalor's shared logger under one fixed module and level.
 */
#include "ssv_log.h"

#include <annalor/logger.h>

namespace TQCryptoService::detail {

namespace {
constexpr const char* kModule = "VML-SSV";
constexpr ELogLevel kLevel = 3;
}  // namespace

// The logged file is this one, because __FILE__ expands here, while function and line are the
// caller's.
void ssvLogStr(const char* function, int line, const std::string& message)
{
    ILogger::GetInstance()->LogStr("", kModule, __FILE__, function, line, kLevel, message);
}

// The format may consume one int at most, as value is the only argument passed on.
void ssvLogVar(const char* function, int line, const char* format, int value)
{
    // The format is always one of this library's fixed texts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    ILogger::GetInstance()->LogVar("", kModule, __FILE__, function, line, kLevel, format, value);
#pragma GCC diagnostic pop
}

}  // namespace TQCryptoService::detail
