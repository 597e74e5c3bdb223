/*
 * Checks where the application keeps its files by pointing environment variables at temporary
 * folders and comparing the paths that FileSys returns. EnvGuard changes the variables for one
 * test and puts them back when it goes out of scope. Tests that need the folders run init() first,
 * which creates them; the asset paths and the default folder are asked for without it. The
 * environment belongs to the whole process, so a test that changed it without the guard would
 * affect those after it.
 */
#include "util/file_sys.h"

#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using testing_support::runSync;

namespace {

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    // Records the old value before changing it. A null QByteArray removes the variable, while an
    // empty one that is not null sets it to nothing. Only the pointer to the name is stored, so
    // pass a literal.
    void set(const char* name, const QByteArray& value)
    {
        _saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ~EnvGuard()
    {
        // Goes backwards because a variable may have been set more than once, as XDG_DATA_HOME is
        // below: the value saved first is the original one and must be written last.
        for (auto it = _saved.rbegin(); it != _saved.rend(); ++it) {
            // qgetenv gives an empty result for both an unset and an empty variable, so the flag
            // decides which of the two is restored.
            if (std::get<2>(*it)) {
                qputenv(std::get<0>(*it), std::get<1>(*it));
            } else {
                qunsetenv(std::get<0>(*it));
            }
        }
    }

private:
    std::vector<std::tuple<const char*, QByteArray, bool>> _saved;
};

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(FileSysTest, LaysOutThePrivateUserDataFolder)
{
    QTemporaryDir root;
    EnvGuard env;
    // Neither of the two folder levels exists yet, so init() has to create the parent as well.
    const QString data = root.path() + QStringLiteral("/nested/data");
    env.set("PALLASTRO_DATA_DIR", data.toUtf8());
    FileSys fs;
    runSync(fs.init());
    const QString user = data + QLatin1Char('/');
    EXPECT_EQ(fs.getUserDataDir(), user);
    // The empty name stands for the data folder itself, which must be as private as those inside
    // it.
    for (const char* folder : {"", "conf", "cli_log", "temp"}) {
        const QString path = user + QLatin1String(folder);
        EXPECT_TRUE(QFileInfo(path).isDir()) << folder;
        EXPECT_EQ(modeOf(path), 0700u) << folder;
    }
    EXPECT_FALSE(QFileInfo::exists(fs.getConfigFile())) << "the user file waits for the first write";
    EXPECT_FALSE(QFileInfo::exists(fs.getDeviceIconDir()));
    EXPECT_EQ(fs.workDir, QDir::currentPath());

    struct Row {
        const char* name;
        QString path;
        QString expected;
    };
    // Folder paths end in a slash and file paths do not. In the avatar id "../x/y" the two dots
    // become one underscore and each slash another, giving "__x_y", so the file stays in the data
    // folder.
    const Row rows[] = {
        {"config", fs.getConfigFile(), user + QStringLiteral("conf/pallastro.ini")},
        {"cli log", fs.getCliLogDir(), user + QStringLiteral("cli_log/")},
        {"temp", fs.getTempDir(), user + QStringLiteral("temp/")},
        {"icons", fs.getDeviceIconDir(), user + QStringLiteral("device_icons/")},
        {"ipc", fs.getIpcFile(), user + QStringLiteral("ipc.ini")},
        {"trust", fs.getTrustFile(), user + QStringLiteral("trust.json")},
        {"avatar", fs.getAvatarFile(QStringLiteral("u1")), user + QStringLiteral("avatar-u1.png")},
        {"avatar without id", fs.getAvatarFile(QString()), user + QStringLiteral("avatar-.png")},
        {"avatar id with path characters", fs.getAvatarFile(QStringLiteral("../x/y")),
         user + QStringLiteral("avatar-__x_y.png")},
        {"session db", fs.getSessionDbFile(), user + QStringLiteral("session.db")},
        {"history db", fs.getHisDbFile(), user + QStringLiteral("cmdhis.db")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.path, row.expected) << row.name;
    }

    // A second start finds everything in place.
    FileSys again;
    runSync(again.init());
    EXPECT_EQ(again.getUserDataDir(), user);
}

TEST(FileSysTest, DefaultFolderFollowsXdgThenHome)
{
    QTemporaryDir root;
    EnvGuard env;
    env.set("PALLASTRO_DATA_DIR", QByteArray());
    env.set("XDG_DATA_HOME", (root.path() + QStringLiteral("/xdg")).toUtf8());
    FileSys fs;
    EXPECT_EQ(runSync(fs.getAppSupportDir()), root.path() + QStringLiteral("/xdg/Tessaro/Pallastro"));

    // A relative XDG_DATA_HOME is ignored, and the folder under HOME is used instead.
    env.set("XDG_DATA_HOME", QByteArray("relative/path"));
    env.set("HOME", root.path().toUtf8());
    EXPECT_EQ(runSync(fs.getAppSupportDir()), root.path() + QStringLiteral("/.local/share/Tessaro/Pallastro"));

    // Both variables are removed here, since QByteArray() is null. With nothing to build a path
    // from, the call must fail and not invent a folder.
    env.set("XDG_DATA_HOME", QByteArray());
    env.set("HOME", QByteArray());
    try {
        runSync(fs.getAppSupportDir());
        ADD_FAILURE() << "no folder must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to get application support directory");
    }
}

