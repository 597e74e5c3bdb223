/* Flat C interface of the line diff library (liblinequill.so).
 *
 * Compare(lhs, rhs, out) compares two NUL-terminated texts line by line and
 * stores in *out a new buffer holding the marker text: one row per line of
 * lhs and per inserted line of rhs, each row one marker byte and "\n":
 *   " " unchanged, "|" changed, "<" removed, ">" inserted.
 * The buffer is allocated with malloc and released by the caller with free.
 * Returns false (and sets *out to NULL) when no buffer was made.
 *
 * CompareCancellable(lhs, rhs, out, cancel, pairedInOrder) is Compare that
 * the caller can call off from another thread and that says whether its
 * limits on huge inputs acted: cancel points to an int the caller owns and
 * keeps alive for the call; once another thread sets it to non-zero (an
 * atomic store), the comparison stops at its next check (within moments)
 * and the call returns false with *out NULL. A null cancel never stops it.
 * pairedInOrder (may be NULL) receives the number of blocks of replaced
 * lines that were too large for the similarity search and were paired in
 * order instead (0 for every ordinary input). Its marker text is Compare's. */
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

LINEQUILL_EXPORT bool CompareCancellable(const char* lhs, const char* rhs, char** out, const int* cancel,
                                         int* pairedInOrder);

/* The signatures the application resolves with dlsym. */
typedef bool (*LinequillCompareFn)(const char* lhs, const char* rhs, char** out);
typedef bool (*LinequillCompareCancellableFn)(const char* lhs, const char* rhs, char** out, const int* cancel,
                                              int* pairedInOrder);

#ifdef __cplusplus
}
#endif

#endif
