#pragma once

#include <string>

// Failures of the machine-bound secret go to Annalor's logger (module
// "VML-SSV", level 3, empty tag). Never pass secret material here.
namespace TQCryptoService::detail {

void ssvLogStr(const char* function, int line, const std::string& message);
void ssvLogVar(const char* function, int line, const char* format, int value);

}  // namespace TQCryptoService::detail