TEST(FileSysTest, FolderThatCannotBeCreatedFailsInit)
{
    QTemporaryDir root;
    // A regular file stands where a parent folder is needed. Unlike missing permissions, this
    // stops even a test run as root.
    const QString blocker = root.path() + QStringLiteral("/file");
    ASSERT_TRUE(testing_support::writeFile(blocker, "x"));
    EnvGuard env;
    env.set("PALLASTRO_DATA_DIR", (blocker + QStringLiteral("/data")).toUtf8());
    FileSys fs;
    EXPECT_THROW(runSync(fs.init()), std::runtime_error);
}

TEST(FileSysTest, AssetsBesideTheExecutableOrOverridden)
{
    EnvGuard env;
    env.set("PALLASTRO_ASSETS_DIR", QByteArray());
    FileSys fs;
    const QString assets = QCoreApplication::applicationDirPath() + QStringLiteral("/assets/");
    EXPECT_EQ(fs.getAssetsDir(), assets);
    EXPECT_EQ(fs.getFixConfigFile(), assets + QStringLiteral("conf/fix_pallastro.ini"));
    EXPECT_EQ(fs.getDllDir(), assets + QStringLiteral("dll/linux/"));
    EXPECT_EQ(fs.getBinDir(), assets + QStringLiteral("bin/linux/"));
    EXPECT_TRUE(QFileInfo::exists(fs.getFixConfigFile())) << "the build copies the assets";
    EXPECT_TRUE(QFileInfo::exists(fs.getFixConfDir() + QStringLiteral("fix_releaseinfo.json")));

    // The same object gives the new path, so the variable is read at the time of the call. The
    // folder need not exist, and the missing slash is added.
    env.set("PALLASTRO_ASSETS_DIR", QByteArray("/opt/pallastro/assets"));
    EXPECT_EQ(fs.getFixConfDir(), QStringLiteral("/opt/pallastro/assets/conf/"));
}

TEST(FileSysTest, SafeFileNames)
{
    struct Row {
        const char* in;
        const char* out;
    };
    // Separators and other special characters become one underscore each, and so does a pair of
    // dots: "../../etc" has two pairs and two slashes, hence four underscores. A single dot, as in
    // "v1.2", stays.
    const Row rows[] = {
        {"router-1", "router-1"},   {"a/b", "a_b"},         {"a\\b", "a_b"},     {"..", "_"},
        {"../../etc", "____etc"},   {"x:y*?", "x_y__"},     {"tab\there", "tab_here"}, {"v1.2", "v1.2"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FileSys::safeFileName(QString::fromUtf8(row.in)), QString::fromUtf8(row.out)) << row.in;
    }
}
