#pragma once
// The Public Suffix List (through libpsl): the names under which anyone may
// register a domain (com.cn, co.uk, github.io), so that no site sets a cookie
// for all the sites beside it. Immutable after construction; any thread.

#include <QString>

struct psl_ctx_st;

class PublicSuffixList final
{
public:
    // Debian's copy of the list (package publicsuffix).
    static QString systemFile();

    // Reads the list from the file (the list's text form or libpsl's compiled
    // form). When that fails, isValid() is false, no name is a public suffix
    // and none has a registrable domain, so cookies stay with their own hosts.
    explicit PublicSuffixList(const QString& fileName);
    ~PublicSuffixList();
    PublicSuffixList(const PublicSuffixList&) = delete;
    PublicSuffixList& operator=(const PublicSuffixList&) = delete;

    // The list the browser uses: systemFile(), else libpsl's own compiled
    // copy; read once, kept for the life of the process.
    static const PublicSuffixList& system();

    bool isValid() const;

    // Whether the name (lower case, no leading or trailing dot) is itself a
    // public suffix, by the list's rules only: a single label that no rule
    // names ("localhost", "intranet") is not one.
    bool isPublicSuffix(const QString& domain) const;

    // The shortest name ending the given one that can be registered, in lower
    // case: "example.com.cn" for "www.Example.com.cn". Null for a public
    // suffix, for an unlisted single label, for a name with an empty label
    // (a leading dot among them) and for an empty name.
    QString registrableDomain(const QString& domain) const;

private:
    explicit PublicSuffixList(const psl_ctx_st* builtIn);

    const psl_ctx_st* m_context = nullptr;
    bool m_owned = false;
};
