// Values as a cell shows them: one table per value kind, numbers in 15
// significant digits with "." whatever the process's locale, and the failures
// (error values, numbers that are not finite) that must not become a text.

#include "SheetVariant.h"

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "ScopedCommaLocale.h"

namespace SheetVariant_test {

namespace {

using namespace sheetapp;

// An object whose default value is fixed, to show that an object variant is
// read through its default member.
class ValueObject final : public RefCounted<Dispatch>
{
public:
    explicit ValueObject(Variant value) : m_value(std::move(value)) {}
    ResultCode QueryInterface(InterfaceId, void** out) override
    {
        *out = nullptr;
        return RESULT_NO_INTERFACE;
    }
    ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>&, Variant* result) override
    {
        // Only a property get of the default member is answered. For another member or another
        // kind of call the result stays untouched and the code alone tells the failure.
        if (id != DISPATCH_VALUE || kind != InvokeKind::PropertyGet)
            return RESULT_MEMBER_NOT_FOUND;
        *result = m_value;
        return RESULT_OK;
    }

private:
    Variant m_value;
};

struct TextCase {
    const char* label;
    Variant value;
    ResultCode code;
    std::wstring text;
};

// Each row holds the value, the result code it must give and the text left behind; failing rows
// expect an empty text. The numbers show the limit of 15 significant digits: 0.1 + 0.2 is stored
// as about 0.30000000000000004 and comes out as 0.3, while 1234567890123456 has 16 digits, so its
// last two, 56, round to 6 and the exponent form appears.
std::vector<TextCase> textCases()
{
    return {
        {"empty", Variant(), RESULT_OK, L""},
        {"missing", Variant::Missing(), RESULT_OK, L""},
        {"text as is", Variant::FromText(L"行情 A\t1"), RESULT_OK, L"行情 A\t1"},
        {"whole number", Variant::FromDouble(42), RESULT_OK, L"42"},
        {"negative fraction", Variant::FromDouble(-3.5), RESULT_OK, L"-3.5"},
        {"large exponent", Variant::FromDouble(1e21), RESULT_OK, L"1e+21"},
        {"15 digits kept", Variant::FromDouble(123456789012345.0), RESULT_OK, L"123456789012345"},
        {"16th digit rounded", Variant::FromDouble(1234567890123456.0), RESULT_OK, L"1.23456789012346e+15"},
        {"binary fraction noise dropped", Variant::FromDouble(0.1 + 0.2), RESULT_OK, L"0.3"},
        {"small number", Variant::FromDouble(0.0001), RESULT_OK, L"0.0001"},
        {"smaller number", Variant::FromDouble(0.00001), RESULT_OK, L"1e-05"},
        {"negative zero", Variant::FromDouble(-0.0), RESULT_OK, L"0"},
        {"int", Variant::FromInt(-7), RESULT_OK, L"-7"},
        {"unsigned", Variant::FromUInt(4000000000U), RESULT_OK, L"4000000000"},
        {"true", Variant::FromBool(true), RESULT_OK, L"TRUE"},
        {"false", Variant::FromBool(false), RESULT_OK, L"FALSE"},
        {"error value", Variant::FromError(RESULT_FAIL), RESULT_VALUE_ERROR, L""},
        {"not a number", Variant::FromDouble(std::nan("")), RESULT_TYPE_MISMATCH, L""},
        {"infinity", Variant::FromDouble(std::numeric_limits<double>::infinity()), RESULT_TYPE_MISMATCH, L""},
    };
}

TEST(SheetVariant_testText, EachKindGivesItsTextOrFails)
{
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.label);
        // Starts from a text no row expects, so a conversion that fails, or gives an empty text,
        // passes only if it really clears the output.
        std::wstring text = L"stale";
        EXPECT_EQ(VariantToText(c.value, &text), c.code);
        EXPECT_EQ(text, c.text);
    }
}

TEST(SheetVariant_testText, NumbersUseAPointInACommaLocale)
{
    std::wstring text;
    {
        // The conversion runs while the locale object lives, and the text is declared outside the
        // block so it can be compared afterwards. A skip returns from the whole test, so the
        // comparison below never sees an unset text.
        TestSupport::ScopedCommaLocale comma;
        if (!comma.Active())
            GTEST_SKIP() << "no locale with a decimal comma installed";
        EXPECT_EQ(VariantToText(Variant::FromDouble(-3.5), &text), RESULT_OK);
    }
    EXPECT_EQ(text, L"-3.5");
}

TEST(SheetVariant_testText, ObjectIsReadThroughItsDefaultValue)
{
    struct Case {
        const char* label;
        Variant inner;
        ResultCode code;
        std::wstring text;
    } cases[] = {
        {"number cell", Variant::FromDouble(2.25), RESULT_OK, L"2.25"},
        {"empty cell", Variant(), RESULT_OK, L""},
        {"error cell", Variant::FromError(RESULT_FAIL), RESULT_VALUE_ERROR, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The reference keeps the object alive through the conversion; the variant is built from
        // the raw pointer.
        Ref<Dispatch> object(new ValueObject(c.inner));
        std::wstring text = L"stale";
        EXPECT_EQ(VariantToText(Variant::FromObject(object.get()), &text), c.code);
        EXPECT_EQ(text, c.text);
    }
    // An object whose default value is another object is not followed (no loop).
    Ref<Dispatch> inner(new ValueObject(Variant::FromDouble(1)));
    // Two levels deep: outer's default value is an object variant holding inner, whose own value,
    // 1, would convert. The call must still fail, and only the failure is required here, not a
    // particular code.
    Ref<Dispatch> outer(new ValueObject(Variant::FromObject(inner.get())));
    std::wstring text;
    EXPECT_TRUE(Failed(VariantToText(Variant::FromObject(outer.get()), &text)));
}

TEST(SheetVariant_testInt, OnlyWholeValuesConvert)
{
    std::int64_t v = 0;
    EXPECT_TRUE(Variant::FromDouble(3).ToInt(&v));
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(Variant::FromBool(true).ToInt(&v));
    EXPECT_EQ(v, 1);
    // The refusals have different reasons: 3.5 has a fraction, 1e300 is whole but far above the
    // 64-bit maximum of about 9.2e18, and the text "3" is not parsed even though it reads as a
    // number.
    EXPECT_FALSE(Variant::FromDouble(3.5).ToInt(&v));
    EXPECT_FALSE(Variant::FromDouble(1e300).ToInt(&v));
    EXPECT_FALSE(Variant::FromText(L"3").ToInt(&v));
    EXPECT_FALSE(Variant::Missing().ToInt(&v));
}

} // namespace

} // namespace SheetVariant_test
