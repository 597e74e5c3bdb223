/* Flat C interface of the line diff library (liblinequill.so).
 *
 * Compare(lhs, rhs, out) compares two NUL-terminated texts line by line and
 * stores in *out a new buffer holding the marker text: one row per line of
 * lhs and per inserted line of rhs, each row one marker byte and "\n":
 *   " " unchanged, "|" changed, "<" removed, ">" inserted.
 * The buffer is allocated with malloc and released by the caller with free.
 * Returns false (and sets *out to NULL) when no buffer was made. */
#ifndef LINEQUILL_H
#define LINEQUILL_H

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

#if defined(_WIN32)
#define LINEQUILL_EXPORT __declspec(dllexport)
#else
#define LINEQUILL_EXPORT __attribute__((visibility("default")))
#endif

LINEQUILL_EXPORT bool Compare(const char* lhs, const char* rhs, char** out);

/* The signature the application resolves with dlsym. */
typedef bool (*LinequillCompareFn)(const char* lhs, const char* rhs, char** out);

#ifdef __cplusplus
}
#endif

#endif
