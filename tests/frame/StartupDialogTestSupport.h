#pragma once
// What the start-up dialog's tests share: an application folder with its
// user settings registered in g_GlobalConfig, a key folder of the test's
// own, and a recording main loop. GUI thread.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "GlobalConfigHolder.h"
#include "MetaXMLParser.h"
#include "Protect.h"
#include "RecordingLoop.h"
#include "TestSupport.h"
#include "UserConfig.h"

class StartupDialogFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_appDir = CodePage::UTF8ToWide(m_app.path());
        g_GlobalConfig.SetAppDir(m_appDir);
        g_GlobalConfig.SelectDomain("a.example");
        Protect::SetKeyFolder(KeyFolder());
        m_config.Load(m_appDir);
        g_GlobalConfig.SetUserConfig(&m_config);
        m_loop.Start();
    }
    void TearDown() override
    {
        m_loop.Stop();
        g_GlobalConfig.SetUserConfig(nullptr);
        Protect::SetKeyFolder(std::string());
    }

    std::string KeyFolder() const { return m_keys.path() + "/protect"; }
    std::string UserFile() const { return m_app.file("user.xml"); }
    // Writes "/user.xml" with these elements and loads it.
    void WriteUserConfig(const std::string& entries)
    {
        TestSupport::WriteFile(UserFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><UserConfig>\n" +
                                               entries + "</UserConfig>\n");
        m_config.Load(m_appDir);
    }
    // The value as "/user.xml" holds it now.
    std::string StoredOnDisk(const std::wstring& key) const
    {
        UserConfig onDisk;
        onDisk.Load(m_appDir);
        return CodePage::WideToUTF8(onDisk.GetValue(key));
    }

    const XMLLibraryScope m_xml;
    TestSupport::TempDir m_app;
    TestSupport::TempDir m_keys;
    std::wstring m_appDir;
    UserConfig m_config;
    RecordingLoop m_loop;
};
