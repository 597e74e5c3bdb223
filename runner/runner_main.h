#pragma once

#include <pallastro/runner_api.h>

#include <functional>

// The whole life of the executable: the Qt application, the main window, the
// application library opened from the executable's folder, the event loop.
// `prepareHost` may add to what the application is handed before it starts
// (a test build of the executable uses it); the shipped program passes none.
// Never returns: the process ends with the event loop.
[[noreturn]] void runnerMain(int argc, char** argv, const std::function<void(pallastro::RunnerHost&)>& prepareHost = {});
