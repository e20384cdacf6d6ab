// The preferences dialog on a real X server: each of its seven pages shot
// (build/artifacts/settings_dialog_<n>.png) with a Chinese font name and
// home address, its size and its keyboard focus chain.

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QScreen>
#include <QWindow>

#include "SettingsDialog.h"
#include "SettingsTestStore.h"
#include "WidgetTestSupport.h"

namespace SettingsDialogScreens_test {

// Seeds two Chinese values, takes a shot of each page and counts dark pixels as the sign that
// something was drawn, then follows the focus chain and compares the names it meets with a fixed
// list.
TEST(SettingsDialogScreens, PagesShowChineseTextsInTheirSizeAndFocusOrder)
{
    SettingsTestStore::Store store;
    const QString home = QString::fromUtf8("http://127.0.0.1/行情首页");
    {
        // Leaving this scope destroys the QSettings and writes its values out. They must be there
        // before the dialog is built, since its label and home field are checked straight after
        // construction.
        QSettings settings;
        settings.setValue(QStringLiteral("websettings/standardFont"), QFont(QString::fromUtf8("宋体"), 16));
        settings.setValue(QStringLiteral("MainWindow/home"), home);
    }
    SettingsDialog dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("Settings"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Preferences"));
    EXPECT_EQ(dialog.size(), QSize(677, 442));
    // A minimum height above 442 would mean that the pages need more room than the dialog's size
    // gives them.
    EXPECT_LE(dialog.minimumSizeHint().height(), 442);
    EXPECT_EQ(dialog.standardLabel->text(), QString::fromUtf8("宋体 16"));
    EXPECT_EQ(dialog.homeLineEdit->text(), home);

    const QStringList titles = {QStringLiteral("General"), QStringLiteral("Appearance"), QStringLiteral("Privacy"),
                                QStringLiteral("Tabs"),    QStringLiteral("Proxy"),      QStringLiteral("AutoFill"),
                                QStringLiteral("Advanced")};
    // Has to stop the test on failure, because the loop below uses the tab number as an index into
    // the titles.
    ASSERT_EQ(dialog.tabWidget->count(), titles.size());
    QImage first = WidgetTestSupport::ShootWindow(dialog, "settings_dialog_0");
    ASSERT_FALSE(first.isNull());
    // Checked a second time because a layout can still resize a window when it is shown.
    EXPECT_EQ(dialog.size(), QSize(677, 442));
    for (int page = 0; page < dialog.tabWidget->count(); ++page) {
        EXPECT_EQ(dialog.tabWidget->tabText(page), titles[page]);
        dialog.tabWidget->setCurrentIndex(page);
        // repaint() draws at once instead of queueing an update, so the grab that follows takes
        // the page just selected and not the one before.
        dialog.repaint();
        const QImage shot = page == 0 ? first : dialog.screen()->grabWindow(dialog.winId()).toImage();
        if (page > 0)
            WidgetTestSupport::SaveArtifact(shot, "settings_dialog_" + std::to_string(page));
        // Something is drawn on each page beside the tabs.
        const QWidget* content = dialog.tabWidget->currentWidget();
        // The shot covers the whole dialog, so the page's rectangle is mapped to dialog
        // coordinates before it is cut out.
        const QRect area(content->mapTo(&dialog, QPoint(0, 0)), content->size());
        EXPECT_GT(WidgetTestSupport::DarkPixels(shot.copy(area)), 200) << titles[page].toStdString();
        if (page == 0) {
            // The home field is measured by its own rectangle, so that the other texts on the page
            // cannot make up for an empty field.
            const QRect field(dialog.homeLineEdit->mapTo(&dialog, QPoint(0, 0)), dialog.homeLineEdit->size());
            EXPECT_GT(WidgetTestSupport::DarkPixels(shot.copy(field)), 60);
        }
        if (page == 1) {
            // The same for the label with the Chinese font name on the second page.
            const QRect label(dialog.standardLabel->mapTo(&dialog, QPoint(0, 0)), dialog.standardLabel->size());
            EXPECT_GT(WidgetTestSupport::DarkPixels(shot.copy(label)), 60);
        }
    }

    // The chain from the first control passes the listed ones in this order.
    const QStringList order = {
        QStringLiteral("startupBehavior"), QStringLiteral("homeLineEdit"), QStringLiteral("setHomeToCurrentPageButton"),
        QStringLiteral("expireHistory"), QStringLiteral("searchEngineFallback"), QStringLiteral("downloadAsk"),
        QStringLiteral("downloadDestination"), QStringLiteral("downloadDirectoryButton"),
        QStringLiteral("standardFontButton"), QStringLiteral("fixedFontButton"), QStringLiteral("languageButton"),
        QStringLiteral("blockPopupWindows"), QStringLiteral("enablePlugins"), QStringLiteral("clickToFlash"),
        QStringLiteral("enableJavascript"), QStringLiteral("enableImages"), QStringLiteral("acceptCombo"),
        QStringLiteral("exceptionsButton"), QStringLiteral("keepUntilCombo"), QStringLiteral("cookiesButton"),
        QStringLiteral("filterTrackingCookiesCheckbox"), QStringLiteral("selectTabsWhenCreated"),
        QStringLiteral("confirmClosingMultipleTabs"), QStringLiteral("oneCloseButton"),
        QStringLiteral("quitAsLastTabClosed"), QStringLiteral("openLinksFromAppsIn"),
        QStringLiteral("openTargetBlankLinksIn"), QStringLiteral("proxySupport"), QStringLiteral("proxyType"),
        QStringLiteral("proxyHostName"), QStringLiteral("proxyPort"), QStringLiteral("proxyUserName"),
        QStringLiteral("proxyPassword"), QStringLiteral("userStyleSheet"), QStringLiteral("networkCache"),
        QStringLiteral("networkCacheMaximumSizeSpinBox"), QStringLiteral("buttonBox")};
    // Every control that takes the focus by Tab, from the first to the
    // buttons; a child of a compound control (the button box's buttons, a
    // spin box's field) counts as the listed control, any other as itself.
    QStringList chain;
    QWidget* widget = dialog.startupBehavior;
    // The focus chain is a ring through the window's widgets, with no end of its own. The walk
    // stops at the button box, or after 400 steps if that never comes up.
    for (int step = 0; step < 400 && (chain.isEmpty() || chain.last() != QLatin1String("buttonBox")); ++step) {
        if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
            // The exclamation mark stays on a control that is not listed, so an unexpected Tab
            // stop fails the comparison and is named in the message.
            QString name = QLatin1Char('!') + widget->objectName();
            // Climbs from the widget towards the dialog. A button of the button box, for example,
            // finds its listed owner one step up and takes the name buttonBox.
            for (QWidget* owner = widget; owner != nullptr && owner != &dialog; owner = owner->parentWidget()) {
                if (order.contains(owner->objectName()) && (owner == widget || owner == dialog.buttonBox ||
                                                            qobject_cast<QAbstractSpinBox*>(owner) != nullptr)) {
                    name = owner->objectName();
                    break;
                }
            }
            // Neighbouring stops that belong to one compound control collapse into a single name.
            if (chain.isEmpty() || chain.last() != name)
                chain.append(name);
        }
        widget = widget->nextInFocusChain();
    }
    // Joined into one string each, so a failure prints both orders in full.
    EXPECT_EQ(chain.join(QLatin1Char(' ')).toStdString(), order.join(QLatin1Char(' ')).toStdString());
}

} // namespace SettingsDialogScreens_test
