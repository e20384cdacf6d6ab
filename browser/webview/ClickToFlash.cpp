/*
 * Puts a placeholder with a load button where a page embeds Flash, unless the feature is off or
 * the host is whitelisted. ClickToFlashPlugin decides in create() and keeps the whitelist; the
 * placeholder sends its menu's whitelist commands back to it. Loading swaps the page's element for
 * a copy with another MIME type, which this factory does not announce. The whitelist lives in
 * QSettings, each plug-in object holds a copy read on first use, and changes start from the stored
 * list so that several objects can share it.
 */
#include "ClickToFlash.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QQueue>
#include <QSettings>
#include <QSpacerItem>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QVariant>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

#include "EditListView.h"

namespace {
const char* const kWhitelistGroup = "webplugin/clicktoflash";
const char* const kWhitelistKey = "whitelist";
const char* const kFlashType = "application/x-shockwave-flash";
// Another Flash type: the factory serves none of it, the engine's own
// plug-in runs it, and the selector no longer matches the copy.
const char* const kSwappedFlashType = "application/futuresplash";

// Cleans a whole list, keeping its order: " Example.com " becomes "example.com" and blank rows
// vanish. Lists read from the settings and lists taken from the dialog both pass through here,
// which is what lets isWhitelisted() compare exactly.
QStringList normalizedHosts(const QStringList& hosts)
{
    QStringList result;
    for (const QString& host : hosts) {
        const QString normalized = ClickToFlashPlugin::normalizedHost(host);
        if (!normalized.isEmpty())
            result.append(normalized);
    }
    return result;
}

QStringList storedWhitelist()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kWhitelistGroup));
    // A missing key gives an empty list.
    return normalizedHosts(settings.value(QLatin1String(kWhitelistKey)).toStringList());
}

void storeWhitelist(const QStringList& hosts)
{
    // Replaces the whole stored list, so the caller must have started from the stored one or mean
    // to overwrite it.
    QSettings settings;
    settings.beginGroup(QLatin1String(kWhitelistGroup));
    settings.setValue(QLatin1String(kWhitelistKey), hosts);
}
}  // namespace

// ---- ClickToFlashPlugin

QString ClickToFlashPlugin::normalizedHost(const QString& host)
{
    return host.trimmed().toLower();
}

QWebPluginFactory::Plugin ClickToFlashPlugin::pluginInfo() const
{
    QWebPluginFactory::MimeType mimeType;
    mimeType.name = QLatin1String(kFlashType);
    mimeType.fileExtensions << QStringLiteral("swf");
    QWebPluginFactory::Plugin info;
    info.name = QStringLiteral("ClickToFlashPlugin");
    info.mimeTypes << mimeType;
    return info;
}

// Called by the engine for each plug-in element of an announced type. Null means no placeholder.
// Only the address matters here; the type and the element's parameters are ignored.
QWidget* ClickToFlashPlugin::create(const QString&, const QUrl& url, const QStringList&, const QStringList&)
{
    // Must come first: m_enabled and the whitelist hold nothing from the settings before it.
    loadSettings();
    if (!m_enabled)
        return nullptr;
    if (isWhitelisted(url.host()))
        return nullptr;
    // The engine takes the widget.
    return new ClickToFlash(this, url);
}

void ClickToFlashPlugin::configure()
{
    loadSettings();
    // Starts from the stored list rather than m_whitelist, so the dialog also shows hosts another
    // plug-in object has added. Cancel leaves both lists as they were.
    ClickToFlashSettings dialog(storedWhitelist());
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_whitelist = dialog.hostList();
    saveWhitelist();
}

bool ClickToFlashPlugin::isWhitelisted(const QString& host) const
{
    return m_whitelist.contains(host);
}

void ClickToFlashPlugin::addToWhitelist(const QString& host)
{
    // From the stored list: this object's copy may be older than another
    // plug-in object's change, and saving it would lose that.
    loadSettings();
    m_whitelist = storedWhitelist();
    const QString normalized = normalizedHost(host);
    // An address without a host, such as a local file, ends here and nothing is saved.
    if (normalized.isEmpty())
        return;
    m_whitelist.append(normalized);
    saveWhitelist();
}

void ClickToFlashPlugin::removeFromWhitelist(const QString& host)
{
    loadSettings();
    m_whitelist = storedWhitelist();
    // Writes only when the host was in the list.
    if (m_whitelist.removeOne(normalizedHost(host)))
        saveWhitelist();
}

