/*
 * Tests SecureBlock, a byte buffer that grows like a vector, together with the page provider that
 * supplies its memory. The SecureBlockTest fixture installs a provider that notes each request and
 * passes it on to the system one, so growth shows up as a list of commits and failures can be
 * forced. The system tests at the end use the real provider and read the amount of locked memory
 * from the kernel. Blocks made in a fixture test must be gone before TearDown, because the
 * recording functions write through a pointer that is cleared there.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "secure_pages.h"
#include "vaultmere/secure_block.h"

using namespace TQCryptoService;
namespace detail = TQCryptoService::detail;

namespace {

// Records what the allocator asks of the operating system and what a block
// looks like when it is handed back.
struct Recorder {
    // Requested sizes in order, including those of commits that are then made to fail.
    std::vector<size_t> commits;
    size_t locks = 0;
    size_t releases = 0;
    bool failLock = false;
    bool failCommit = false;
    // Starts true and can only fall, so a single unwiped byte in one block is enough to fail the
    // test.
    bool releasedWiped = true;
};

// The provider functions take no context argument, so they reach the running test's Recorder
// through this pointer. It is null outside a fixture test, and they do not check it.
Recorder* gRecorder = nullptr;

void* recCommit(size_t n)
{
    gRecorder->commits.push_back(n);
    return gRecorder->failCommit ? nullptr : detail::systemPageProvider().commit(n);
}

bool recLock(void* p, size_t n)
{
    ++gRecorder->locks;
    // A forced failure returns before the system is asked, so the pages really do stay unlocked.
    return gRecorder->failLock ? false : detail::systemPageProvider().lock(p, n);
}

void recUnlock(void* p, size_t n)
{
    const auto* bytes = static_cast<const uint8_t*>(p);
    // The wipe is checked here because the bytes can still be read at this point; after release
    // they may no longer be mapped. Every byte has to hold 0xFF, the value that wipeAndVerify
    // leaves.
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != 0xFF) {
            gRecorder->releasedWiped = false;
            break;
        }
    }
    detail::systemPageProvider().unlock(p, n);
}

void recRelease(void* p, size_t n)
{
    ++gRecorder->releases;
    detail::systemPageProvider().release(p, n);
}

const detail::PageProvider kRecordingProvider{recCommit, recLock, recUnlock, recRelease};

class SecureBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the provider goes in, since the first commit already writes through it.
        gRecorder = &_rec;
        detail::setPageProvider(&kRecordingProvider);
    }
    void TearDown() override
    {
        // Taken out before the pointer is cleared, so no recording function can run with a null
        // gRecorder.
        detail::setPageProvider(nullptr);
        gRecorder = nullptr;
    }
    Recorder _rec;
};

// Returns n bytes that count up from first and wrap after 255: blockOf(4) holds 1 2 3 4, and
// blockOf(40, 7) starts with 7.
SecureBlock blockOf(size_t n, uint8_t first = 1)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return SecureBlock(bytes.data(), bytes.size());
}

TEST_F(SecureBlockTest, ConstructionFromZeroBytesAllocatesNothing)
{
    {
        // The casts select the constructor that takes a pointer and a length; null is allowed with
        // a length of zero.
        SecureBlock empty(static_cast<const uint8_t*>(nullptr), size_t{0});
        SecureBlock fromString{std::string()};
        SecureBlock copy(empty);
        EXPECT_EQ(empty.capacity(), 0u);
        EXPECT_EQ(empty.data(), nullptr);
    }
    EXPECT_TRUE(_rec.commits.empty());
    EXPECT_EQ(_rec.releases, 0u);
}

TEST_F(SecureBlockTest, ConstructionAndCopyTakeExactSizes)
{
    SecureBlock a = blockOf(10);
    EXPECT_EQ(a.capacity(), 10u);
    a.reserve(40);
    SecureBlock b(a);  // the source's size, not its capacity
    EXPECT_EQ(b.capacity(), 10u);
    // The commits are 10 for a, 40 for its reserve and 10 for the copy. Returning the block from
    // blockOf adds none.
    EXPECT_EQ(std::vector<size_t>({10, 40, 10}), _rec.commits);
    const std::string text("secret");
    SecureBlock c(text);
    EXPECT_EQ(c.toString(), text);
    EXPECT_EQ(c.capacity(), 6u);
}

TEST_F(SecureBlockTest, CopyAssignmentCapacities)
{
    const SecureBlock ten = blockOf(10);
    const SecureBlock forty = blockOf(40, 7);
    const SecureBlock twenty = blockOf(20);
    SecureBlock empty;
    empty = ten;
    EXPECT_EQ(empty.capacity(), 10u);
    EXPECT_EQ(empty.size(), 10u);

    SecureBlock target;
    target.reserve(32);
    target = forty;
    EXPECT_EQ(target.capacity(), 48u);  // max(32 + 16, 40)
    EXPECT_EQ(target.size(), 40u);
    EXPECT_EQ(target[0], 7);

    SecureBlock fits;
    fits.reserve(64);
    // The commit count shows that the old memory was reused; an unchanged capacity alone could
    // also come from a new block of 64.
    const size_t commitsBefore = _rec.commits.size();
    fits = twenty;
    EXPECT_EQ(fits.capacity(), 64u);
    EXPECT_EQ(_rec.commits.size(), commitsBefore);

    fits = fits;  // self-assignment changes nothing
    EXPECT_EQ(fits.size(), 20u);
}

TEST_F(SecureBlockTest, ResizeGrowsGeometricallyWithZeroBytes)
{
    SecureBlock block;
    // An empty block has no capacity to grow by half, so the request itself decides: 2850.
    block.resize(2850);
    EXPECT_EQ(block.size(), 2850u);
    EXPECT_EQ(block.capacity(), 2850u);
    for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << "byte " << i;

    SecureBlock small = blockOf(8);
    // Growth by half gives 8 + 4 = 12, more than the 9 asked for, so 12 is taken.
    small.resize(9);
    EXPECT_EQ(small.capacity(), 12u);
    EXPECT_EQ(small[7], 8);
    EXPECT_EQ(small[8], 0);
    // Shrinking keeps the memory, so the later growth to 6 happens in place over bytes that held
    // 4, 5 and 6.
    small.resize(3);
    EXPECT_EQ(small.capacity(), 12u);
    small.resize(6);
    EXPECT_EQ(small[5], 0);  // re-grown bytes are zero again
}

TEST_F(SecureBlockTest, AppendingOneByteAtATime)
{
    SecureBlock block;
    std::vector<size_t> capacities;
    for (uint8_t i = 0; i < 5; ++i) {
        block.push_back(i);
        capacities.push_back(block.capacity());
    }
    // Each new capacity is the larger of the old one plus half, rounded down, and the size needed.
    // From 1 that is max(1, 2) = 2, then max(3, 3) = 3, max(4, 4) = 4 and max(6, 5) = 6.
    EXPECT_EQ(capacities, std::vector<size_t>({1, 2, 3, 4, 6}));
    // The length is given because the first byte is a null, which would otherwise end the string
    // at once.
    EXPECT_EQ(block.toString(), std::string("\0\1\2\3\4", 5));
    EXPECT_EQ(_rec.releases, 4u);  // every outgrown block went back
}

TEST_F(SecureBlockTest, InsertIntoAFullBlockKeepsOrder)
{
    SecureBlock block = blockOf(4);  // 1 2 3 4, capacity 4
    // The block is full, so this insert has to move to new memory of 4 + 2 = 6 bytes while leaving
    // a gap at index 2.
    block.insert(block.begin() + 2, 9);
    EXPECT_EQ(block.capacity(), 6u);
    EXPECT_EQ(block.toString(), std::string("\1\2\x09\3\4"));
    // Five bytes in a capacity of six: this insert shifts the bytes in place instead.
    block.insert(block.begin(), 8);
    EXPECT_EQ(block.toString(), std::string("\x08\1\2\x09\3\4"));
}

TEST_F(SecureBlockTest, ReserveTakesExactlyTheRequest)
{
    SecureBlock block = blockOf(5);
    block.reserve(8);
    ASSERT_EQ(block.capacity(), 8u);
    block.reserve(64);
    EXPECT_EQ(block.capacity(), 64u);
    EXPECT_EQ(block.size(), 5u);
    EXPECT_EQ(block.toString(), std::string("\1\2\3\4\5"));
    block.reserve(10);  // smaller: nothing happens
    EXPECT_EQ(block.capacity(), 64u);
}

TEST_F(SecureBlockTest, EveryReleaseSeesTheWipePattern)
{
    {
        SecureBlock a = blockOf(100);
        a.resize(1000);
        SecureBlock b(a);
        b.clear();
        // Unlike a resize to a smaller size, clear gives the memory back.
        EXPECT_EQ(b.data(), nullptr);
        SecureBlock moved(std::move(a));
    }
    // A leaked block, or one released by both the source and the target of the move, would upset
    // this balance.
    EXPECT_EQ(_rec.releases, _rec.commits.size());
    EXPECT_TRUE(_rec.releasedWiped);
}

TEST_F(SecureBlockTest, FailedLockStillAllocates)
{
    _rec.failLock = true;
    SecureBlock block = blockOf(16);
    EXPECT_EQ(block.size(), 16u);
    EXPECT_EQ(block[15], 16);
    // One attempt only: a refused lock is neither repeated nor treated as a failed allocation.
    EXPECT_EQ(_rec.locks, 1u);
}

TEST_F(SecureBlockTest, FailedCommitThrowsBadAlloc)
{
    _rec.failCommit = true;
    EXPECT_THROW(blockOf(16), std::bad_alloc);
}

TEST_F(SecureBlockTest, RequestsBeyondTheLargestSizeThrowLengthError)
{
    SecureBlock block = blockOf(3);
    try {
        block.reserve(SecureBlock::kMaxSize + 1);
        FAIL() << "no exception";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "vector too long");
    }
    EXPECT_THROW(block.resize(SecureBlock::kMaxSize + 1), std::length_error);
    // Both refused requests leave the block as it was.
    EXPECT_EQ(block.size(), 3u);
}

TEST(WipeAndVerifyTest, LeavesEveryByteSetAndReportsSuccess)
{
    // The sizes lie on and beside multiples of four, so a wipe that works in wider units must also
    // reach the odd bytes at the end.
    for (size_t n : {1u, 3u, 4u, 5u, 499u, 500u, 1000u}) {
        std::vector<uint8_t> bytes(n, 0x5A);
        EXPECT_TRUE(wipeAndVerify(bytes.data(), n)) << n;
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(bytes[i], 0xFF) << "size " << n << " byte " << i;
    }
}

// Returns the locked memory of this process in kB, as the kernel counts it, or -1 when the line is
// absent. Callers assert that the first reading is not negative before they compare with it.
long lockedKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

TEST(SecureBlockSystemTest, BlocksArePageLockedWhileTheyLive)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer turns mlock into a no-op";
#endif
    rlimit limit{};
    getrlimit(RLIMIT_MEMLOCK, &limit);
    // The blocks need 8 x 64 = 512 kB, well within the 2 MB demanded here. Root is taken not to be
    // bound by the limit.
    if (geteuid() != 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 2u * 1024 * 1024)
        GTEST_SKIP() << "locked-memory limit too small here";
    const long before = lockedKb();
    ASSERT_GE(before, 0);
    {
        std::vector<SecureBlock> blocks;
        for (int i = 0; i < 8; ++i) blocks.emplace_back(size_t{64 * 1024});
        EXPECT_GE(lockedKb(), before + 8 * 64);
    }
    // Blocks of this size do not wait in the pool, so the figure returns exactly to where it
    // began.
    EXPECT_EQ(lockedKb(), before);
}

}  // namespace

namespace {

// The page size in kB, the unit that lockedKb reports.
long pageKb() { return sysconf(_SC_PAGESIZE) / 1024; }

}  // namespace

// Small blocks from the system provider share a pool of pages that stay
// mapped and locked: each block has a page of its own, a released page is
// wiped whole while it waits, a new block gets a waiting page back with its
// own contents only, and at most a bounded number of pages wait.
TEST(SecureBlockSystemTest, SmallBlocksReuseWipedLockedPagesFromThePool)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // More blocks than the 16 pages that may wait, so releasing them has to fill the pool and
    // overflow it.
    constexpr int count = 40;
    rlimit limit{};
    getrlimit(RLIMIT_MEMLOCK, &limit);
#if defined(__SANITIZE_ADDRESS__)
    const bool locks = false;  // AddressSanitizer turns mlock into a no-op
#else
    const bool locks = geteuid() == 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 2u * 1024 * 1024;
#endif
    const long before = lockedKb();
    ASSERT_GE(before, 0);
    std::vector<uint8_t*> pages;
    {
        std::vector<SecureBlock> blocks;
        for (int i = 0; i < count; ++i) {
            blocks.emplace_back(std::string(100, static_cast<char>('a' + i % 26)));
            // These addresses are kept beyond the life of the blocks, to look at a waiting page
            // and to recognise a reused one.
            pages.push_back(blocks.back().data());
        }
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(pages[i]) % page, 0u) << "block " << i << " starts its own page";
            for (int j = 0; j < i; ++j) ASSERT_NE(pages[i], pages[j]);
        }
        // Whatever waited in the pool before was locked already.
        if (locks) {
            // Up to 16 of the 40 pages may come from the pool and already be part of the first
            // reading, so only 24 new ones are certain.
            EXPECT_GE(lockedKb(), before + (count - 16) * pageKb()) << "every small block is locked";
        }
    }
    // Released in order: the first ones fill the pool, the rest go back to
    // the system. A waiting page is still mapped and reads wiped end to end.
    for (size_t i = 0; i < page; ++i) ASSERT_EQ(pages[0][i], 0xFF) << "byte " << i << " of a waiting page";
    if (locks) {
        // An upper bound, since some of the waiting pages may have been counted in the first
        // reading already.
        EXPECT_LE(lockedKb(), before + 16 * pageKb()) << "only a bounded number of pages wait";
    }

    // The last page put back is the first taken: its new block holds only
    // its own bytes, zeros after them.
    SecureBlock reused(size_t{64});
    bool fromPool = false;
    for (uint8_t* p : pages) fromPool = fromPool || p == reused.data();
    EXPECT_TRUE(fromPool);
    // The page waited full of 0xFF, so zeros here show that it is cleared again before a block
    // gets it.
    for (size_t i = 0; i < reused.size(); ++i) ASSERT_EQ(reused[i], 0) << i;
    const SecureBlock copied(std::string("pooled secret"));
    EXPECT_EQ(copied.toString(), "pooled secret");
}
