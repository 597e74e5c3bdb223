/*
 * Works out where the program keeps its data and finds its assets, creates the private data
 * folders and hands text files and folders to the desktop. init must finish first: it resolves the
 * data folder once and stores it with a trailing slash, and the getters for user data only append
 * names to that stored string. The asset getters hold no state and read the environment on each
 * call, so they do not depend on init. A folder that cannot be resolved or created ends init with
 * an exception.
 */
#include "util/file_sys.h"

#include "app.h"
#include "util/loger.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

namespace {

// Paths here are joined by plain concatenation, so a folder must end with exactly one added slash.
// An empty path would become "/", the root, so callers check for that first where it can happen.
QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return path;
}

// Drops the line when no log exists yet, so path setup does not depend on logging being ready.
void logInfo(const QString& text)
{
    if (app.log) {
        app.log->info(Logs::main, text);
    }
}

} // namespace

bool FileSys::makeDirs(const QString& path, QString* error)
{
    // A relative path is taken from the current directory, and "." and ".." are resolved in the
    // text before anything is created. "/a/b/../c" becomes "/a/c", so "b" is never made.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    // Walks down from the root: for "/a/b" it tries "/a", then "/a/b", since mkdir makes one level
    // at a time.
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        // Mode 0700 applies only to folders made here; one that already exists keeps its
        // permissions.
        if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) {
            // EEXIST is also reported for a plain file, so the type is checked. stat follows
            // symbolic links, so a link to a folder is accepted.
            struct stat st {};
            if (::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                continue;
            }
            if (error) {
                *error = QStringLiteral("cannot create folder %1: %2 is not a folder").arg(clean, current);
            }
            return false;
        }
        if (error) {
            *error = QStringLiteral("cannot create folder %1: %2").arg(clean, QString::fromLocal8Bit(std::strerror(errno)));
        }
        return false;
    }
    return true;
}

QCoro::Task<> FileSys::init()
{
    logInfo(QStringLiteral("init file sys"));
    workDir = QDir::currentPath();
    logInfo(QStringLiteral("working dir is ") + workDir);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // An empty location stays empty; withSlash would turn it into "/".
    if (!downloads.isEmpty()) {
        _downloadDir = withSlash(downloads);
    }
    // Must come before the folder list below, whose getters build on _userDataDir.
    _publicDataDir = withSlash(co_await getAppSupportDir());
    _userDataDir = _publicDataDir;
    logInfo(QStringLiteral("user data dir is ") + _userDataDir);
    const QStringList folders{_userDataDir, getConfigDir(), getCliLogDir(), getTempDir()};
    for (const QString& dir : folders) {
        QString error;
        if (!makeDirs(dir, &error)) {
            throw std::runtime_error(error.toStdString());
        }
    }
}

QCoro::Task<QString> FileSys::getAppSupportDir() const
{
    const QString overridden = qEnvironmentVariable("PALLASTRO_DATA_DIR");
    if (!overridden.isEmpty()) {
        co_return QDir::cleanPath(QDir(overridden).absolutePath());
    }
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored as if unset; HOME is needed only in that case.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty()) {
            throw std::runtime_error("Unable to get application support directory");
        }
        base = home + QStringLiteral("/.local/share");
    }
    co_return QDir::cleanPath(base + QStringLiteral("/Tessaro/Pallastro"));
}

QString FileSys::getConfigDir() const { return _userDataDir + QStringLiteral("conf/"); }
QString FileSys::getConfigFile() const { return getConfigDir() + QStringLiteral("pallastro.ini"); }
QString FileSys::getCliLogDir() const { return _userDataDir + QStringLiteral("cli_log/"); }
QString FileSys::getTempDir() const { return _userDataDir + QStringLiteral("temp/"); }
// Not among the folders init creates, unlike conf, cli_log and temp.
QString FileSys::getDeviceIconDir() const { return _userDataDir + QStringLiteral("device_icons/"); }
QString FileSys::getIpcFile() const { return _userDataDir + QStringLiteral("ipc.ini"); }
QString FileSys::getTrustFile() const { return _userDataDir + QStringLiteral("trust.json"); }
QString FileSys::getTrustPinFile() const { return _userDataDir + QStringLiteral("trust_pins.json"); }
QString FileSys::getAvatarFile(const QString& userId) const
{
    return _userDataDir + QStringLiteral("avatar-") + safeFileName(userId) + QStringLiteral(".png");
}
QString FileSys::getSessionDbFile() const { return _userDataDir + QStringLiteral("session.db"); }
QString FileSys::getHisDbFile() const { return _userDataDir + QStringLiteral("cmdhis.db"); }

QString FileSys::getAssetsDir() const
{
    const QString overridden = qEnvironmentVariable("PALLASTRO_ASSETS_DIR");
    if (!overridden.isEmpty()) {
        return withSlash(QDir::cleanPath(QDir(overridden).absolutePath()));
    }
    return withSlash(QCoreApplication::applicationDirPath() + QStringLiteral("/assets"));
}

QString FileSys::getFixConfDir() const { return getAssetsDir() + QStringLiteral("conf/"); }
QString FileSys::getFixConfigFile() const { return getFixConfDir() + QStringLiteral("fix_pallastro.ini"); }
QString FileSys::getDllDir() const { return getAssetsDir() + QStringLiteral("dll/linux/"); }
QString FileSys::getBinDir() const { return getAssetsDir() + QStringLiteral("bin/linux/"); }

QString FileSys::safeFileName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const bool bad = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
                         || c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"')
                         || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('|')
                         || c.unicode() < 0x20 || c.unicode() == 0x7f;
        out += bad ? QLatin1Char('_') : c;
    }
    // Runs after the character pass: "../a:b" is first ".._a_b", then "__a_b". Single dots stay,
    // so "a.b" is unchanged.
    out.replace(QStringLiteral(".."), QStringLiteral("_"));
    return out;
}

void FileStore::openfolder(const QString& path)
{
    // fromLocalFile keeps characters such as "#" and "?" as part of the path instead of reading
    // them as URL syntax.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void FileStore::openTextFile(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
