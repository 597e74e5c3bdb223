#pragma once

#include "app.h"
#include "support/test_support.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

// The application's registry over a private data folder (its temp/ holds
// the tool's inputs), a configuration file the tests write, the log echoed
// into a list, and per test an assets folder holding the chosen line diff
// library and, when wanted, a diff.exe.
class CompareEnv : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("PALLASTRO_DATA_DIR", dataDir().toUtf8());
        app.create();
        testing_support::runSync(app.fileSys->init());
        writeConfig({});
        app.log->init(dataDir());
        app.log->setConsole([](const QByteArray& line) { console().append(line); });
    }

    void SetUp() override
    {
        console().clear();
        newAssets();
        writeConfig({});
    }

    // A library once loaded stays loaded under its path, so a test that
    // swaps libraries takes a new assets folder first.
    void newAssets()
    {
        assets = std::make_unique<QTemporaryDir>();
        qputenv("PALLASTRO_ASSETS_DIR", assets->path().toUtf8());
        QDir(assets->path()).mkpath(QStringLiteral("dll/linux"));
        QDir(assets->path()).mkpath(QStringLiteral("bin/linux"));
        useLibrary(QStringLiteral(REAL_LINEQUILL));
    }

    void TearDown() override { qunsetenv("PALLASTRO_ASSETS_DIR"); }

    // [compare] lines of the user's configuration.
    static void writeConfig(const QByteArray& compareSection)
    {
        const QString conf = dataDir() + QStringLiteral("/test.ini");
        const QString fix = dataDir() + QStringLiteral("/fix.ini");
        testing_support::writeFile(fix, "[compare]\n");
        testing_support::writeFile(conf, "[compare]\n" + compareSection);
        app.config->init(fix, conf);
    }

    // The library the next comparisons open (empty: none at all).
    void useLibrary(const QString& library)
    {
        const QString target = assets->path() + QStringLiteral("/dll/linux/liblinequill.so");
        QFile::remove(target);
        if (!library.isEmpty()) {
            ASSERT_TRUE(QFile::link(library, target));
        }
    }

    QString diffExe() const { return assets->path() + QStringLiteral("/bin/linux/diff.exe"); }
    void useGnuDiff() { ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/diff"), diffExe())); }
    // A diff.exe that runs this shell script.
    void useScript(const QByteArray& body, bool executable = true)
    {
        ASSERT_TRUE(testing_support::writeFile(diffExe(), "#!/bin/sh\n" + body));
        QFile::setPermissions(diffExe(), executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    : QFile::ReadOwner | QFile::WriteOwner);
    }
    void removeDiffExe() { QFile::remove(diffExe()); }

    static QStringList tempFiles()
    {
        return QDir(app.fileSys->getTempDir()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    static QList<QByteArray>& console()
    {
        static QList<QByteArray> lines;
        return lines;
    }
    static int logged(const QByteArray& level, const QByteArray& text)
    {
        int count = 0;
        for (const QByteArray& line : console()) {
            if (line.contains("[" + level + "]") && line.contains(text)) {
                ++count;
            }
        }
        return count;
    }

    // An export of the fake library, which the application opened by the same path.
    template<typename Fn>
    static Fn fake(const char* name)
    {
        void* handle = ::dlopen(FAKE_LINEQUILL, RTLD_NOW);
        return handle ? reinterpret_cast<Fn>(::dlsym(handle, name)) : nullptr;
    }

    static QString dataDir() { return testing_support::programDir(); }
    std::unique_ptr<QTemporaryDir> assets;
};
