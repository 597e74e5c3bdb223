#pragma once

// The flat functions, for callers that open the library by path and look
// them up by name. Returned buffers come from malloc; release them with free.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VML_FLAT_API __declspec(dllexport)
#else
#define VML_FLAT_API __attribute__((visibility("default")))
#endif

typedef struct TQHashCtx TQHashCtx;

// Status 1: *out holds a new NUL-terminated buffer. Status 0: nothing was
// written (every failure, and an empty result).
VML_FLAT_API uint8_t TQPBEncrypt(const char* plain, char** out, const char* password);
VML_FLAT_API uint8_t TQPBDecrypt(const char* record, char** out, const char* password);

// *out null: the library allocates; otherwise *out is a buffer of capacity bytes.
VML_FLAT_API void SSVEncrypt(const char* plain, char** out, size_t capacity);
VML_FLAT_API void SSVDecrypt(const char* cipherText, char** out, size_t capacity);

VML_FLAT_API TQHashCtx* TQHashInitCtx(void);
VML_FLAT_API bool TQHashUpdate(TQHashCtx* handle, const void* data, size_t size);
VML_FLAT_API bool TQHashFinal(TQHashCtx* handle, uint8_t* digest);

#ifdef __cplusplus
}
#endif
