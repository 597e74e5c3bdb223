#pragma once

// Completes the key and jump-box editors as a user does and presses OK.

#include "support/test_support.h"
#include "view/credential/jumpbox_page.h"
#include "view/credential/private_key_page.h"
#include "widget/dialog_route.h"
#include "widget/kit_test_support.h"
#include "widget/tq/tq_text_field.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace credential_test {

// A key called "added", read from a file written into the folder.
inline void completeNewKey(PrivateKeyPage* page, const QDir& folder)
{
    ASSERT_NE(page, nullptr);
    QTest::keyClicks(page->aliasField()->lineEdit(), "added");
    const QString file = folder.filePath("added.key");
    ASSERT_TRUE(testing_support::writeFile(file, "ADDED KEY"));
    ASSERT_TRUE(page->loadKeyFile(file));
    kit_test::click(kit_test::buttonOf(DialogRoute::of(page), QStringLiteral("OK")));
}

inline void completeNewJumpbox(JumpboxPage* page)
{
    ASSERT_NE(page, nullptr);
    page->workingCopy()->alias = "new jb";
    page->workingCopy()->ipAddr = "10.0.0.2";
    kit_test::click(kit_test::buttonOf(DialogRoute::of(page), QStringLiteral("OK")));
}

} // namespace credential_test
