/*
 * Writes a numbered text record for each paint into a folder named by an environment variable,
 * replacing the last record of that name.
 */
#include "PaintRecord.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace PaintRecord {

namespace {

const char* folder()
{
    // The variable is read once, at the first call, so later changes have no effect; an empty
    // value counts as unset.
    static const char* const dir = [] {
        const char* name = std::getenv("DV_TEST_PAINT_DIR");
        return name != nullptr && name[0] != '\0' ? name : nullptr;
    }();
    return dir;
}

} // namespace

bool Enabled()
{
    return folder() != nullptr;
}

void Write(const char* name, const QString& text)
{
    if (!Enabled())
        return;
    static std::map<std::string, unsigned long> paints;
    const std::string file = std::string(folder()) + "/" + name;
    const std::string next = file + ".new";
    const QByteArray bytes = (QStringLiteral("paint %1\n").arg(++paints[name]) + text).toUtf8();
    std::FILE* out = std::fopen(next.c_str(), "w");
    if (out == nullptr)
        return;
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out)
        == static_cast<std::size_t>(bytes.size());
    // The rename replaces the old record in one step, and a failed write or close leaves that
    // record in place.
    if (std::fclose(out) == 0 && written)
        std::rename(next.c_str(), file.c_str());
}

} // namespace PaintRecord
