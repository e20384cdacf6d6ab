// The Languages dialog on a real X server in Chinese (the program's zh_CN
// translation from lrelease and Qt's own), as a user sees it. Screenshot:
// build/artifacts/accept_language_dialog_zh.png.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QStringListModel>
#include <QTemporaryDir>

#include "AcceptLanguageDialog.h"
#include "LanguageManager.h"
#include "TranslationFixtures.h"
#include "WidgetTestSupport.h"

namespace AcceptLanguageScreens_test {

TEST(AcceptLanguageScreens, TheDialogInChinese)
{
    QTemporaryDir folder;
    ASSERT_TRUE(TranslationFixtures::CompileTranslation(folder.path(), QStringLiteral("zh_CN"), QStringLiteral("zh")));
    QSettings().setValue(QStringLiteral("network/acceptLanguages"),
                         QStringList{QStringLiteral("Chinese/China [zh-cn]"), QStringLiteral("Chinese/Taiwan [zh-tw]"),
                                     QStringLiteral("English/United States [en-us]")});
    {
        LanguageManager languages;
        languages.addLocaleDirectory(folder.path());
        ASSERT_TRUE(languages.setCurrentLanguage(QStringLiteral("zh_CN")));
        AcceptLanguageDialog dialog;
        dialog.listView->setCurrentIndex(dialog.chosenModel()->index(1));
        const QImage shot = WidgetTestSupport::ShootWindow(dialog, "accept_language_dialog_zh");
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("语言"));
        QPushButton* cancel = dialog.buttonBox->button(QDialogButtonBox::Cancel);
        ASSERT_EQ(cancel->text(), QString::fromUtf8("取消"));
        // The Chinese button text is drawn (the CJK font has its glyphs).
        const QRect button(cancel->mapTo(&dialog, QPoint(0, 0)), cancel->size());
        EXPECT_GT(WidgetTestSupport::DarkPixels(shot.copy(button)), 20);
        EXPECT_EQ(dialog.size(), QSize(397, 251));
    }
    QSettings().remove(QStringLiteral("network/acceptLanguages"));
    QSettings().remove(QStringLiteral("LanguageManager"));
    QLocale::setDefault(QLocale::system());
}

} // namespace AcceptLanguageScreens_test
