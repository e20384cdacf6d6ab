/*
 * Builds a local copy's file name and checks that it can be saved. Compose joins the parts,
 * replaces what a file name cannot hold and puts the result through IsSafeFileName, which measures
 * it in the bytes ToFileName produces.
 */
#include "LocalCopyName.h"

#include <QString>

static_assert(LocalCopyName::MAX_NAME_BYTES == 242, "the error text names the limit");

namespace LocalCopyName {

namespace {

bool isControl(wchar_t ch) { return ch < 0x20 || (ch >= 0x7F && ch < 0xA0); }

} // namespace

std::string ToFileName(const std::wstring& name)
{
    return QString::fromStdWString(name).toUtf8().toStdString();
}

bool IsSafeFileName(const std::wstring& name, std::string* error)
{
    auto fail = [error](const char* why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    if (name.empty())
        return fail("empty file name");
    if (name == L"." || name == L"..")
        return fail("file name \".\" or \"..\"");
    for (wchar_t ch : name) {
        if (ch == L'/' || ch == L'\0')
            return fail("file name with \"/\" or NUL");
        // A lone surrogate or a code point past U+10FFFF has no UTF-8 form.
        if ((ch >= 0xD800 && ch <= 0xDFFF) || static_cast<uint32_t>(ch) > 0x10FFFF)
            return fail("file name with an invalid character");
    }
    // The limit counts UTF-8 bytes, not characters: 81 characters of three bytes each make 243 and
    // fail.
    if (ToFileName(name).size() > MAX_NAME_BYTES)
        return fail("file name too long to save (over 242 bytes)");
    return true;
}

bool Compose(const std::wstring& remoteWorkbook, const std::string& address, std::wstring* name,
             std::string* error)
{
    std::wstring composed = remoteWorkbook;
    composed += L'@';
    for (unsigned char ch : address)
        composed += ch == '.' ? L'_' : static_cast<wchar_t>(ch);
    composed += L".xls";
    for (wchar_t& ch : composed) {
        if (ch == L'/' || isControl(ch))
            ch = L'_';
    }
    // On failure *name keeps its old value.
    if (!IsSafeFileName(composed, error))
        return false;
    *name = std::move(composed);
    return true;
}

} // namespace LocalCopyName
