#pragma once

#include <cstddef>

namespace TQCryptoService::detail {

// The operating-system side of secure storage. A seam so that tests can watch
// allocation sizes, make locking fail and inspect a block at release.
struct PageProvider {
    void* (*commit)(size_t n);           // fresh zeroed read-write pages, nullptr on failure
    bool (*lock)(void* p, size_t n);     // keep the pages out of swap
    void (*unlock)(void* p, size_t n);
    void (*release)(void* p, size_t n);  // give the pages back
};

const PageProvider& systemPageProvider();
// nullptr restores the system provider.
void setPageProvider(const PageProvider* provider);
const PageProvider& currentPageProvider();

}  // namespace TQCryptoService::detail
