#include "vaultmere/secure_block.h"

#include <sys/mman.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include "secure_pages.h"

namespace TQCryptoService {

namespace detail {
namespace {

void* systemCommit(size_t n)
{
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool systemLock(void* p, size_t n) { return mlock(p, n) == 0; }
void systemUnlock(void* p, size_t n) { munlock(p, n); }
void systemRelease(void* p, size_t n) { munmap(p, n); }

const PageProvider kSystemProvider{systemCommit, systemLock, systemUnlock, systemRelease};
std::atomic<const PageProvider*> gProvider{&kSystemProvider};

}  // namespace

const PageProvider& systemPageProvider() { return kSystemProvider; }

void setPageProvider(const PageProvider* provider)
{
    gProvider.store(provider ? provider : &kSystemProvider, std::memory_order_release);
}

const PageProvider& currentPageProvider() { return *gProvider.load(std::memory_order_acquire); }

}  // namespace detail

namespace {

// Tells the compiler that the bytes at p are read after this point, so the
// fills before it are real writes and cannot be dropped as dead stores.
inline void keepWrites(void* p) { __asm__ __volatile__("" : : "r"(p) : "memory"); }

}  // namespace

bool wipeAndVerify(void* p, size_t n)
{
    std::memset(p, 0x00, n);
    keepWrites(p);
    std::memset(p, 0xFF, n);
    keepWrites(p);
    size_t sample = static_cast<size_t>(static_cast<double>(static_cast<uint64_t>(n)) * 0.2);
    sample = sample < 1 ? 1 : std::min<size_t>(sample, 100);
    sample = std::min(sample, n);
    const volatile uint8_t* bytes = static_cast<const volatile uint8_t*>(p);
    for (size_t i = 0; i < sample; ++i) {
        if (bytes[i] != 0xFF) return false;
    }
    return true;
}

namespace {

// Locking and unmapping pages costs tens of microseconds per block on some
// machines (the unmap flushes TLBs on every CPU), several times over in each
// record operation. Blocks of one page or less therefore reuse a few pages
// that stay mapped and locked: every block still owns its page alone, and a
// page is wiped when its block is released, again before it is handed out,
// and once more before it finally goes back to the system.
class PagePool {
public:
    static constexpr size_t kCapacity = 16;

    static size_t pageSize()
    {
        static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        return size;
    }

    void* take()
    {
        std::lock_guard lock(_mutex);
        return _count ? _pages[--_count] : nullptr;
    }

    // False when the pool is full or closed; the caller releases the page then.
    bool put(void* page)
    {
        std::lock_guard lock(_mutex);
        if (_closed || _count == kCapacity) return false;
        _pages[_count++] = page;
        return true;
    }

