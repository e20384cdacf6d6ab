#pragma once
// A node of the cookie store's trie, keyed by the labels of a cookie's
// domain: the root's children are top-level labels, their children
// second-level labels, and so on, so a host's node lies below the nodes of
// all its parent domains. A key is walked from its last label to its first.
// Nodes are held by value in their parent; not thread-safe.

#include <QList>
#include <QNetworkCookie>
#include <QStringList>

struct CookieTrie
{
    // The cookies stored exactly at this node's key, in insertion order.
    QList<QNetworkCookie> values;
    // Labels of the children, ascending by QString's less-than, no duplicates;
    // children[i] belongs to childKeys[i].
    QStringList childKeys;
    QList<CookieTrie> children;

    // The node of the key below this one; none when missing and !create.
    CookieTrie* nodeFor(const QStringList& key, bool create);
    const CookieTrie* nodeFor(const QStringList& key) const;

    void insert(const QStringList& key, const QNetworkCookie& cookie);
    // A copy of the key's node's values; empty when there is no node.
    QList<QNetworkCookie> find(const QStringList& key) const;
    // Removes the first cookie equal to the given one at the key and prunes
    // the nodes left with neither values nor children (never this node).
    // False when there was no such cookie.
    bool remove(const QStringList& key, const QNetworkCookie& cookie);
    // This node's values, then each child's, depth first in key order.
    QList<QNetworkCookie> all() const;
    void clear();
};
