#pragma once

// The JSON library is built twice: into libannalor.so, where it is part of the
// exported API, and into other libraries that compile their own copy of the
// sources (FLJSON_EMBEDDED). An embedded copy must stay private to its library,
// otherwise the dynamic linker could bind its calls to Annalor's build, whose
// date handling differs.
#if defined(FLJSON_EMBEDDED)
#define FLJSON_API __attribute__((visibility("hidden")))
#else
#define FLJSON_API __attribute__((visibility("default")))
#endif
