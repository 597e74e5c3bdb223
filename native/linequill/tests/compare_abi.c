/* The application's side of the boundary, in plain C: open the library by
 * path, resolve Compare by name, call it from several threads at once and
 * release every buffer with free. */
#include "compare_abi.h"

#include "linequill.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Exercises the exported Compare as a host program would. lq_run_threads opens the library, probes
   its exports on one thread, then starts workers that push the kRows table and one large text pair
   through check. The expected markers of the large pair come from a first call made before the
   threads start, so the threads are tested for agreement with a single-threaded run. A worker
   writes to its own Job alone, which is why no lock is needed, and the errors are read after the
   join. */
struct Row {
    const char* lhs;
    const char* rhs;
    const char* markers;
};

static const struct Row kRows[] = {
    {"", "", ""},
    {"a\nx\nc\n", "a\nc\n", " \n<\n \n"},
    {"a\n", "a\ny\n", " \n>\n"},
    {"x\n", "y\n", "<\n>\n"},
    {"abcd\n", "bcde\n", "|\n"},
    {"abc\n", "abc", "|\n"},
    {"", "p\nq", ">\n>\n"},
    {"p\nq\n", "q\np\n", ">\n \n<\n"},
    {"x", "x\r\ny", "<\n>\n>\n"},
    {"a\r\nd", "a\r\nc", " \n<\n>\n"},
};

struct Job {
    LinequillCompareFn compare;
    const char* bigLhs;
    const char* bigRhs;
    const char* bigMarkers;
    int rounds;
    /* Empty means success: the jobs start zeroed, check writes here on failure only, and the
       worker stops at its first failure, so that message is kept. */
    char error[256];
};

static int check(struct Job* job, const char* lhs, const char* rhs, const char* want)
{
    /* Reset for each call, so a pointer left from an earlier row cannot pass for a result. */
    char* out = NULL;
    if (!job->compare(lhs, rhs, &out) || out == NULL) {
        snprintf(job->error, sizeof job->error, "Compare gave no buffer");
        return 0;
    }
    /* Compared before the free, since the text is gone afterwards. */
    const int same = strcmp(out, want) == 0;
    free(out);
    if (!same) {
        snprintf(job->error, sizeof job->error, "wrong marker text for lhs of %zu bytes", strlen(lhs));
    }
    return same;
}

static void* worker(void* arg)
{
    struct Job* job = arg;
    for (int r = 0; r < job->rounds; ++r) {
        for (size_t k = 0; k < sizeof kRows / sizeof kRows[0]; ++k) {
            if (!check(job, kRows[k].lhs, kRows[k].rhs, kRows[k].markers)) {
                return NULL;
            }
        }
        if (!check(job, job->bigLhs, job->bigRhs, job->bigMarkers)) {
            return NULL;
        }
    }
    return NULL;
}

/* A configuration-like text; every seventh line differs between the sides. */
static char* makeText(int lines, int variant)
{
    /* 64 bytes per round of the loop suffice for the 300 used here: at k = 299 the two lines take
       at most 18 + 27 = 45 bytes with the suffix. The extra byte holds the terminator. */
    char* text = malloc((size_t)lines * 64 + 1);
    size_t len = 0;
    for (int k = 0; k < lines; ++k) {
        /* With variant set, k = 3, 10, 17 up to 297 get the suffix, which makes 43 changed lines
           among 600. */
        const int changed = variant && k % 7 == 3;
        len += (size_t)sprintf(text + len, "interface Gi0/%d\n description link %d%s\n", k, k * 13 % 97,
                               changed ? " spare" : "");
    }
    text[len] = '\0';
    return text;
}

const char* lq_run_threads(const char* libraryPath, int threads, int rounds, char* error, int errorSize)
{
    void* handle = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        snprintf(error, (size_t)errorSize, "dlopen: %s", dlerror());
        return error;
    }
    LinequillCompareFn compare = (LinequillCompareFn)dlsym(handle, "Compare");
    if (compare == NULL) {
        /* The message is copied out before dlclose, which may replace the text dlerror returned. */
        snprintf(error, (size_t)errorSize, "dlsym Compare: %s", dlerror());
        dlclose(handle);
        return error;
    }
    LinequillCompareCancellableFn cancellable = (LinequillCompareCancellableFn)dlsym(handle, "CompareCancellable");
    if (cancellable == NULL) {
        snprintf(error, (size_t)errorSize, "dlsym CompareCancellable: %s", dlerror());
        dlclose(handle);
        return error;
    }
    /* Called off before it starts: no buffer. */
    int cancelled = 1;
    /* A non-null start value, so that finding NULL afterwards proves the call itself cleared the
       pointer. */
    char* none = (char*)&cancelled;
    if (cancellable("a\n", "b\n", &none, &cancelled, NULL) || none != NULL) {
        snprintf(error, (size_t)errorSize, "a cancelled CompareCancellable made a buffer");
        dlclose(handle);
        return error;
    }
    /* DoCompare under its mangled C++ name must not resolve through the handle. */
    if (dlsym(handle, "_Z9DoCompareRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_") != NULL) {
        snprintf(error, (size_t)errorSize, "internal C++ functions are visible");
        dlclose(handle);
        return error;
    }

    char* lhs = makeText(300, 0);
    char* rhs = makeText(300, 1);
    char* markers = NULL;
    if (!compare(lhs, rhs, &markers) || markers == NULL) {
        snprintf(error, (size_t)errorSize, "first Compare failed");
        free(lhs);
        free(rhs);
        dlclose(handle);
        return error;
    }

    struct Job* jobs = calloc((size_t)threads, sizeof *jobs);
    pthread_t* ids = calloc((size_t)threads, sizeof *ids);
    for (int t = 0; t < threads; ++t) {
        jobs[t].compare = compare;
        jobs[t].bigLhs = lhs;
        jobs[t].bigRhs = rhs;
        jobs[t].bigMarkers = markers;
        jobs[t].rounds = rounds;
        pthread_create(&ids[t], NULL, worker, &jobs[t]);
    }
    const char* result = NULL;
    for (int t = 0; t < threads; ++t) {
        pthread_join(ids[t], NULL);
        /* The failing thread with the lowest number is reported. The loop still joins the others,
           because they use the jobs, texts and library code released below. */
        if (jobs[t].error[0] != '\0' && result == NULL) {
            snprintf(error, (size_t)errorSize, "thread %d: %s", t, jobs[t].error);
            result = error;
        }
    }
    free(jobs);
    free(ids);
    free(markers);
    free(lhs);
    free(rhs);
    dlclose(handle);
    return result;
}
