#pragma once

#include "peers.h"

#include <gtest/gtest.h>

namespace plinktest {

// A fixture whose suite shares one Sshd; its tests skip, saying why, when no
// sshd could be started here.
template <class Base>
class WithSshd : public Base {
protected:
    static void SetUpTestSuite() { sshd = new Sshd(); }
    static void TearDownTestSuite()
    {
        delete sshd;
        sshd = nullptr;
    }
    void SetUp() override
    {
        if (!sshd->ok())
            GTEST_SKIP() << "no sshd: " << sshd->why;
    }

    inline static Sshd *sshd = nullptr;
};

}  // namespace plinktest
