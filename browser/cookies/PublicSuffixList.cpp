/*
 * Answers public suffix questions through a libpsl context, which is either loaded from a file and
 * owned or borrowed from the library. Both queries lower the name's case first, and pass on only
 * names without empty labels, as UTF-8. system() picks the context once: the file if it loads,
 * else the built-in list.
 */
#include "PublicSuffixList.h"

#include <libpsl.h>

#include <QFile>
#include <QtGlobal>

namespace {

// No empty label anywhere: libpsl reads "a..b.com" and
// ".example.com" as if the empty labels were not there.
bool isPlainName(const QString& name)
{
    // libpsl takes C strings, so a NUL inside "com\0.example.org" would have it judge just "com".
    if (name.isEmpty() || name.contains(QChar(0)))
        return false;
    for (const QStringRef& label : name.splitRef(QLatin1Char('.')))
        if (label.isEmpty())
            return false;
    return true;
}

}  // namespace

QString PublicSuffixList::systemFile()
{
    return QStringLiteral("/usr/share/publicsuffix/public_suffix_list.dat");
}

PublicSuffixList::PublicSuffixList(const QString& fileName)
    : m_context(psl_load_file(QFile::encodeName(fileName).constData())), m_owned(true)
{
}

PublicSuffixList::PublicSuffixList(const psl_ctx_st* builtIn) : m_context(builtIn), m_owned(false) {}

PublicSuffixList::~PublicSuffixList()
{
    // The context of psl_builtin() is the library's static data, not ours to free.
    if (m_owned)
        psl_free(const_cast<psl_ctx_t*>(m_context));
}

const PublicSuffixList& PublicSuffixList::system()
{
    // Never deleted, so the list outlives static objects that still use it at exit.
    static const PublicSuffixList* const list = [] {
        auto* fromFile = new PublicSuffixList(systemFile());
        if (fromFile->isValid())
            return fromFile;
        delete fromFile;
        auto* builtIn = new PublicSuffixList(psl_builtin());
        if (builtIn->isValid())
            qWarning("PublicSuffixList: %s unreadable, using the list built into libpsl",
                     qPrintable(systemFile()));
        else
            qWarning("PublicSuffixList: no public suffix list, cookies stay with the hosts that set them");
        return builtIn;
    }();
    return *list;
}

bool PublicSuffixList::isValid() const
{
    return m_context != nullptr;
}

bool PublicSuffixList::isPublicSuffix(const QString& domain) const
{
    const QString name = domain.toLower();
    if (m_context == nullptr)
        return false;
    // A malformed name counts as a suffix, so no cookie domain passes with it.
    if (!isPlainName(name))
        return true;
    // Without PSL_TYPE_NO_STAR_RULE the default "*" rule would make "localhost" a suffix.
    return psl_is_public_suffix2(m_context, name.toUtf8().constData(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

QString PublicSuffixList::registrableDomain(const QString& domain) const
{
    const QString name = domain.toLower();
    if (m_context == nullptr || !isPlainName(name))
        return QString();
    const QByteArray utf8 = name.toUtf8();
    const char* found = psl_registrable_domain(m_context, utf8.constData());
    if (found == nullptr)
        return QString();
    // A pointer into our own bytes: the registrable domain is their tail.
    return QString::fromUtf8(found, int(utf8.constData() + utf8.size() - found));
}
