#pragma once

#include <string>

namespace plink {

// Opens a TCP connection to host:port (every resolved address in turn).
// Returns the socket, or -1 with a message fit for a "FATAL ERROR:" line.
int connectTcp(const std::string &host, int port, std::string &error);

// The user data folder (created 0700 when missing): PALLASTRO_DATA_DIR, else
// $XDG_DATA_HOME (or ~/.local/share) + "/Tessaro/Pallastro".
std::string userDataDir();

}  // namespace plink
