#ifndef LINEQUILL_COMPARE_ABI_H
#define LINEQUILL_COMPARE_ABI_H

#ifdef __cplusplus
extern "C" {
#endif

/* NULL when every call from every thread gave the expected marker text,
 * otherwise a description written into error. */
const char* lq_run_threads(const char* libraryPath, int threads, int rounds, char* error, int errorSize);

#ifdef __cplusplus
}
#endif

#endif
