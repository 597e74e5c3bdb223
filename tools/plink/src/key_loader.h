#pragma once

#include "console.h"

#include <libssh/libssh.h>
#include <string>

namespace plink {

// Loads the private key file given with "-i", asking for its pass phrase on
// the console when it is encrypted. Returns nullptr with a message on failure.
ssh_key loadPrivateKey(const std::string &path, Console &console, std::string &error);

}  // namespace plink
