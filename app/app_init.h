#pragma once

#include <QCoro/QCoroTask>

#include <functional>

// App::init, with whileStoreOpens run on this thread while the session store
// opens on its worker: work that needs no store, such as building the window.
QCoro::Task<> initApp(std::function<void()> whileStoreOpens);
