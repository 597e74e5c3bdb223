/*
 * Follows an SSV image from its making to its use. generateSSV builds it by way of a staging
 * folder and stores it as a named value under a store root; TQSSVCrypto finds it there, combines
 * its 25 records into five parts, and encrypts and decrypts with the result. The fixture points
 * both stores at scratch folders through environment variables. Tests change the stored image
 * directly and then use a new TQSSVCrypto, since an object keeps what it has loaded. The
 * permission tests run the same calls in a child process without root's rights.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "log_capture.h"
#include "python_util.h"
#include "ssv_store.h"
#include "test_util.h"
#include "vaultmere/evp.h"
#include "vaultmere/result_codes.h"
#include "vaultmere/tq_ssv_crypto.h"

using namespace TQCryptoService;
namespace detail = TQCryptoService::detail;

namespace {

// A record is one byte of share number, one of x-coordinate, 32 of y-values and 80 of sealed box:
// 1 + 1 + 32 + 80 = 114.
constexpr size_t kRecord = 114;
// The records follow the 32 characters of the component id and a null. With 25 records the image
// has 33 + 25 x 114 = 2883 bytes.
constexpr size_t kAreaStart = 33;
const char* kWrittenValue = "SOFTWARE\\Classes\\SSV\\SSV_Data";

// Each test gets its own store root and staging folder.
class SsvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(_root);
        std::filesystem::create_directories(_staging);
        std::filesystem::create_directories(_user);
        setenv("PALLASTRO_SSV_ROOT", _root.c_str(), 1);
        // The per-user store, searched after the machine store: never the
        // real user's.
        setenv("PALLASTRO_DATA_DIR", _user.c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so the paths must not reach the tests that
        // run afterwards.
        unsetenv("PALLASTRO_SSV_ROOT");
        unsetenv("PALLASTRO_DATA_DIR");
    }

    std::string storedImage() const
    {
        // A value that is absent reads as an empty string, which is how tests see that nothing was
        // stored.
        return detail::readValue(_root.string(), kWrittenValue, 1 << 20).value_or(std::string());
    }
    void storeImage(const std::string& image, const char* name = "SOFTWARE\\Classes\\SSV\\SSV_Data") const
    {
        // ASSERT leaves only this helper; after a failed write the calling test is marked as
        // failed but runs on.
        ASSERT_EQ(detail::writeValue(_root.string(), name, image), 0);
    }
    std::string generated()
    {
        // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
        // form.
        EXPECT_EQ(TQSSVCrypto::generateSSV(_staging.string(), false), KS_OK);
        return storedImage();
    }
    static uint8_t shareNumber(const std::string& image, size_t record)
    {
        return static_cast<uint8_t>(image[kAreaStart + record * kRecord]);
    }
    // The records are not in the order of their numbers, so the position has to be searched for.
    // Numbers run from 0 to 24, five to a group: 7 is member 2 of group 1. The result 25 means
    // absent and points past the end of the image, so it must not be used as a position.
    static size_t recordOf(const std::string& image, uint8_t number)
    {
        for (size_t r = 0; r < 25; ++r)
            if (shareNumber(image, r) == number) return r;
        return 25;
    }
    static std::vector<std::string> partsOf(TQSSVCrypto& ssv, ETQKeystoreCode expected = KS_OK)
    {
        std::vector<std::string> parts;
        EXPECT_EQ(ssv.recoverSSV(parts), expected);
        return parts;
    }

    // Declared before the paths, which are built from it when the fixture is constructed.
    vaultmere_test::TempDir _dir;
    std::filesystem::path _root = _dir.path() / "root";
    std::filesystem::path _staging = _dir.path() / "staging";
    std::filesystem::path _user = _dir.path() / "user";
    vaultmere_test::LogCapture _log;
};

TEST_F(SsvTest, GeneratedImageLayout)
{
    const std::string image = generated();
    ASSERT_EQ(image.size(), 2883u);
    EXPECT_EQ(image[32], '\0');
    // The id has the form of a version 4 UUID without dashes: the thirteenth digit is 4 and the
    // seventeenth is 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(image.substr(0, 32), std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")))
        << image.substr(0, 32);
    std::set<int> numbers;
    for (size_t r = 0; r < 25; ++r) numbers.insert(shareNumber(image, r));
    // 25 different bytes whose largest is 24 can only be the numbers 0 to 24.
    EXPECT_EQ(numbers.size(), 25u);
    EXPECT_EQ(*numbers.rbegin(), 24);
    for (int g = 0; g < 5; ++g) {
        // Offset 34 skips the share number, the x-coordinate and the y-values. All five members of
        // a group must carry the same box, here compared with that of member 0.
        const std::string box = image.substr(kAreaStart + recordOf(image, 5 * g) * kRecord + 34, 80);
        for (int m = 1; m < 5; ++m)
            EXPECT_EQ(image.substr(kAreaStart + recordOf(image, 5 * g + m) * kRecord + 34, 80), box) << g << "/" << m;
        // The x-coordinate follows from the place in the group: number 13 is member 3 of group 2
        // and has x-coordinate 4.
        for (int m = 0; m < 5; ++m)
            EXPECT_EQ(static_cast<uint8_t>(image[kAreaStart + recordOf(image, 5 * g + m) * kRecord + 1]), m + 1);
    }
    // Only the values file of the machine store remains, readable by every
    // user of the machine and written by its owner alone.
    EXPECT_FALSE(std::filesystem::exists(_staging / detail::kImageFileName));
    struct stat st {};
    ASSERT_EQ(stat((_root / detail::kValuesFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    TQSSVCrypto ssv;
    EXPECT_EQ(ssv.getComponentId(), image.substr(0, 32));
}

TEST_F(SsvTest, AnyStoredValueCountsAsPresent)
{
    for (const char* name : detail::kValueNames) {
        // A new root for each name, so the one value written is the only thing that can count as
        // present.
        vaultmere_test::TempDir root;
        setenv("PALLASTRO_SSV_ROOT", root.path().c_str(), 1);
        ASSERT_EQ(detail::writeValue(root.path().string(), name, "some value"), 0);
        // A stored value stops generation even when it is forced.
        for (bool force : {false, true}) {
            EXPECT_EQ(TQSSVCrypto::generateSSV(_staging.string(), force), KS_OK) << name;
            // The name that generation itself writes is exempt, since in that round the test has
            // put the value there.
            EXPECT_FALSE(detail::readValue(root.path().string(), kWrittenValue, 4096).has_value() &&
                         std::string(name) != kWrittenValue)
                << name;
        }
    }
    // The root of the last round was local to the loop, so the variable is set back to the
    // fixture's own.
    setenv("PALLASTRO_SSV_ROOT", _root.c_str(), 1);
}

TEST_F(SsvTest, SecondGenerationWritesNothing)
{
    const std::string image = generated();
    EXPECT_EQ(TQSSVCrypto::generateSSV(_staging.string(), true), KS_OK);
    EXPECT_EQ(storedImage(), image);
    // A file in the root also counts as present, unless forced.
    vaultmere_test::TempDir other;
    setenv("PALLASTRO_SSV_ROOT", other.path().c_str(), 1);
    // One byte is enough: for an unforced generation the file only has to exist, not to be a valid
    // image.
    other.write(detail::kImageFileName, "x");
    EXPECT_EQ(TQSSVCrypto::generateSSV(_staging.string(), false), KS_OK);
    EXPECT_FALSE(std::filesystem::exists(other.path() / detail::kValuesFileName));
    EXPECT_EQ(TQSSVCrypto::generateSSV(_staging.string(), true), KS_OK);
    EXPECT_TRUE(std::filesystem::exists(other.path() / detail::kValuesFileName));
}

TEST_F(SsvTest, RecoveryDoesNotDependOnRecordOrder)
{
    std::string image = generated();
    TQSSVCrypto first;
    const auto parts = partsOf(first);
    ASSERT_EQ(parts.size(), 5u);
    for (const auto& p : parts) EXPECT_EQ(p.size(), 32u);
    EXPECT_EQ(partsOf(first), parts);  // same again, loaded once

    // Reverse the records.
    std::string reversed = image.substr(0, kAreaStart);
    // The index is unsigned, so it is compared before it is lowered; the body sees 24 down to 0.
    for (size_t r = 25; r-- > 0;) reversed += image.substr(kAreaStart + r * kRecord, kRecord);
    storeImage(reversed);
    TQSSVCrypto second;
    EXPECT_EQ(partsOf(second), parts);

    // Exchange the share numbers of two members of one group.
    std::string swapped = image;
    // Numbers 10 and 13 both belong to group 2. Each record keeps its own x-coordinate, so the
    // place within the group does not matter, as long as the group stays the same.
    std::swap(swapped[kAreaStart + recordOf(image, 10) * kRecord], swapped[kAreaStart + recordOf(image, 13) * kRecord]);
    storeImage(swapped);
    TQSSVCrypto third;
    EXPECT_EQ(partsOf(third), parts);
}

TEST_F(SsvTest, ImageFileInTheRootWinsAndOddSizesAreIgnored)
{
    const std::string image = generated();
    TQSSVCrypto reference;
    const auto parts = partsOf(reference);

    // Makes a second, different image in a root of its own, and points the variable back at the
    // fixture's root before returning. The value is read while that folder still exists.
    const std::string otherImage = [&] {
        vaultmere_test::TempDir elsewhere;
        setenv("PALLASTRO_SSV_ROOT", elsewhere.path().c_str(), 1);
        EXPECT_EQ(TQSSVCrypto::generateSSV(elsewhere.path().string(), false), KS_OK);
        auto v = detail::readValue(elsewhere.path().string(), kWrittenValue, 4096).value_or("");
        setenv("PALLASTRO_SSV_ROOT", _root.c_str(), 1);
        return v;
    }();
    ASSERT_EQ(otherImage.size(), 2883u);

    for (size_t size : {2882u, 2884u}) {
        // Writes a file one byte too short, then one byte too long. Its content comes from the
        // other image, so getting the original parts back shows that the file was passed over in
        // favour of the stored value.
        std::ofstream(_root / detail::kImageFileName, std::ios::binary) << otherImage.substr(0, std::min<size_t>(size, 2883))
                                                                       << std::string(size > 2883 ? 1 : 0, 'x');
        TQSSVCrypto ssv;
        EXPECT_EQ(partsOf(ssv), parts) << size;
    }
    std::ofstream(_root / detail::kImageFileName, std::ios::binary) << otherImage;
    TQSSVCrypto fromFile;
    const auto fileParts = partsOf(fromFile);
    EXPECT_NE(fileParts, parts);
    EXPECT_EQ(fromFile.getComponentId(), otherImage.substr(0, 32));
}

TEST_F(SsvTest, ValueStoresAreSearchedInOrder)
{
    const std::string image = generated();
    std::string shortValue(100, '\0');
    // The remaining bytes are null, so the id ends after five characters.
    std::copy(image.begin(), image.begin() + 5, shortValue.begin());  // an id of five characters
    // The complete image stays stored under its usual name; reading the short id shows that this
    // name is searched first.
    storeImage(shortValue, "SOFTWARE\\Classes\\Tessaro\\Tessaro_Data");
    TQSSVCrypto ssv;
    EXPECT_EQ(ssv.getComponentId(), image.substr(0, 5));
    EXPECT_EQ(partsOf(ssv, KS_INVALID_SSV_DATA).size(), 0u);  // the short value loads, then fails to combine

    storeImage(std::string(2884, 'x'), "SOFTWARE\\Tessaro\\Tessaro_Data");  // too long: skipped
    TQSSVCrypto again;
    EXPECT_EQ(again.getComponentId(), image.substr(0, 5));
}

TEST_F(SsvTest, EveryTamperCaseFailsWithItsLogText)
{
    const std::string image = generated();
    // Offsets within a record: 0 is the share number, 1 the x-coordinate, 2 to 33 the y-values, 34
    // to 49 the authenticator and 50 to 113 the cipher text.
    auto at = [](const std::string& img, uint8_t number, size_t offset) {
        return kAreaStart + SsvTest::recordOf(img, number) * kRecord + offset;
    };
    struct Row {
        const char* name;
        std::function<void(std::string&)> tamper;
        // Groups are opened in order, and the parts of those before the damaged one remain in the
        // output. Share 17 lies in group 3, so three parts are there; 21 lies in group 4 and
        // leaves four.
        size_t partsBefore;
    };
    const std::vector<Row> rows = {
        {"one copy of a sealed box", [&](std::string& i) { i[at(i, 7, 60)] ^= 1; }, 1},
        {"every copy of a cipher text", [&](std::string& i) { for (int m = 0; m < 5; ++m) i[at(i, 5 + m, 60)] ^= 1; }, 1},
        {"every copy of an authenticator", [&](std::string& i) { for (int m = 0; m < 5; ++m) i[at(i, m, 34)] ^= 1; }, 0},
        {"a y-value", [&](std::string& i) { i[at(i, 17, 10)] ^= 0x40; }, 3},
        {"an x-coordinate", [&](std::string& i) { i[at(i, 21, 1)] = 9; }, 4},
        {"a share number out of range", [&](std::string& i) { i[at(i, 3, 0)] = 25; }, 0},
        {"a share number given twice", [&](std::string& i) { i[at(i, 3, 0)] = 4; }, 0},
    };
    for (const auto& row : rows) {
        std::string damaged = image;
        row.tamper(damaged);
        storeImage(damaged);
        // Cleared for each row, so the comparison below also proves that exactly one message was
        // logged.
        _log.clear();
        TQSSVCrypto ssv;
        std::vector<std::string> parts;
        EXPECT_EQ(ssv.recoverSSV(parts), KS_INVALID_SSV_DATA) << row.name;
        EXPECT_EQ(parts.size(), row.partsBefore) << row.name;
        EXPECT_EQ(_log.messages(), std::vector<std::string>({"Failed to combine the SSV shares. ret=-1"})) << row.name;
    }
}

TEST_F(SsvTest, MachineBoundEncryptionRoundTrips)
{
    generated();
    TQSSVCrypto ssv;
    // Empty, shorter than a block, exactly one block, and several blocks with a remainder.
    for (const std::string& plain : {std::string(), std::string("x"), std::string("sixteen bytes!!!"), std::string(100, 'q')}) {
        std::string text, binary;
        ASSERT_EQ(ssv.TQEncrypt(SecureBlock(plain), text), 0u);
        ASSERT_EQ(ssv.TQEncrypt_Bin(SecureBlock(plain), binary), 0u);
        // 16 bytes in front, then the text padded up to the next full block, with a whole block
        // added when it already fits: 0 bytes give 32, 16 give 48 and 100 give 128.
        EXPECT_EQ(binary.size(), 16 + 16 * (plain.size() / 16 + 1));
        // Only the lengths are compared, as the two forms come from separate encryptions.
        EXPECT_EQ(base64_decode(text).size(), binary.size());
        SecureBlock a, b;
        ASSERT_EQ(ssv.TQDecrypt(text, a), 0u);
        ASSERT_EQ(ssv.TQDecrypt_Bin(binary, b), 0u);
        EXPECT_EQ(a.toString(), plain);
        EXPECT_EQ(b.toString(), plain);
    }
    SecureBlock plain(std::string("keep"));
    _log.clear();
    // 15 bytes cannot even hold the leading 16. The call is refused and the output keeps its
    // earlier content.
    EXPECT_EQ(ssv.TQDecrypt_Bin(std::string(15, 'x'), plain), VML_INVALID_ARGUMENTS);
    EXPECT_EQ(plain.toString(), "keep");
    EXPECT_EQ(_log.messages(), std::vector<std::string>({"Invalid cipher text received"}));
}

TEST_F(SsvTest, WithoutAnImageEverythingFailsWithTwoLogRecords)
{
    TQSSVCrypto ssv;
    std::string out = "untouched";
    EXPECT_EQ(ssv.TQEncrypt(SecureBlock(std::string("data")), out), VML_SSV_UNAVAILABLE);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(_log.messages(),
              std::vector<std::string>({"ssv does not exist or is corrupted!", "Failed to reconstruct the SSV info"}));
    _log.clear();
    SecureBlock plain;
    // The input is too short as well, but the missing image is reported first: the SSV is loaded
    // before the argument is looked at.
    EXPECT_EQ(ssv.TQDecrypt_Bin(std::string(15, 'x'), plain), VML_SSV_UNAVAILABLE);
    EXPECT_EQ(_log.messages(),
              std::vector<std::string>({"ssv does not exist or is corrupted!", "Failed to reconstruct the SSV info"}));
    std::vector<std::string> parts;
    EXPECT_EQ(ssv.recoverSSV(parts), KS_SSV_NOT_INITIALIZED);
    _log.clear();
    // This call has no result code, so an empty id stands for the failure, and the second message
    // differs from the one above.
    EXPECT_EQ(ssv.getComponentId(), "");
    EXPECT_EQ(_log.messages(), std::vector<std::string>({"ssv does not exist or is corrupted!", "The SSV is corrupted"}));
}

TEST_F(SsvTest, IndependentReaderDecryptsTheBinaryForm)
{
    const std::string python = vaultmere_test::pythonWith("nacl.bindings, cryptography");
    if (python.empty()) GTEST_SKIP() << "no python3 with PyNaCl and cryptography (Debian python3-nacl)";
    const std::string image = generated();
    // The script reads the image from a plain file of its own and does not need to know the format
    // of the value store.
    const std::string imageFile = _dir.write("image", image);
    TQSSVCrypto ssv;
    const std::string plain = "machine-bound secret text";
    std::string binary;
    ASSERT_EQ(ssv.TQEncrypt_Bin(SecureBlock(plain), binary), 0u);
    const std::string command = python + " " + VAULTMERE_TEST_DIR + "/ssv_oracle.py decrypt " + imageFile + " " +
                                VAULTMERE_SSV_KEY_TEXT + " " + vaultmere_test::hex(binary);
    EXPECT_EQ(vaultmere_test::trim(vaultmere_test::run(command)), vaultmere_test::hex(plain));

    std::string parts;
    // One line of hexadecimal for each part, in group order, as the script prints them.
    for (const auto& p : partsOf(ssv)) parts += vaultmere_test::hex(p) + "\n";
    EXPECT_EQ(vaultmere_test::run(python + " " + VAULTMERE_TEST_DIR + "/ssv_oracle.py parts " + imageFile), parts);
}

// A staging file whose writes fail while its reads give 2,883 bytes (all
// zero): nothing may be stored.
TEST_F(SsvTest, FailedStagingWriteStoresNothing)
{
    // Writing to /dev/full fails for lack of space while reading from it gives zeros, so a check
    // of the length read back would pass; only the error of the write itself reveals the failure.
    std::filesystem::create_symlink("/dev/full", _staging / detail::kImageFileName);
    EXPECT_EQ(TQSSVCrypto::generateSSV(_staging.string(), false), KS_SSV_NOT_INITIALIZED);
    EXPECT_EQ(storedImage(), "");
    EXPECT_FALSE(std::filesystem::exists(_root / detail::kValuesFileName));
}

// Runs a check as an ordinary user: a child process that drops to "nobody"
// when the tests run as root, and stays as it is otherwise. The check's
// report comes back as text ("" when the child could not run it).
std::string asOrdinaryUser(const std::function<std::string()>& check)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "";
    // The child gets a copy of the environment and of all objects, so the check sees the same
    // store paths. What it changes in memory is lost; only the text in the pipe comes back.
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        // The groups go before the user id, because a process that has given up root may no longer
        // change them.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        const std::string report = check();
        const bool sent = write(pipeFds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        // _exit skips destructors and exit handlers, so the child does not clean up scratch
        // folders that the parent still uses.
        _exit(sent ? 0 : 3);
    }
    // The parent must close its own writing end, or the read loop would never see the end of the
    // pipe.
    close(pipeFds[1]);
    std::string report;
    char buffer[4096];
    // The pipe is emptied before the wait; a child with a report larger than the pipe holds would
    // otherwise block in write while the parent waits for it.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A failed drop of rights, an incomplete write or a crash all give the empty report, which
    // matches none of the expected texts.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? report : "";
}

// Each line ends with a newline and an empty list gives an empty text, so a load without log
// records reports the id line alone.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// A machine store that someone else provisioned (root, a set-up tool): the
// user may read it but not write it. Whatever the user data folder holds, a
// readable machine image wins; an unreadable one is reported, not silently
// replaced; an empty machine store the user cannot write leaves new images in
// the user data folder.
TEST_F(SsvTest, OrdinaryUserUsesTheMachineStoreItCanRead)
{
    const std::string machineImage = generated();
    ASSERT_EQ(machineImage.size(), 2883u);
    // A stored value would stop the next generation, so it is removed to get a second, different
    // image.
    std::filesystem::remove(_root / detail::kValuesFileName);
    const std::string userImage = generated();
    ASSERT_NE(userImage.substr(0, 32), machineImage.substr(0, 32));
    std::filesystem::remove(_root / detail::kValuesFileName);

    // Everything below the scratch folder is reachable by the ordinary user;
    // the user data folder is the user's own.
    chmod(_dir.path().c_str(), 0755);
    // Generation works through this folder, so the child has to be able to write here.
    chmod(_staging.c_str(), 0777);
    const auto machineValues = _root / detail::kValuesFileName;
    const auto userValues = _user / detail::kValuesFileName;
    ASSERT_EQ(detail::writeValue(_user.string(), kWrittenValue, userImage), 0);
    if (geteuid() == 0) {
        // Files made by root would be closed to the child, so both the folder and its values file
        // are handed over to it.
        ASSERT_EQ(chown(_user.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(userValues.c_str(), 65534, 65534), 0);
    }
    auto loadAsUser = [&] {
        return asOrdinaryUser([&] {
            // Drops the records inherited from the parent at the fork, so the report holds only
            // those of this load.
            _log.clear();
            TQSSVCrypto ssv;
            const std::string id = ssv.getComponentId();
            return "id " + id + "\n" + joined(_log.messages());
        });
    };
    struct Row {
        const char* name;
        int valuesMode;  // of the machine store's file; -1: no file
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"readable machine image", 0644, "id " + machineImage.substr(0, 32) + "\n"},
        {"machine image closed to the user", 0000,
         "id " + userImage.substr(0, 32) + "\nssv store cannot be read: " + machineValues.string() +
             ": Permission denied\n"},
        {"no machine image", -1, "id " + userImage.substr(0, 32) + "\n"},
    };
    // No one but root can write here now, not even the owner, so the case also holds when the
    // tests run as an ordinary user.
    chmod(_root.c_str(), 0555);
    for (const Row& row : rows) {
        std::filesystem::remove(machineValues);
        if (row.valuesMode >= 0) {
            // Opened only for the test's own write and closed again before the child looks at the
            // store.
            chmod(_root.c_str(), 0755);
            ASSERT_EQ(detail::writeValue(_root.string(), kWrittenValue, machineImage), 0);
            chmod(machineValues.c_str(), static_cast<mode_t>(row.valuesMode));
            chmod(_root.c_str(), 0555);
        }
        EXPECT_EQ(loadAsUser(), row.expected) << row.name;
    }

    // No image anywhere, and a machine store the user cannot write: the new
    // image goes to the user data folder, and is found there.
    std::filesystem::remove(userValues);
    const std::string report = asOrdinaryUser([&] {
        // Runs in the child, so the failure to write the machine store is a real one and not
        // simulated.
        const ETQKeystoreCode code = TQSSVCrypto::generateSSV(_staging.string(), false);
        const std::string stored = detail::readValue(_user.string(), kWrittenValue, 4096).value_or("");
        TQSSVCrypto ssv;
        // Success is code 0. The id read back is compared with the stored image, to show that a
        // later load finds the image that was just written.
        return std::to_string(code) + " " + std::to_string(stored.size()) + " " +
               (ssv.getComponentId() == stored.substr(0, 32) ? "found" : "lost");
    });
    EXPECT_EQ(report, "0 2883 found");
    EXPECT_FALSE(std::filesystem::exists(machineValues));
    struct stat own {};
    ASSERT_EQ(stat(userValues.c_str(), &own), 0);
    EXPECT_EQ(own.st_mode & 0777, 0600u) << "an image in the user data folder stays the user's own";
    // Writable again, so the scratch folder can be cleaned up without root's rights.
    chmod(_root.c_str(), 0755);
}

// A new image in the machine store serves every user of the machine, as the
// machine-wide registry does: the file is readable by all, and its folder
// readable by all and writable only by its owner (root, when a set-up tool
// runs as root), so no one else can put an image of their own in its place.
TEST_F(SsvTest, MachineStoreImageServesEveryUser)
{
    // The child has to pass through the scratch folder to reach the store, and the mode it was
    // created with may not allow that.
    chmod(_dir.path().c_str(), 0755);
    chmod(_staging.c_str(), 0777);
    const std::filesystem::path parent = _dir.path() / "var-lib";
    const std::filesystem::path machine = parent / "pallastro";
    struct Row {
        const char* name;
        int folderMode;  // -1: no folder yet
    };
    // Whether the folder is missing, too open or too closed at the start, it must end up with the
    // same mode.
    for (const Row& row : {Row{"folder made by the writer", -1}, Row{"folder open to all", 0777},
                           Row{"folder closed to others", 0700}}) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(parent);
        std::filesystem::create_directories(parent);
        chmod(parent.c_str(), 0755);
        if (row.folderMode >= 0) {
            std::filesystem::create_directory(machine);
            // Set separately because the umask may remove bits from the mode of a newly created
            // folder.
            chmod(machine.c_str(), static_cast<mode_t>(row.folderMode));
        }
        setenv("PALLASTRO_SSV_ROOT", machine.c_str(), 1);
        ASSERT_EQ(TQSSVCrypto::generateSSV(_staging.string(), false), KS_OK);
        const auto values = machine / detail::kValuesFileName;
        struct stat folder {}, file {};
        ASSERT_EQ(stat(machine.c_str(), &folder), 0);
        ASSERT_EQ(stat(values.c_str(), &file), 0);
        // The mask includes the set-id and sticky bits, so none of them may be left over either.
        EXPECT_EQ(folder.st_mode & 07777, 0755u);
        EXPECT_EQ(folder.st_uid, geteuid());
        EXPECT_EQ(file.st_mode & 07777, 0644u);
        // The staging copy holds the same shares and lies in a folder open to all, so it must not
        // stay behind.
        EXPECT_FALSE(std::filesystem::exists(_staging / detail::kImageFileName));
        const std::string image = detail::readValue(machine.string(), kWrittenValue, 4096).value_or("");
        ASSERT_EQ(image.size(), 2883u);

        // Nothing was written to the user data folder in this test, so a working round trip shows
        // that the child read the machine store.
        const std::string report = asOrdinaryUser([] {
            TQSSVCrypto ssv;
            std::string text;
            SecureBlock back;
            const bool ok = ssv.TQEncrypt(SecureBlock(std::string("secret")), text) == 0 && !text.empty() &&
                            ssv.TQDecrypt(text, back) == 0 && back.toString() == "secret";
            return (ok ? "works " : "fails ") + ssv.getComponentId();
        });
        EXPECT_EQ(report, "works " + image.substr(0, 32));
    }
    // Back to the fixture's root after the last row.
    setenv("PALLASTRO_SSV_ROOT", _root.c_str(), 1);
}

}  // namespace