void ClickToFlashPlugin::loadSettings()
{
    // Reads the settings once per object, so later calls cost nothing and do not overwrite
    // m_whitelist with another read.
    if (m_settingsRead)
        return;
    m_settingsRead = true;
    m_whitelist = storedWhitelist();
    QSettings settings;
    settings.beginGroup(QStringLiteral("websettings"));
    // Off unless the setting says otherwise.
    m_enabled = settings.value(QStringLiteral("enableClickToFlash"), false).toBool();
}

void ClickToFlashPlugin::saveWhitelist()
{
    storeWhitelist(m_whitelist);
}

// ---- the placeholder

void Ui_ClickToFlash::setupUi(QWidget* clickToFlash)
{
    if (clickToFlash->objectName().isEmpty())
        clickToFlash->setObjectName(QStringLiteral("ClickToFlash"));
    clickToFlash->resize(172, 114);
    // A three by three grid with the button in the middle cell. The expanding spacers on its four
    // sides take up all extra room, which keeps the button centred at whatever size the page gives
    // the element.
    gridLayout_2 = new QGridLayout(clickToFlash);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    verticalSpacer = new QSpacerItem(20, 16, QSizePolicy::Minimum, QSizePolicy::Expanding);
    gridLayout_2->addItem(verticalSpacer, 0, 1, 1, 1);
    horizontalSpacer = new QSpacerItem(8, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    gridLayout_2->addItem(horizontalSpacer, 1, 0, 1, 1);
    loadFlashButton = new QPushButton(clickToFlash);
    loadFlashButton->setObjectName(QStringLiteral("loadFlashButton"));
    gridLayout_2->addWidget(loadFlashButton, 1, 1, 1, 1);
    horizontalSpacer_2 = new QSpacerItem(9, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    gridLayout_2->addItem(horizontalSpacer_2, 1, 2, 1, 1);
    verticalSpacer_2 = new QSpacerItem(20, 17, QSizePolicy::Minimum, QSizePolicy::Expanding);
    gridLayout_2->addItem(verticalSpacer_2, 2, 1, 1, 1);
    // Last, because it sets the text of the button created above.
    retranslateUi(clickToFlash);
}

void Ui_ClickToFlash::retranslateUi(QWidget*)
{
    loadFlashButton->setText(QCoreApplication::translate("ClickToFlash", "Load Flash"));
}

// The plugin must not be null and must outlive the placeholder: the menu and the whitelist
// commands call it without a check.
ClickToFlash::ClickToFlash(ClickToFlashPlugin* plugin, const QUrl& pluginUrl, QWidget* parent)
    : QWidget(parent), m_pluginUrl(pluginUrl), m_plugin(plugin)
{
    // Makes a right click emit customContextMenuRequested instead of going to contextMenuEvent().
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &ClickToFlash::showContextMenu);
    setupUi(this);
    // Needs the button from setupUi(). The overload without arguments is picked explicitly, so the
    // checked flag of clicked() cannot end up as the loadAll argument of load(bool).
    connect(loadFlashButton, &QPushButton::clicked, this, qOverload<>(&ClickToFlash::load));
    setToolTip(m_pluginUrl.toString());
}

void ClickToFlash::configure()
{
    m_plugin->configure();
}

void ClickToFlash::addToWhitelist()
{
    // Changes the list only; this placeholder stays in the page until it is loaded.
    m_plugin->addToWhitelist(m_pluginUrl.host());
}

void ClickToFlash::removeFromWhitelist()
{
    m_plugin->removeFromWhitelist(m_pluginUrl.host());
}

void ClickToFlash::showContextMenu()
{
    // On the stack and without a parent, because Load and Load All may delete this placeholder
    // while exec() still runs. For the same reason nothing after exec() touches a member.
    QMenu menu;
    menu.addAction(tr("Load"), this, qOverload<>(&ClickToFlash::load));
    menu.addAction(tr("Load All"), this, &ClickToFlash::loadAll);
    menu.addSeparator();
    const QString host = m_pluginUrl.host();
    // Exactly one of the two whitelist actions is enabled. An empty host is never listed, so Add
    // stays enabled for it, but choosing it saves nothing.
    const bool listed = m_plugin->isWhitelisted(ClickToFlashPlugin::normalizedHost(host));
    QAction* add = menu.addAction(tr("Add %1 to Whitelist").arg(host), this, &ClickToFlash::addToWhitelist);
    add->setEnabled(!listed);
    QAction* remove = menu.addAction(tr("Remove from Whitelist"), this, &ClickToFlash::removeFromWhitelist);
    remove->setEnabled(listed);
    menu.addSeparator();
    menu.addAction(tr("Settings"), this, &ClickToFlash::configure);
    // exec() wants a global position, which the cursor gives directly.
    menu.exec(QCursor::pos());
}

void ClickToFlash::loadAll()
{
    load(true);
}

void ClickToFlash::load()
{
    load(false);
}

// Swaps Flash elements for copies the engine runs itself: every one in the page with loadAll,
// otherwise only those that report they are being swapped. Does nothing when the placeholder is
// not inside a QWebView.
void ClickToFlash::load(bool loadAll)
{
    QWebView* view = nullptr;
    // The view may be several levels up, so the parents are climbed until the first QWebView.
    for (QWidget* widget = parentWidget(); widget != nullptr && view == nullptr; widget = widget->parentWidget())
        view = qobject_cast<QWebView*>(widget);
    if (view == nullptr)
        return;

    hide();
    // Set before the walk below, which asks each element for its "swapping" value.
    m_swapping = true;
    // Replacing its element may delete this placeholder on the way.
    const QPointer<ClickToFlash> self(this);
    // Becomes object[type="..."] and embed[type="..."]. The type repeats kFlashType and has to
    // change with it.
    const QString selector = QStringLiteral("%1[type=\"application/x-shockwave-flash\"]");
    // findAll() sees one document only, so the frames are visited breadth first from the main
    // frame, each adding its children to the queue.
    QQueue<QWebFrame*> frames;
    frames.enqueue(view->page()->mainFrame());
    while (!frames.isEmpty()) {
        QWebFrame* frame = frames.dequeue();
        const QWebElement document = frame->documentElement();
        // Plain lists taken before the first replacement, so the loop does not depend on the
        // changing document.
        QList<QWebElement> elements = document.findAll(selector.arg(QStringLiteral("object"))).toList();
        elements += document.findAll(selector.arg(QStringLiteral("embed"))).toList();
        for (QWebElement element : qAsConst(elements)) {
            // An element without such a property evaluates to undefined, which toBool() turns into
            // false, so it is skipped.
            if (!loadAll && !element.evaluateJavaScript(QStringLiteral("this.swapping")).toBool())
                continue;
            QWebElement substitute = element.clone();
            // Set while the copy is still outside the document; inserted with the old type, it
            // would be offered to this factory again.
            substitute.setAttribute(QStringLiteral("type"), QLatin1String(kSwappedFlashType));
            element.replace(substitute);
        }
        frames.append(frame->childFrames());
    }
    // When the placeholder is already deleted, writing the member would touch freed memory.
    if (!self.isNull())
        m_swapping = false;
}

// ---- the whitelist dialog

void Ui_ClickToFlashSettings::setupUi(QDialog* clickToFlashSettings)
{
    if (clickToFlashSettings->objectName().isEmpty())
        clickToFlashSettings->setObjectName(QStringLiteral("ClickToFlashSettings"));
    clickToFlashSettings->resize(400, 300);
    verticalLayout = new QVBoxLayout(clickToFlashSettings);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    label = new QLabel(clickToFlashSettings);
    label->setObjectName(QStringLiteral("label"));
    label->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(label);
    whitelist = new EditListView(clickToFlashSettings);
    whitelist->setObjectName(QStringLiteral("whitelist"));
    verticalLayout->addWidget(whitelist);
    buttonBox = new QDialogButtonBox(clickToFlashSettings);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    verticalLayout->addWidget(buttonBox);
    retranslateUi(clickToFlashSettings);
    // OK makes exec() return Accepted, the one result on which callers save the list.
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, clickToFlashSettings, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, clickToFlashSettings, &QDialog::reject);
}

void Ui_ClickToFlashSettings::retranslateUi(QDialog*)
{
    label->setText(QCoreApplication::translate("ClickToFlashSettings", "Whitelist sites"));
}

ClickToFlashSettings::ClickToFlashSettings(const QStringList& hosts, QWidget* parent) : QDialog(parent)
{
    // Creates the whitelist view that the model below is attached to.
    setupUi(this);
    setModal(true);
    // The view owns the model.
    whitelist->setModel(new QStringListModel(hosts, whitelist));
}

QStringList ClickToFlashSettings::hostList() const
{
    // The rows may have been edited freely, so they are normalized again on the way out. Without a
    // string list model the result is empty.
    auto* model = qobject_cast<QStringListModel*>(whitelist->model());
    return model != nullptr ? normalizedHosts(model->stringList()) : QStringList();
}

// Edits the stored list without a plug-in object; true when it was saved. Objects that have
// already read their settings are not told and keep their own copy for the moment.
bool ClickToFlashSettings::editStoredWhitelist(QWidget* parent)
{
    ClickToFlashSettings dialog(storedWhitelist(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    storeWhitelist(dialog.hostList());
    return true;
}
