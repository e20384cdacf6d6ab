#include "CookieTrie.h"

#include <algorithm>

namespace {

// Index of the label in the sorted keys, or where it would go.
int lowerBound(const QStringList& keys, const QString& label)
{
    return int(std::lower_bound(keys.cbegin(), keys.cend(), label) - keys.cbegin());
}

// lowerBound gives keys.size() for a label beyond the last, so the range is tested before the
// access.
bool holds(const QStringList& keys, int index, const QString& label)
{
    return index < keys.size() && keys.at(index) == label;
}

}  // namespace

CookieTrie* CookieTrie::nodeFor(const QStringList& key, bool create)
{
    // An empty key makes no step and yields this node itself.
    CookieTrie* node = this;
    for (int i = key.size() - 1; i >= 0; --i) {
        const QString& label = key.at(i);
        const int index = lowerBound(node->childKeys, label);
        if (!holds(node->childKeys, index, label)) {
            if (!create)
                return nullptr;
            // Both lists take the new entry at the same index; otherwise labels and children would
            // no longer pair up.
            node->childKeys.insert(index, label);
            node->children.insert(index, CookieTrie());
        }
        // Points into the parent's list, so a later insertion or removal there can leave it
        // dangling.
        node = &node->children[index];
    }
    return node;
}

const CookieTrie* CookieTrie::nodeFor(const QStringList& key) const
{
    const CookieTrie* node = this;
    for (int i = key.size() - 1; i >= 0; --i) {
        const QString& label = key.at(i);
        const int index = lowerBound(node->childKeys, label);
        if (!holds(node->childKeys, index, label))
            return nullptr;
        node = &node->children.at(index);
    }
    return node;
}

void CookieTrie::insert(const QStringList& key, const QNetworkCookie& cookie)
{
    // Duplicates are not looked for; NetworkCookieJar::setCookiesFromUrl removes the old cookie
    // first.
    nodeFor(key, true)->values.append(cookie);
}

QList<QNetworkCookie> CookieTrie::find(const QStringList& key) const
{
    const CookieTrie* node = nodeFor(key);
    return node != nullptr ? node->values : QList<QNetworkCookie>();
}

bool CookieTrie::remove(const QStringList& key, const QNetworkCookie& cookie)
{
    CookieTrie* node = nodeFor(key, false);
    if (node == nullptr)
        return false;
    // Equality covers value and expiry too, so the caller must pass the cookie as stored, not
    // merely one of the same name.
    const int at = node->values.indexOf(cookie);
    if (at < 0)
        return false;
    node->values.removeAt(at);

    // Cut empty nodes from the bottom up; the first label of the sub-key is
    // the deepest one.
    QStringList subKey = key;
    while (node->values.isEmpty() && node->children.isEmpty() && !subKey.isEmpty()) {
        const QString label = subKey.takeFirst();
        // Nodes do not know their parents, so the parent is walked to again from here; it exists
        // because the full key was just found.
        CookieTrie* parent = nodeFor(subKey, false);
        const int index = lowerBound(parent->childKeys, label);
        parent->childKeys.removeAt(index);
        parent->children.removeAt(index);
        node = parent;
    }
    return true;
}

QList<QNetworkCookie> CookieTrie::all() const
{
    QList<QNetworkCookie> result = values;
    for (const CookieTrie& child : children)
        result += child.all();
    return result;
}

void CookieTrie::clear()
{
    values.clear();
    childKeys.clear();
    children.clear();
}
