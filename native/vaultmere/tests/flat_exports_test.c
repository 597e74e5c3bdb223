/* Calls every flat export of libvaultmere.so the way a C caller does: the
 * library is opened by path, functions are looked up by name, and every
 * returned buffer is released with free(). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <libgen.h>
#include <limits.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

typedef struct TQHashCtx TQHashCtx;
/* Arguments are the input text, the place for the result pointer, and the password. The return
   value is 1 when a result was stored and 0 otherwise. */
typedef uint8_t (*PbFn)(const char*, char**, const char*);
/* There is no status here. The size is the capacity of a caller's buffer, and the pointer passed
   in decides whether the library allocates. */
typedef void (*SsvFn)(const char*, char**, size_t);
typedef TQHashCtx* (*HashInitFn)(void);
typedef bool (*HashUpdateFn)(TQHashCtx*, const void*, size_t);
typedef bool (*HashFinalFn)(TQHashCtx*, uint8_t*);

static int failures = 0;
/* A failed check is counted and the run goes on, so code after a CHECK must still guard its own
   pointers. The do/while wrapper makes the macro a single statement. */
#define CHECK(cond, what)                                                        \
    do {                                                                         \
        if (!(cond)) {                                                           \
            fprintf(stderr, "%s:%d: FAILED: %s (%s)\n", __FILE__, __LINE__, what, #cond); \
            ++failures;                                                          \
        }                                                                        \
    } while (0)

/* main() fills these pointers before the first test; the tests call them without checking. */
static PbFn encryptFn, decryptFn;
static SsvFn ssvEncryptFn, ssvDecryptFn;
static HashInitFn hashInit;
static HashUpdateFn hashUpdate;
static HashFinalFn hashFinal;

/* Compared by address, not by text: an output pointer still equal to the sentinel proves the
   library stored nothing. It is a static array, so it must never reach free(). */
static char sentinelText[] = "untouched";
static char* const sentinel = sentinelText;

static void* need(void* lib, const char* name)
{
    void* f = dlsym(lib, name);
    if (!f) {
        fprintf(stderr, "missing export %s: %s\n", name, dlerror());
        /* Exit code 2 marks a setup problem, while failed checks end with 1. */
        exit(2);
    }
    return f;
}

static void testRoundTrips(void)
{
    /* The literal is split after \x9f because a hex escape takes in every hex digit that follows
       and would swallow the "e". */
    struct {
        const char* name;
        const char* plain;
        const char* password;
    } rows[] = {
        {"short text", "hello", "pw"},
        {"sixteen bytes", "0123456789abcdef", "pw"},
        {"utf-8 text and password", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac", "p\xc3\xa4ss"},
        {"empty password", "plain", ""},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        char* record = sentinel;
        CHECK(encryptFn(rows[i].plain, &record, rows[i].password) == 1, rows[i].name);
        CHECK(record != sentinel, rows[i].name);
        if (record == sentinel) continue;
        /* Lengths count bytes, not characters: the UTF-8 row has 11 bytes and so gives 200. At 16
           bytes the padding needs another block, and the record grows to 224 characters. */
        CHECK(strlen(record) == (strlen(rows[i].plain) < 16 ? 200u : 224u), rows[i].name);
        char* back = sentinel;
        CHECK(decryptFn(record, &back, rows[i].password) == 1, rows[i].name);
        CHECK(back != sentinel && strcmp(back, rows[i].plain) == 0, rows[i].name);
        if (back != sentinel) free(back);
        free(record);
    }
}

static void testStatusTable(void)
{
    char* a = sentinel;
    char* b = sentinel;
    /* Fresh salt and IV each time. */
    CHECK(encryptFn("same", &a, "pw") == 1 && encryptFn("same", &b, "pw") == 1, "two encryptions");
    CHECK(a != sentinel && b != sentinel && strcmp(a, b) != 0, "records differ");

    /* A wrong password nearly always fails the padding check. */
    int rejected = 0;
    /* A wrong password can pass the padding check by chance and give meaningless output, which
       then has to be freed. Two such cases out of eight are tolerated. */
    for (int i = 0; i < 8; ++i) {
        char wrong[16];
        snprintf(wrong, sizeof wrong, "wrong%d", i);
        char* out = sentinel;
        if (decryptFn(a, &out, wrong) == 0 && out == sentinel) ++rejected;
        else if (out != sentinel) free(out);
    }
    CHECK(rejected >= 6, "wrong passwords are refused");
    if (a != sentinel) free(a);
    if (b != sentinel) free(b);

    /* Empty plain text: a record, which decrypts to nothing (status 0). */
    char* empty = sentinel;
    CHECK(encryptFn("", &empty, "pw") == 1 && empty != sentinel, "empty plain text gives a record");
    if (empty != sentinel) {
        CHECK(strlen(empty) == 200, "empty plain text record length");
        char* out = sentinel;
        /* Status 0 with an untouched pointer stands for an empty result as well as for a failure,
           so a caller cannot tell the two apart from this call. */
        CHECK(decryptFn(empty, &out, "pw") == 0 && out == sentinel, "empty result is status 0, out untouched");
        free(empty);
    }

    /* One pointer serves all three bad records, since each call must leave it at the sentinel. */
    char* out = sentinel;
    CHECK(decryptFn("", &out, "pw") == 0 && out == sentinel, "empty record");
    CHECK(decryptFn("not a record at all", &out, "pw") == 0 && out == sentinel, "garbage record");
    CHECK(decryptFn("eyJ2IjoxfQo=", &out, "pw") == 0 && out == sentinel, "JSON without members");
}

static void testHash(void)
{
    static const uint8_t abc[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                    0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                    0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    TQHashCtx* h = hashInit();
    CHECK(h != NULL, "hash handle");
    /* Feeding "a" and then "bc" must give the digest of "abc", however the input is cut up. */
    CHECK(hashUpdate(h, "a", 1) && hashUpdate(h, "bc", 2), "hash update");
    uint8_t digest[32];
    CHECK(hashFinal(h, digest), "hash final");
    CHECK(memcmp(digest, abc, 32) == 0, "SHA-256 of abc");

    CHECK(!hashUpdate(NULL, "a", 1), "null handle");
    CHECK(!hashFinal(NULL, digest), "null handle final");

    TQHashCtx* t = hashInit();
    CHECK(hashUpdate(t, "abc", 3), "update before the tag is overwritten");
    uint32_t saved;
    /* The handle's type is opaque here, so its first four bytes, where the tag lies, are read and
       written with memcpy. */
    memcpy(&saved, t, sizeof saved);
    /* Flipping every bit gives a value that surely differs from the saved one, without the test
       having to know the tag. */
    uint32_t junk = saved ^ 0xFFFFFFFFu;
    memcpy(t, &junk, sizeof junk);
    CHECK(!hashUpdate(t, "abc", 3), "overwritten tag refused by update");
    CHECK(!hashFinal(t, digest), "overwritten tag refused by final");
    /* The refused calls must neither release the context nor hash their input: with the tag back
       in place, the handle still gives the digest of a single "abc". */
    memcpy(t, &saved, sizeof saved);
    CHECK(hashFinal(t, digest) && memcmp(digest, abc, 32) == 0, "restored tag finishes");
}

static void testSsvOutputs(void)
{
    /* An empty store: without a machine-bound secret both give an empty text. */
    char root[] = "/tmp/vaultmere-flat-XXXXXX";
    /* mkdtemp writes the final name into the array, so root has to be writable and not a string
       literal. */
    if (!mkdtemp(root)) {
        CHECK(0, "temporary store root");
        return;
    }
    /* Both variables must be set before the first SSV call so that the store is looked up in the
       empty directory. */
    setenv("PALLASTRO_SSV_ROOT", root, 1);
    setenv("PALLASTRO_DATA_DIR", root, 1); /* the per-user store too */
    /* A null pointer asks the library to allocate, and the caller frees the result. The later
       cases pass a buffer: with capacity 4 an empty text is written into it, with capacity 0
       nothing is. */
    char* out = NULL;
    ssvEncryptFn("some plain text!", &out, 0);
    CHECK(out != NULL && out[0] == '\0', "library-allocated empty result");
    free(out);

    /* The fill of 'x' makes a written terminator visible. */
    char buffer[4] = {'x', 'x', 'x', 'x'};
    char* mine = buffer;
    ssvDecryptFn("AAAA", &mine, sizeof buffer);
    CHECK(mine == buffer && buffer[0] == '\0', "caller buffer receives an empty text");
    char untouched[1] = {'x'};
    char* none = untouched;
    ssvDecryptFn("AAAA", &none, 0);
    CHECK(untouched[0] == 'x', "capacity 0 writes nothing");
    rmdir(root);
}

static long vmSizeKb(void)
{
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    /* For "VmSize:   12345 kB" the offset 7 skips the label, and strtol passes over the blanks and
       stops before the unit, giving 12345. The result stays -1 if the line is not found. */
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, "VmSize:", 7) == 0) kb = strtol(line + 7, NULL, 10);
    if (f) fclose(f);
    return kb;
}

/* An allocation failure inside the library must come back as status 0, not
 * as an exception through the C boundary (which would abort the process). */
static void testNoExceptionCrossesTheBoundary(void)
{
#if defined(__SANITIZE_ADDRESS__)
    /* The sanitizer's own shadow memory does not fit under an address-space limit. */
    return;
#endif
    /* 64 MiB of text against 32 MiB of spare address space: a copy of the input cannot fit, so an
       allocation has to fail. */
    const size_t size = 64u << 20;
    char* big = malloc(size + 1);
    if (!big) return;
    memset(big, 'a', size);
    big[size] = '\0';
    fflush(stderr);
    /* The limit is set in a child process so that the parent keeps its own memory and survives an
       abort. */
    pid_t child = fork();
    if (child == 0) {
        struct rlimit limit;
        /* The sum is in KiB and is turned into bytes at the end: 10000 kB in use gives (10000 +
           32768) * 1024 = 43794432. The size in use already includes the big text. */
        limit.rlim_cur = limit.rlim_max = (rlim_t)(vmSizeKb() + 32 * 1024) * 1024;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        char* out = sentinel;
        uint8_t status = encryptFn(big, &out, "pw");
        /* _exit skips the exit handlers and stdio flushing copied from the parent. The code
           carries the outcome: 0 as expected, 1 wrong result, 3 limit not set. */
        _exit(status == 0 && out == sentinel ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    /* An exception escaping the library would end the child with a signal, and then WIFEXITED is
       false. */
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0, "allocation failure reported as status 0");
    free(big);
}

int main(int argc, char** argv)
{
    char path[PATH_MAX];
    if (argc > 1) {
        snprintf(path, sizeof path, "%s", argv[1]);
    } else {
        char self[PATH_MAX];
        /* readlink adds no terminator, so one byte is held back for it. */
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 2;
        self[n] = '\0';
        snprintf(path, sizeof path, "%s/libvaultmere.so", dirname(self));
    }
    /* RTLD_NOW resolves every function at load time, so an unresolved one is reported here and not
       in the middle of a test. RTLD_LOCAL keeps the library's names out of the global scope. */
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "cannot open %s: %s\n", path, dlerror());
        return 2;
    }
    encryptFn = (PbFn)need(lib, "TQPBEncrypt");
    decryptFn = (PbFn)need(lib, "TQPBDecrypt");
    ssvEncryptFn = (SsvFn)need(lib, "SSVEncrypt");
    ssvDecryptFn = (SsvFn)need(lib, "SSVDecrypt");
    hashInit = (HashInitFn)need(lib, "TQHashInitCtx");
    hashUpdate = (HashUpdateFn)need(lib, "TQHashUpdate");
    hashFinal = (HashFinalFn)need(lib, "TQHashFinal");

    testRoundTrips();
    testStatusTable();
    testHash();
    testSsvOutputs();
    testNoExceptionCrossesTheBoundary();

    dlclose(lib);
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    else printf("all flat export checks passed\n");
    return failures ? 1 : 0;
}
