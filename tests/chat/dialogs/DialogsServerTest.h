#pragma once
// The fixture of the dialogs' tests against prosody: the dialogs as a
// Chinese desktop shows them (the catalogue, SimSun), the chat's debug
// lines on, the program's prosody running, and the chat's saved state and
// roster forgotten around each test. GUI thread only.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QLoggingCategory>

#include "RosterSessionRig.h"
#include "WidgetTestSupport.h"

namespace DialogsServerTest {

class ChineseServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QApplication::setFont(QFont(QStringLiteral("SimSun"), 10));
        s_translated = WidgetTestSupport::InstallCatalogue(QStringLiteral(DV_TRANSLATION_QM));
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_translated);
        RosterSessionRig::TestFolder();
        QLoggingCategory::setFilterRules(QStringLiteral("drovane.chat.debug=true"));
        ASSERT_GT(RosterSessionRig::ProsodyPort(), 0) << RosterSessionRig::Peers().failures();
        RosterSessionRig::ForgetChatState();
    }
    void TearDown() override { RosterSessionRig::ForgetChatState(); }

    inline static bool s_translated = false;
};

} // namespace DialogsServerTest
