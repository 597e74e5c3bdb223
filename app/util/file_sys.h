#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Every folder and file of the user data folder and of the assets folder.
// The user data folder is PALLASTRO_DATA_DIR when set, else
// $XDG_DATA_HOME (or ~/.local/share) + "/Tessaro/Pallastro"; the assets
// folder is PALLASTRO_ASSETS_DIR when set, else "assets/" beside the executable.
class FileSys {
public:
    FileSys() = default;

    QCoro::Task<> init();
    QCoro::Task<QString> getAppSupportDir() const;

    // The user data folder, ending with "/".
    QString getUserDataDir() const { return _userDataDir; }
    // The user's downloads folder ending with "/", empty when the platform has none.
    QString getDownloadDir() const { return _downloadDir; }

    QString getConfigDir() const;
    QString getConfigFile() const;
    QString getCliLogDir() const;
    QString getTempDir() const;
    QString getDeviceIconDir() const;
    QString getIpcFile() const;
    QString getTrustFile() const;
    // The certificates pinned for the trusted servers, beside the trust list.
    QString getTrustPinFile() const;
    QString getAvatarFile(const QString& userId) const;
    QString getSessionDbFile() const;
    QString getHisDbFile() const;

    // The assets folder, ending with "/".
    QString getAssetsDir() const;
    QString getFixConfDir() const;
    QString getFixConfigFile() const;
    QString getDllDir() const;
    QString getBinDir() const;

    // A name that may become part of a file name, with path characters and
    // ".." replaced by "_", so it can never leave its folder.
    static QString safeFileName(const QString& name);
    // Creates a folder and its missing parents, each new one private to the user.
    static bool makeDirs(const QString& path, QString* error = nullptr);

    QString workDir;

private:
    QString _publicDataDir;
    QString _userDataDir;
    QString _downloadDir;
};

// Opens a folder in the file browser or a text file in the text editor; a
// failure is silent.
class FileStore {
public:
    static void openfolder(const QString& path);
    static void openTextFile(const QString& path);
};