    // At unload: every kept page goes back to the system, and blocks released
    // later (by other static objects) bypass the pool.
    void drainAndClose()
    {
        std::lock_guard lock(_mutex);
        _closed = true;
        const auto& pages = detail::systemPageProvider();
        for (size_t i = 0; i < _count; ++i) {
            (void)wipeAndVerify(_pages[i], pageSize());
            pages.unlock(_pages[i], pageSize());
            pages.release(_pages[i], pageSize());
        }
        _count = 0;
    }

private:
    std::mutex _mutex;
    std::array<void*, kCapacity> _pages{};
    size_t _count = 0;
    bool _closed = false;
};

// Trivially destructible and constant-initialised, so it is usable before and
// after every other static object of the library; the drain below empties it.
constinit PagePool gPagePool;

struct PagePoolDrain {
    ~PagePoolDrain() { gPagePool.drainAndClose(); }
} gPagePoolDrain;

// Only blocks from the system provider are pooled, so that an instrumented
// provider sees every request.
bool poolable(const detail::PageProvider& pages, size_t n)
{
    return &pages == &detail::systemPageProvider() && n <= PagePool::pageSize();
}

}  // namespace

uint8_t* SecureAllocator::allocate(size_t n)
{
    const detail::PageProvider& pages = detail::currentPageProvider();
    void* p = poolable(pages, n) ? gPagePool.take() : nullptr;
    if (!p) {
        p = pages.commit(n);
        if (!p) throw std::bad_alloc();
        // A block that cannot be locked is still used: locking is best effort.
        (void)pages.lock(p, n);
    }
    if (!wipeAndVerify(p, n)) {
        pages.unlock(p, n);
        pages.release(p, n);
        throw std::bad_alloc();
    }
    return static_cast<uint8_t*>(p);
}

void SecureAllocator::deallocate(uint8_t* p, size_t n) noexcept
{
    if (!p) return;
    const detail::PageProvider& pages = detail::currentPageProvider();
    // A page that is kept is wiped whole, not just the block's bytes.
    const bool keep = poolable(pages, n);
    (void)wipeAndVerify(p, keep ? PagePool::pageSize() : n);
    if (keep && gPagePool.put(p)) return;
    pages.unlock(p, n);
    pages.release(p, n);
}

namespace {

[[noreturn]] void tooLong() { throw std::length_error("vector too long"); }

}  // namespace

SecureBlock::SecureBlock(const uint8_t* data, size_t size)
{
    assign(data, size);
}

SecureBlock::SecureBlock(const uint8_t* first, const uint8_t* last)
    : SecureBlock(first, static_cast<size_t>(last - first))
{
}

SecureBlock::SecureBlock(const std::string& bytes)
    : SecureBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
{
}

SecureBlock::SecureBlock(size_t size)
{
    if (size > kMaxSize) tooLong();
    if (size == 0) return;
    // A fresh allocation reads 0xFF after its verification fill.
    _first = SecureAllocator().allocate(size);
    std::memset(_first, 0, size);
    _last = _end = _first + size;
}

SecureBlock::SecureBlock(const SecureBlock& other)
    : SecureBlock(other._first, other.size())
{
}

SecureBlock::SecureBlock(SecureBlock&& other) noexcept
    : _first(std::exchange(other._first, nullptr)),
      _last(std::exchange(other._last, nullptr)),
      _end(std::exchange(other._end, nullptr))
{
}

SecureBlock::~SecureBlock()
{
    clear();
}

SecureBlock& SecureBlock::operator=(const SecureBlock& other)
{
    if (this == &other) return *this;
    const size_t n = other.size();
    if (n <= capacity()) {
        if (n) std::memmove(_first, other._first, n);
        _last = _first + n;
        return *this;
    }
    const size_t newCapacity = grownCapacity(n);
    clear();
    _first = SecureAllocator().allocate(newCapacity);
    std::memcpy(_first, other._first, n);
    _last = _first + n;
    _end = _first + newCapacity;
    return *this;
}

SecureBlock& SecureBlock::operator=(SecureBlock&& other) noexcept
{
    if (this != &other) {
        clear();
        swap(other);
    }
    return *this;
}

size_t SecureBlock::grownCapacity(size_t needed) const
{
    const size_t c = capacity();
    size_t grown = (c > kMaxSize - (c >> 1)) ? kMaxSize : c + (c >> 1);
    return std::max(grown, needed);
}

void SecureBlock::reallocate(size_t newCapacity)
{
    const size_t n = size();
    uint8_t* fresh = SecureAllocator().allocate(newCapacity);
    if (n) std::memcpy(fresh, _first, n);
    SecureAllocator().deallocate(_first, capacity());
    _first = fresh;
    _last = fresh + n;
    _end = fresh + newCapacity;
}

void SecureBlock::reserve(size_t n)
{
    if (n > kMaxSize) tooLong();
    if (n > capacity()) reallocate(n);
}

void SecureBlock::resize(size_t n)
{
    if (n > kMaxSize) tooLong();
    const size_t old = size();
    if (n > capacity()) reallocate(grownCapacity(n));
    if (n > old) std::memset(_first + old, 0, n - old);
    _last = _first + n;
}

void SecureBlock::push_back(uint8_t byte)
{
    insert(end(), byte);
}

SecureBlock::iterator SecureBlock::insert(const_iterator pos, uint8_t byte)
{
    const size_t at = static_cast<size_t>(pos - _first);
    const size_t n = size();
    if (n == kMaxSize) tooLong();
    if (n == capacity()) {
        const size_t newCapacity = grownCapacity(n + 1);
        uint8_t* fresh = SecureAllocator().allocate(newCapacity);
        fresh[at] = byte;
        if (at) std::memcpy(fresh, _first, at);
        if (n > at) std::memcpy(fresh + at + 1, _first + at, n - at);
        SecureAllocator().deallocate(_first, capacity());
        _first = fresh;
        _end = fresh + newCapacity;
    } else {
        if (n > at) std::memmove(_first + at + 1, _first + at, n - at);
        _first[at] = byte;
    }
    _last = _first + n + 1;
    return _first + at;
}

void SecureBlock::append(const uint8_t* data, size_t count)
{
    if (count == 0) return;
    const size_t n = size();
    if (count > kMaxSize - n) tooLong();
    if (n + count > capacity()) {
        // The source may live inside this block: copy before releasing.
        const size_t newCapacity = grownCapacity(n + count);
        uint8_t* fresh = SecureAllocator().allocate(newCapacity);
        if (n) std::memcpy(fresh, _first, n);
        std::memcpy(fresh + n, data, count);
        SecureAllocator().deallocate(_first, capacity());
        _first = fresh;
        _end = fresh + newCapacity;
    } else {
        std::memmove(_first + n, data, count);
    }
    _last = _first + n + count;
}

void SecureBlock::assign(const uint8_t* data, size_t count)
{
    if (count > kMaxSize) tooLong();
    if (count == 0) {
        _last = _first;
        return;
    }
    if (!_first) {
        // Construction and first assignment: exactly the needed size.
        _first = SecureAllocator().allocate(count);
        std::memcpy(_first, data, count);
        _last = _end = _first + count;
        return;
    }
    if (count <= capacity()) {
        std::memmove(_first, data, count);
        _last = _first + count;
        return;
    }
    const size_t newCapacity = grownCapacity(count);
    uint8_t* fresh = SecureAllocator().allocate(newCapacity);
    std::memcpy(fresh, data, count);
    SecureAllocator().deallocate(_first, capacity());
    _first = fresh;
    _last = fresh + count;
    _end = fresh + newCapacity;
}

void SecureBlock::clear() noexcept
{
    if (_first) SecureAllocator().deallocate(_first, capacity());
    _first = _last = _end = nullptr;
}

void SecureBlock::swap(SecureBlock& other) noexcept
{
    std::swap(_first, other._first);
    std::swap(_last, other._last);
    std::swap(_end, other._end);
}

}  // namespace TQCryptoService
