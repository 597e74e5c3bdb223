/*
 * Reads the dynamic symbol table of the built libvaultmere.so through nm and c++filt and checks it
 * from two sides. One test refuses every name outside the flat C functions and the TQCryptoService
 * namespace, the other demands that a list of expected names is present. Both start from
 * exportedSymbols(), which runs the tools afresh on each call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "test_util.h"

namespace {

std::string libraryPath()
{
    // The library is looked for beside the test executable, so the working directory does not
    // matter. This relies on Linux's /proc.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libvaultmere.so").string();
}

// Demangled names of the library's dynamic symbols.
std::set<std::string> exportedSymbols()
{
    const std::string listing = vaultmere_test::run("nm -D --defined-only " + libraryPath() + " | c++filt");
    std::set<std::string> names;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <type> <name>"
        const auto first = line.find(' ');
        // Only the first two spaces split the line, so names with spaces, such as "vtable for
        // ...", stay whole. A line without two spaces is skipped.
        const auto second = line.find(' ', first + 1);
        if (second != std::string::npos) names.insert(line.substr(second + 1));
    }
    return names;
}

// With position 0, rfind can match only at the very start and does not search the rest of the
// string.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

const std::set<std::string> kFlatExports = {"TQPBEncrypt",   "TQPBDecrypt",  "SSVEncrypt", "SSVDecrypt",
                                            "TQHashInitCtx", "TQHashUpdate", "TQHashFinal"};

TEST(ExportSymbolsTest, OnlyTheFlatFunctionsAndTheServiceNamespace)
{
    const auto names = exportedSymbols();
    ASSERT_FALSE(names.empty());
    std::set<std::string> flat;
    for (const auto& name : names) {
        // The match is exact. A C++ function of the same name would demangle with its parameter
        // list and land in the namespace check below.
        if (kFlatExports.count(name)) {
            flat.insert(name);
            continue;
        }
        const bool ours = startsWith(name, "TQCryptoService::") || startsWith(name, "typeinfo for TQCryptoService::") ||
                          startsWith(name, "typeinfo name for TQCryptoService::") ||
                          startsWith(name, "vtable for TQCryptoService::");
        EXPECT_TRUE(ours) << "unexpected export: " << name;
    }
    // Only known flat names enter the set, so a difference here means that one of them is not
    // exported.
    EXPECT_EQ(flat, kFlatExports);
}

TEST(ExportSymbolsTest, TheDocumentedInterfaceIsThere)
{
    const auto names = exportedSymbols();
    auto has = [&](const std::string& prefix) {
        for (const auto& n : names)
            if (startsWith(n, prefix)) return true;
        return false;
    };
    // A trailing "(" pins the full function name, whatever the overload. Entries without it leave
    // room for a suffix such as "[abi:cxx11]", which GCC puts on some functions that return
    // std::string.
    for (const char* fn :
         {"InitLibrary(", "VmlErrorReason", "EVPRandomBytes(", "EVPRandomIV(", "EVPRandomSalt(", "EVPGetCipherKeyLength(",
          "EVPGetCipherIvLength(", "EVPGetCipherBlockSize(", "EVPEncrypt(", "EVPDecrypt(", "EVPDigest(", "EVPHMAC(",
          "PBKDF2_HMAC(", "base64_encode", "base64_decode(", "CipherMetaToJson(", "CipherMetaToJsonStr", "CipherToJsonStr",
          "CipherMetaFromJson(", "CipherMetaFromJsonStr(", "CipherFromJsonStr(", "SeralizeCipherData",
          "DeserialzeCipherData(", "SetKeystore(", "EncryptData(", "DecryptData(", "EncryptWithPassword(",
          "DecryptWithPassword(", "wipeAndVerify(", "TQmvl::getInstance", "TQmvl::addKeystoreImpl",
          "TQmvl::m_Instance", "TQmvl::m_instanceReady", "CTQKeystoreMgr::AddKeystore", "CTQKeystoreMgr::GetKeystore(",
          "CTQKeystoreMgr::GetKeystoreNames", "TQKeystoreStatic::getKey", "TQCrypto::TQCrypto(",
          "TQCrypto::PBEncrypt(", "TQCrypto::PBDecrypt(", "CipherMeta_t::CipherMeta_t(", "SecureBlock::SecureBlock("})
        EXPECT_TRUE(has(std::string("TQCryptoService::") + fn)) << fn;
    EXPECT_TRUE(has("vtable for TQCryptoService::TQCrypto"));
    EXPECT_TRUE(has("vtable for TQCryptoService::ITQKeyStore"));
}

}  // namespace
