#pragma once

// What the user must hear about their local data, once: a damaged database
// kept aside, a store another program kept locked. Anything on the UI thread
// may post; the notices wait until the window that shows them is up.

#include <QString>

#include <functional>

namespace StoreNotice {

using Shower = std::function<void(const QString& text)>;

// Shows the text now when a shower is installed, else keeps it for the shower.
void post(const QString& text);
// Installs the shower and hands it every notice kept so far, in order; an
// empty shower makes notices wait again.
void setShower(Shower shower);

} // namespace StoreNotice
