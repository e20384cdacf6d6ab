#pragma once
// The value that dispatch calls carry and cells hold: empty, missing (an
// omitted argument), bool, 32-bit integers, numbers, text, an error value, an
// object, or a reference to a bool (an event's cancel flag). A value type;
// any thread.

#include "SheetComponent.h"

#include <cstdint>
#include <string>

namespace sheetapp {

enum class VariantKind : std::uint8_t {
    Empty = 0,
    Missing,
    Bool,
    Int32,
    UInt32,
    Double,
    Text,
    Error,
    Object,
    BoolRef,
};

class Variant final
{
public:
    Variant() = default;
    static Variant Missing();
    static Variant FromBool(bool v);
    static Variant FromInt(std::int32_t v);
    static Variant FromUInt(std::uint32_t v);
    static Variant FromDouble(double v);
    static Variant FromText(std::wstring v);
    static Variant FromError(ResultCode code);
    // Keeps a reference to the object.
    static Variant FromObject(Dispatch* object);
    // The flag must outlive every copy of the variant (an event's argument).
    static Variant FromBoolRef(bool* flag);

    VariantKind Kind() const { return m_kind; }
    bool IsEmpty() const { return m_kind == VariantKind::Empty; }
    bool IsMissing() const { return m_kind == VariantKind::Missing; }
    bool Bool() const { return m_bool; }
    std::int32_t Int() const { return static_cast<std::int32_t>(m_int); }
    std::uint32_t UInt() const { return static_cast<std::uint32_t>(m_int); }
    double Double() const { return m_double; }
    const std::wstring& Text() const { return m_text; }
    ResultCode Error() const { return static_cast<ResultCode>(m_int); }
    const Ref<Dispatch>& Object() const { return m_object; }
    bool* BoolRef() const { return m_boolRef; }

    // Integer value of an integer, a whole number or a bool; false for the rest.
    bool ToInt(std::int64_t* out) const;

    bool operator==(const Variant& o) const;
    bool operator!=(const Variant& o) const { return !(*this == o); }

private:
    VariantKind m_kind = VariantKind::Empty;
    bool m_bool = false;
    std::int64_t m_int = 0;
    double m_double = 0;
    std::wstring m_text;
    Ref<Dispatch> m_object;
    bool* m_boolRef = nullptr;
};

// A number as a cell shows it: at most 15 significant digits, "." whatever the
// locale, no trailing zeros, an exponent from 1e+15 on or below 1e-4 (42, -3.5,
// 1e+21, 1e-05); -0 is "0".
std::wstring NumberText(double v);

// A value as text: empty or missing → "", text as is, numbers by NumberText,
// bools "TRUE"/"FALSE"; an object gives the text of its default value. Fails
// with *out empty: an error value (RESULT_VALUE_ERROR), a number that is not
// finite or a bool reference (RESULT_TYPE_MISMATCH), an object whose default
// value fails (its code).
ResultCode VariantToText(const Variant& v, std::wstring* out);

} // namespace sheetapp
