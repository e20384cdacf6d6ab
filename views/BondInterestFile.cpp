#include "BondInterestFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "AtomicFile.h"
#include "CodePage.h"
#include "CommonFunction.h"

namespace {

const char* const LINE_END = "\r\n";

std::string gbk(std::wstring text)
{
    std::replace_if(text.begin(), text.end(), [](wchar_t c) { return c == L'\t' || c == L'\r' || c == L'\n'; },
                    L' ');
    return CodePage::WideToGBK(text);
}

std::string plain(std::string text)
{
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return text;
}

std::string number(double value)
{
    return std::isfinite(value) ? CommonFunction::DoubleToStr2(value) : std::string("--");
}

// A yield that is not a number sorts last instead of breaking the order.
double sortKey(double yield)
{
    return std::isnan(yield) ? -std::numeric_limits<double>::infinity() : yield;
}

const char* marketText(int market)
{
    switch (market) {
    case 2: return "SH";
    case 1: return "SZ";
    default: return "NA";
    }
}

} // namespace

std::string BondInterestText(std::vector<BondInterestLine> lines, int irType)
{
    std::stable_sort(lines.begin(), lines.end(), [](const BondInterestLine& a, const BondInterestLine& b) {
        const double ka = sortKey(a.sellIR);
        const double kb = sortKey(b.sellIR);
        if (ka != kb)
            return ka > kb;
        if (a.market != b.market)
            return a.market > b.market;
        return a.code > b.code;
    });

    std::string out;
    if (irType == 0 || irType == 1)
        out += gbk(L"计算方法:") + "\t" + gbk(irType == 0 ? L"单利" : L"复利") + LINE_END;
    out += gbk(L"市场") + "\t" + gbk(L"简称") + "\t\t\t" + gbk(L"代码") + "\t\t" + gbk(L"退市日") + "\t\t"
        + gbk(L"久期(年)") + "\t" + gbk(L"买入价") + "\t" + gbk(L"卖出价") + "\t" + gbk(L"买入价年收益")
        + "\t" + gbk(L"卖出价年收益") + "\t" + gbk(L"买入价总收益") + "\t" + gbk(L"卖出价总收益") + LINE_END;
    for (const BondInterestLine& line : lines) {
        const double years = line.daysToMaturity / 365.0;
        out += std::string(marketText(line.market)) + "\t\t";
        out += gbk(line.name) + "\t";
        out += plain(line.code) + "\t";
        out += gbk(line.maturityDate) + "\t";
        out += number(years) + "\t\t\t";
        out += number(line.buyPrice) + "\t\t";
        out += number(line.sellPrice) + "\t\t";
        out += number(line.buyIR) + "\t\t\t\t\t";
        out += number(line.sellIR) + "\t\t\t\t\t";
        out += number(line.buyIR * years) + "\t\t\t\t\t";
        out += number(line.sellIR * years) + "\t\t\t\t\t" + LINE_END;
    }
    return out;
}

bool WriteBondInterestFile(const std::filesystem::path& path, const std::string& bytes, std::string& error)
{
    AtomicFile file(path);
    std::error_code ec;
    if (!file.Open(ec) || !file.Write(bytes.data(), bytes.size(), ec) || !file.Commit(ec)) {
        error = ec.message();
        return false;
    }
    return true;
}
