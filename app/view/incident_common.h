#pragma once

// Small pieces shared by the incident bar and the incident dialogs.

#include <QString>

#include <cstdio>

namespace incident_view {

// A diagnostic line for whoever watches the console; it never reaches the
// application log.
inline void consoleLine(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace incident_view
