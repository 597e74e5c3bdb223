#pragma once

// A suite against one fake server, started once for the whole suite over the
// test program's application registry, on top of the fixture Base.

#include "mgr/conndb_env.h"
#include "support/fake_server.h"
#include "util/config.h"

#include <gtest/gtest.h>

namespace testing_support {

template<typename Base = ::testing::Test>
class FakeServerSuiteOf : public Base {
protected:
    static void SetUpTestSuite()
    {
        conndb_test::setUpApp();
        server = new FakeServer();
        startError = server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // Every test starts from a server with no data, scripted replies or
    // logged requests.
    void SetUp() override
    {
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
        server->reset();
        Base::SetUp();
    }

    // The login forgets the server it used, the versions it learnt and when
    // it last checked them; the client claims the given version.
    static void forgetLoginServer(const QString& softwareVersion)
    {
        ConfigPair* pair = app.config->pair();
        pair->setString("generic", "SoftwareVersion", softwareVersion);
        pair->setString("login", "apiServer.addr", "");
        pair->setString("login", "apiServer.origin", "");
        pair->setString("login", "kl.versions", "");
        pair->setString("login", "checkVersion.time", "");
    }

    static inline FakeServer* server = nullptr;
    static inline QString startError;
};

class FakeServerSuite : public FakeServerSuiteOf<> {};

} // namespace testing_support
