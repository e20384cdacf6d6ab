// Filter lists from the network: the first byte chooses what the rest is.
// Even: rule lines, then "\n--\n", then URLs one a line (UTF-8, or raw
// UTF-16 when bit 1 is set, so broken surrogates come too); every rule
// parses, switching it off and on gives its text back, a rule that says it
// cannot match never does, and the index over the lines answers every URL
// as the walk of the lines in order. Odd: the bytes of a rules file
// (AdBlockRulesFileFeed.h).

#include <QString>
#include <QStringList>
#include <QVector>

#include "AdBlockRule.h"
#include "AdBlockRulesFileFeed.h"
#include "AdBlockRuleIndex.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

namespace {

constexpr int FUZZ_MAX_RULES = 64;
constexpr int FUZZ_MAX_URLS = 8;

QString fuzzText(const std::string& bytes, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(bytes.data(), int(bytes.size()));
    return QString(reinterpret_cast<const QChar*>(bytes.data()), int(bytes.size() / 2));
}

void fuzzRulesAgainstUrls(const std::string& input, bool utf16Urls)
{
    const std::vector<std::string> parts = DVFuzz::Split(input, "\n--\n");
    QVector<AdBlockRule> rules;
    for (const QString& line : QString::fromUtf8(parts[0].data(), int(parts[0].size())).split(QLatin1Char('\n'))) {
        if (rules.size() == FUZZ_MAX_RULES)
            break;
        AdBlockRule rule(line);
        DVFuzz::Check(rule.filter() == line);
        AdBlockRule switched = rule;
        switched.setEnabled(false);
        DVFuzz::Check(!switched.isEnabled() && switched.filter() == QLatin1Char('!') + line);
        switched.setEnabled(true);
        DVFuzz::Check(switched.filter() == line && switched.isEnabled() == rule.isEnabled());
        rules.append(rule);
    }
    QList<const AdBlockRule*> pointers;
    for (const AdBlockRule& rule : qAsConst(rules))
        pointers.append(&rule);
    AdBlockRuleIndex index;
    index.setRules(pointers);

    const std::string urlBytes = parts.size() > 1 ? parts[1] : std::string("http://x.test/");
    const std::vector<std::string> urls = DVFuzz::Split(urlBytes, "\n");
    for (std::size_t u = 0; u < urls.size() && u < std::size_t(FUZZ_MAX_URLS); ++u) {
        const QString url = fuzzText(urls[u], utf16Urls);
        int walked = -1;
        for (int i = 0; i < rules.size(); ++i) {
            const bool matches = rules.at(i).networkMatch(url);
            DVFuzz::Check(!matches || rules.at(i).canNetworkMatch());
            if (matches && walked < 0)
                walked = i;
        }
        DVFuzz::Check(index.indexOf(url) == walked);
    }
}

} // namespace

DV_FUZZ_TARGET(browser_adblock_rules)
{
    if (size == 0)
        return 0;
    const std::string rest = DVFuzz::Bytes(data + 1, size - 1);
    if ((data[0] & 1) == 0)
        fuzzRulesAgainstUrls(rest, (data[0] & 2) != 0);
    else
        DVFuzz::FeedAdBlockRulesFile(data + 1, size - 1);
    return 0;
}
