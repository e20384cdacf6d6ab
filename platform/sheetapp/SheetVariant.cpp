/*
 * Builds, compares and converts the tagged value that dispatch calls and cells share. Each factory
 * starts from an empty variant and sets the kind plus the one field that kind uses; the other
 * fields keep their defaults, so read Kind() before an accessor. Integers, the missing marker and
 * error codes share m_int. VariantToText sends numbers through NumberText and asks an object for
 * its default value first.
 */
#include "SheetVariant.h"

#include <cmath>

#include <QByteArray>

namespace sheetapp {

// Also stores RESULT_ARGUMENT_MISSING, so Error() gives that code although the kind is not Error.
Variant Variant::Missing()
{
    Variant v;
    v.m_kind = VariantKind::Missing;
    v.m_int = RESULT_ARGUMENT_MISSING;
    return v;
}

Variant Variant::FromBool(bool b)
{
    Variant v;
    v.m_kind = VariantKind::Bool;
    v.m_bool = b;
    return v;
}

Variant Variant::FromInt(std::int32_t i)
{
    Variant v;
    v.m_kind = VariantKind::Int32;
    v.m_int = i;
    return v;
}

Variant Variant::FromUInt(std::uint32_t i)
{
    Variant v;
    v.m_kind = VariantKind::UInt32;
    // m_int has 64 bits, so 4294967295 stays positive here and ToInt returns it unchanged.
    v.m_int = i;
    return v;
}

Variant Variant::FromDouble(double d)
{
    Variant v;
    v.m_kind = VariantKind::Double;
    v.m_double = d;
    return v;
}

Variant Variant::FromText(std::wstring t)
{
    Variant v;
    v.m_kind = VariantKind::Text;
    v.m_text = std::move(t);
    return v;
}

Variant Variant::FromError(ResultCode code)
{
    Variant v;
    v.m_kind = VariantKind::Error;
    v.m_int = code;
    return v;
}

Variant Variant::FromObject(Dispatch* object)
{
    Variant v;
    v.m_kind = VariantKind::Object;
    v.m_object = Ref<Dispatch>(object);
    return v;
}

Variant Variant::FromBoolRef(bool* flag)
{
    Variant v;
    v.m_kind = VariantKind::BoolRef;
    v.m_boolRef = flag;
    return v;
}

bool Variant::ToInt(std::int64_t* out) const
{
    switch (m_kind) {
    case VariantKind::Int32:
    case VariantKind::UInt32:
        *out = m_int;
        return true;
    case VariantKind::Bool:
        *out = m_bool ? 1 : 0;
        return true;
    case VariantKind::Double:
        // 3.0 gives 3, while 2.5 fails and leaves *out untouched. The limit lies just below 2^53,
        // up to which a double holds each integer exactly, and it keeps the cast in range.
        if (!std::isfinite(m_double) || std::trunc(m_double) != m_double || std::fabs(m_double) > 9.0e15)
            return false;
        *out = static_cast<std::int64_t>(m_double);
        return true;
    default:
        return false;
    }
}

bool Variant::operator==(const Variant& o) const
{
    // Values of different kinds are unequal even when the numbers agree: Int32 5 is not Double
    // 5.0.
    if (m_kind != o.m_kind)
        return false;
    switch (m_kind) {
    case VariantKind::Empty:
    case VariantKind::Missing: return true;
    case VariantKind::Bool: return m_bool == o.m_bool;
    case VariantKind::Int32:
    case VariantKind::UInt32:
    case VariantKind::Error: return m_int == o.m_int;
    case VariantKind::Double: return m_double == o.m_double;
    case VariantKind::Text: return m_text == o.m_text;
    // Identity, not content: two objects with the same default value differ.
    case VariantKind::Object: return m_object.get() == o.m_object.get();
    case VariantKind::BoolRef: return m_boolRef == o.m_boolRef;
    }
    return false;
}

std::wstring NumberText(double v)
{
    // Catches -0 too, which compares equal to 0.
    if (v == 0)
        return L"0";
    // QByteArray::number formats in the C locale whatever the process's locale.
    const QByteArray text = QByteArray::number(v, 'g', 15);
    // The text is plain ASCII, so each char widens to one wchar_t. With 15 digits, 0.1 + 0.2 comes
    // out as 0.3.
    return std::wstring(text.begin(), text.end());
}

ResultCode VariantToText(const Variant& v, std::wstring* out)
{
    // Cleared before the switch so that the failing returns leave it empty.
    out->clear();
    switch (v.Kind()) {
    case VariantKind::Empty:
    case VariantKind::Missing:
        return RESULT_OK;
    case VariantKind::Bool:
        *out = v.Bool() ? L"TRUE" : L"FALSE";
        return RESULT_OK;
    case VariantKind::Int32:
        *out = NumberText(v.Int());
        return RESULT_OK;
    case VariantKind::UInt32:
        *out = NumberText(v.UInt());
        return RESULT_OK;
    case VariantKind::Double:
        if (!std::isfinite(v.Double()))
            return RESULT_TYPE_MISMATCH;
        *out = NumberText(v.Double());
        return RESULT_OK;
    case VariantKind::Text:
        *out = v.Text();
        return RESULT_OK;
    case VariantKind::Error:
        return RESULT_VALUE_ERROR;
    case VariantKind::Object: {
        if (!v.Object())
            return RESULT_NULL_POINTER;
        Variant value;
        const ResultCode rc = v.Object()->Invoke(DISPATCH_VALUE, InvokeKind::PropertyGet, {}, &value);
        if (Failed(rc))
            return rc;
        // A default value that is itself an object is not followed further.
        if (value.Kind() == VariantKind::Object)
            return RESULT_TYPE_MISMATCH;
        // Recurses once at most, as an object was refused above; an error or bool reference held
        // by the default value fails by its own case.
        return VariantToText(value, out);
    }
    case VariantKind::BoolRef:
        return RESULT_TYPE_MISMATCH;
    }
    return RESULT_TYPE_MISMATCH;
}

} // namespace sheetapp
