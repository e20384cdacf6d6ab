#pragma once
// Click-to-flash: each Flash object of a page whose host is not on the
// whitelist waits behind a "Load Flash" placeholder. Loading swaps the page
// element for a copy of another Flash type, which the factory leaves to the
// engine's own plug-in. The whitelist lives in "webplugin/clicktoflash",
// the switch in "websettings"/"enableClickToFlash". GUI thread only.

#include <QDialog>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include "WebPluginFactory.h"

class EditListView;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

class ClickToFlashPlugin final : public VerandoWebPlugin
{
public:
    QWebPluginFactory::Plugin pluginInfo() const override;
    QWidget* create(const QString& mimeType, const QUrl& url, const QStringList& argumentNames,
                    const QStringList& argumentValues) override;
    // The whitelist dialog; OK stores the edited list.
    void configure() override;
    bool isUnlisted() const override { return true; }

    // Hosts are compared as stored: trimmed and lower-cased.
    bool isWhitelisted(const QString& host) const;
    // Appends also when present, so one removal keeps the host listed.
    // Both change the stored list as it is now and keep that copy.
    void addToWhitelist(const QString& host);
    void removeFromWhitelist(const QString& host);
    QStringList whitelist() const { return m_whitelist; }
    // Reads the settings once per plug-in object.
    void loadSettings();
    void saveWhitelist();

    // The stored form of a host: trimmed, lower-case (URL hosts are).
    static QString normalizedHost(const QString& host);

private:
    bool m_settingsRead = false;
    bool m_enabled = false;
    QStringList m_whitelist;
};

// The placeholder's widgets, built on it by setupUi.
class Ui_ClickToFlash
{
public:
    QGridLayout* gridLayout_2 = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QPushButton* loadFlashButton = nullptr;
    QSpacerItem* horizontalSpacer_2 = nullptr;
    QSpacerItem* verticalSpacer_2 = nullptr;

    void setupUi(QWidget* clickToFlash);
    void retranslateUi(QWidget* clickToFlash);
};

class ClickToFlash final : public QWidget, public Ui_ClickToFlash
{
    Q_OBJECT
    // True only while this placeholder swaps page elements; the page's
    // scripts read it as "this.swapping" on the element.
    Q_PROPERTY(bool swapping READ swapping)

public:
    ClickToFlash(ClickToFlashPlugin* plugin, const QUrl& pluginUrl, QWidget* parent = nullptr);

    bool swapping() const { return m_swapping; }
    QUrl pluginUrl() const { return m_pluginUrl; }

private slots:
    void configure();
    void addToWhitelist();
    void removeFromWhitelist();
    void showContextMenu();
    void loadAll();
    void load(bool loadAll);
    void load();

private:
    QUrl m_pluginUrl;
    bool m_swapping = false;
    ClickToFlashPlugin* m_plugin;
};

// The whitelist dialog's widgets, built on it by setupUi.
class Ui_ClickToFlashSettings
{
public:
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* label = nullptr;
    EditListView* whitelist = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* clickToFlashSettings);
    void retranslateUi(QDialog* clickToFlashSettings);
};

// The whitelist editor over a copy of the list; hostList() is the edited
// list. Modal, without parent when run by the plug-in.
class ClickToFlashSettings final : public QDialog, public Ui_ClickToFlashSettings
{
    Q_OBJECT

public:
    explicit ClickToFlashSettings(const QStringList& hosts, QWidget* parent = nullptr);
    QStringList hostList() const;

    // Runs the dialog over the stored whitelist; OK stores the edited list
    // (also when empty), Cancel changes nothing. True when stored.
    static bool editStoredWhitelist(QWidget* parent = nullptr);
};
