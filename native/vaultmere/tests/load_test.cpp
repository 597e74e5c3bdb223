#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <string>

namespace TQCryptoService {
class TQmvl;
}

namespace {

// The library is built into the same folder as this test program.
std::string libraryPath()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libvaultmere.so").string();
}

// This program does not link the library; it opens it by path as the
// application does and reaches the C++ functions by their mangled names.
TEST(LibraryLoadTest, InitialisedAtLoadWithoutInitLibrary)
{
    void* lib = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();

    using Instance = std::shared_ptr<TQCryptoService::TQmvl>;
    auto* instance = static_cast<Instance*>(dlsym(lib, "_ZN15TQCryptoService5TQmvl10m_InstanceE"));
    ASSERT_NE(instance, nullptr) << dlerror();
    EXPECT_TRUE(*instance) << "the service object exists as soon as the library is loaded";
    const void* created = instance->get();

    using ReasonFn = std::string (*)(uint64_t);
    auto reason = reinterpret_cast<ReasonFn>(dlsym(lib, "_ZN15TQCryptoService14VmlErrorReasonB5cxx11Em"));
    ASSERT_NE(reason, nullptr) << dlerror();
    EXPECT_EQ(reason(0xFFFFFFFFull), "VML keystore not configured");

    using InitFn = bool (*)();
    auto init = reinterpret_cast<InitFn>(dlsym(lib, "_ZN15TQCryptoService11InitLibraryEv"));
    ASSERT_NE(init, nullptr) << dlerror();
    EXPECT_TRUE(init());
    EXPECT_EQ(instance->get(), created);

    using GetInstanceFn = Instance& (*)();
    auto getInstance = reinterpret_cast<GetInstanceFn>(dlsym(lib, "_ZN15TQCryptoService5TQmvl11getInstanceEv"));
    ASSERT_NE(getInstance, nullptr) << dlerror();
    EXPECT_EQ(&getInstance(), instance);
    EXPECT_EQ(getInstance().get(), created);

    EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace
