/*
 * Exchanges password records with a Python program in both directions, so that an error made alike
 * in the library's writer and reader cannot go unnoticed. The library is opened at run time and
 * used through its two C entry points. Texts travel to and from the oracle as files with one item
 * per line, plain texts in hex, and results are matched by position. The tests are skipped when no
 * suitable Python is found.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "python_util.h"
#include "test_util.h"

namespace {

using PbFn = uint8_t (*)(const char*, char**, const char*);

// The stored record format checked against an independent Python reader and
// writer (hashlib, base64, json and the cryptography package).
class PasswordRecordOracleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _python = vaultmere_test::pythonWith("cryptography");
        // Skipping leaves SetUp early with _lib still null. TearDown runs even then, which is why
        // it tests the pointer before closing the library.
        if (_python.empty()) GTEST_SKIP() << "no python3 with the cryptography package";
        const auto lib = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libvaultmere.so";
        _lib = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(_lib, nullptr) << dlerror();
        _encrypt = reinterpret_cast<PbFn>(dlsym(_lib, "TQPBEncrypt"));
        _decrypt = reinterpret_cast<PbFn>(dlsym(_lib, "TQPBDecrypt"));
        ASSERT_TRUE(_encrypt && _decrypt);
    }
    void TearDown() override
    {
        if (_lib) dlclose(_lib);
    }

    static std::vector<std::string> plains()
    {
        std::vector<std::string> out;
        // Lengths 0 to 40 cross the 16-byte block size at 16 and 32, where padding adds a whole
        // block instead of filling one up.
        for (size_t n = 0; n <= 40; ++n) {
            std::string s;
            // Stays between 'A' (65) and 'z' (65 + 57 = 122), so the text has no zero byte to cut
            // the C string short. For i = 9, 63 % 58 = 5 gives 'F'.
            for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + (i * 7) % 58);
            out.push_back(s);
        }
        // Holds characters of two, three and four UTF-8 bytes, so lengths counted in characters
        // instead of bytes would show up.
        out.push_back("Schl\xc3\xbcssel \xe2\x82\xac \xf0\x9f\x94\x91");
        out.push_back(std::string(1000, 'x'));
        return out;
    }

    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        // The newline that ends the last record adds no extra empty entry, so the number of lines
        // equals the number of records.
        std::string line;
        while (std::getline(in, line)) out.push_back(line);
        return out;
    }

    // The password goes out in hex because its space and non-ASCII bytes might not survive the
    // shell command unchanged.
    std::string oracle(const std::string& mode, const std::string& file) const
    {
        return vaultmere_test::run(_python + " " + VAULTMERE_ORACLE + " " + mode + " " +
                                   vaultmere_test::hex(kPassword) + " " + file);
    }

    static inline const std::string kPassword = "p\xc3\xa4sswort 42";
    std::string _python;
    void* _lib = nullptr;
    PbFn _encrypt = nullptr;
    PbFn _decrypt = nullptr;
    vaultmere_test::TempDir _dir;
};

TEST_F(PasswordRecordOracleTest, OracleDecryptsOurRecords)
{
    std::string records, expected;
    for (const auto& plain : plains()) {
        char* out = nullptr;
        ASSERT_EQ(_encrypt(plain.c_str(), &out, kPassword.c_str()), 1) << plain;
        records += std::string(out) + "\n";
        // The empty text becomes a blank line and so keeps its place in the sequence.
        expected += vaultmere_test::hex(plain) + "\n";
        // The record is allocated by the library with malloc semantics and belongs to the caller
        // once the call succeeds.
        std::free(out);
    }
    // The oracle also checks member order, the integer iteration count and the record lengths.
    EXPECT_EQ(oracle("decrypt", _dir.write("records", records)), expected);
}

TEST_F(PasswordRecordOracleTest, WeDecryptTheOraclesRecords)
{
    std::string input;
    for (const auto& plain : plains()) input += vaultmere_test::hex(plain) + "\n";
    const auto records = lines(oracle("encrypt", _dir.write("plains", input)));
    const auto expected = plains();
    // Fatal, because the loop indexes both lists by the same position.
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // A marker on the stack: if the call leaves the pointer alone, it still points here. It
        // must not be freed, so the empty case continues before the free below.
        char sentinel[] = "untouched";
        char* out = sentinel;
        const uint8_t status = _decrypt(records[i].c_str(), &out, kPassword.c_str());
        if (expected[i].empty()) {
            // An empty plain text cannot be told from a failure at this boundary.
            EXPECT_EQ(status, 0);
            EXPECT_EQ(out, sentinel);
            continue;
        }
        ASSERT_EQ(status, 1) << "row " << i;
        EXPECT_EQ(std::string(out), expected[i]) << "row " << i;
        std::free(out);
    }
}

}  // namespace
