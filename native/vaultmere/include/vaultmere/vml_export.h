#pragma once

// The library is compiled with hidden visibility; only what carries VML_API
// (the documented C++ interface and the flat C functions) is exported.
#if defined(_WIN32)
#define VML_API __declspec(dllexport)
#else
#define VML_API __attribute__((visibility("default")))
#endif
