/*
 * Backs the start page's script object: text lookups go to Qt's translator, while the engine and
 * search address are read from the shared engine manager at each call. Nothing is cached, so a
 * changed engine shows at the next call. A missing manager or engine yields null or an empty
 * string.
 */
#include "JavaScriptVerandoObject.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QUrl>

#include "BrowserApplication.h"
#include "OpenSearchEngine.h"
#include "OpenSearchManager.h"
#include "ToolbarSearch.h"

// Outside any namespace: Q_INIT_RESOURCE declares the resource's own
// function. A static library's resources register only when asked.
static void LoadStartPage()
{
    // The static's initialiser runs once per process, so repeated calls register nothing again.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(StartPage);
        return true;
    }();
    (void)loaded;
}

namespace {

// Must equal the context in the QT_TRANSLATE_NOOP entries below, or their translations are not
// found.
const char* const CONTEXT = "JavaScriptVerandoObject";

// The texts the start page asks for, so that the catalogue lists them.
[[maybe_unused]] const char* const START_PAGE_TEXTS[] = {
    QT_TRANSLATE_NOOP("JavaScriptVerandoObject", "Welcome to Verando!"),
    QT_TRANSLATE_NOOP("JavaScriptVerandoObject", "Verando Start"),
    QT_TRANSLATE_NOOP("JavaScriptVerandoObject", "Search!"),
    QT_TRANSLATE_NOOP("JavaScriptVerandoObject", "Search results provided by"),
    QT_TRANSLATE_NOOP("JavaScriptVerandoObject", "About Verando"),
};

} // namespace

JavaScriptVerandoObject::JavaScriptVerandoObject(QObject* parent) : QObject(parent)
{
    // So the script bridge hands the engine over with its properties.
    qRegisterMetaType<OpenSearchEngine*>("OpenSearchEngine*");
}

void JavaScriptVerandoObject::loadStartPageResources() { LoadStartPage(); }

QString JavaScriptVerandoObject::translate(const QString& string)
{
    const QByteArray source = string.toUtf8();
    const QString translated = QCoreApplication::translate(CONTEXT, source.constData());
    // Qt returns the source text when it has no translation, so an unchanged result counts as a
    // miss and the second context is tried. A text unknown to both comes back as it was given.
    if (translated != string)
        return translated;
    return QCoreApplication::translate("QApplication", source.constData());
}

QObject* JavaScriptVerandoObject::currentEngine() const
{
    OpenSearchManager* engines = ToolbarSearch::openSearchManager();
    return engines != nullptr ? engines->currentEngine() : nullptr;
}

QString JavaScriptVerandoObject::searchUrl(const QString& string) const
{
    OpenSearchManager* engines = ToolbarSearch::openSearchManager();
    OpenSearchEngine* engine = engines != nullptr ? engines->currentEngine() : nullptr;
    if (engine == nullptr)
        return QString();
    // Encoded form, so a space in the term stays %20 in the address the page receives.
    return QString::fromUtf8(engine->searchUrl(string).toEncoded());
}

QString JavaScriptVerandoObject::serviceSite() const
{
    return QString::fromUtf8(BrowserApplication::serviceSite().toEncoded());
}
