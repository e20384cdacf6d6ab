// The saved logins' file through the reader: the first byte chooses whether
// the rest is the file's content itself (plain, or a damaged protected one)
// or a plain list that is protected here first, as a save would write it,
// and then read back. Never more records than announced or than the bytes
// can hold; a protected list reads back as its plain form did; what was read
// encodes to a list that reads back the same. The same bytes are also
// decoded as a sent form's body.

#include <QByteArray>

#include "AutoFillFile.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "Protect.h"
#include "ProtectKeyFolder.h"

namespace {

using DVFuzz::Check;

bool sameRecords(const QList<AutoFillFile::Form>& a, const QList<AutoFillFile::Form>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).elements != b.at(i).elements || a.at(i).name != b.at(i).name ||
            a.at(i).hasPassword != b.at(i).hasPassword)
            return false;
    }
    return true;
}

} // namespace

DV_FUZZ_TARGET(browser_autofill_file)
{
    static const DVFuzz::ProtectKeyFolder key;
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    const AutoFillFile::ReadResult plain = AutoFillFile::decodePlain(rest);
    Check(static_cast<quint32>(plain.forms.size()) <= plain.announced);
    Check(static_cast<qint64>(plain.forms.size()) * 13 <= rest.size());
    AutoFillFile::ReadResult read;
    if (data[0] % 2 == 0) {
        read = AutoFillFile::decode(rest);
        if (read.layout == AutoFillFile::Layout::Plain)
            Check(sameRecords(read.forms, plain.forms) && read.error == plain.error);
    } else {
        QString error;
        const QByteArray stored = AutoFillFile::protect(plain.forms, &error);
        Check(!stored.isEmpty() && stored.startsWith(Protect::PREFIX));
        read = AutoFillFile::decode(stored);
        Check(read.layout == AutoFillFile::Layout::Protected && read.error.isEmpty());
        Check(sameRecords(read.forms, plain.forms));
    }
    const AutoFillFile::ReadResult again = AutoFillFile::decodePlain(AutoFillFile::encode(read.forms));
    Check(again.error.isEmpty() && sameRecords(again.forms, read.forms));

    Check(AutoFillFile::decodeFormBody(rest).size() <= rest.count('&') + 1);
    return 0;
}
