#pragma once
// Outputs of an indicator set: a plain series (DVIndicator) or a notifier
// (DVNotifier) whose points say whether an alert condition holds. Each output
// guards its series with a reader-writer lock, so a producer may replace it
// while another thread reads; the name is set before the output is shared.

#include <cstdint>
#include <list>
#include <shared_mutex>
#include <string>
#include <vector>

// One value point, copied as a whole. The first byte is the flag (non-zero:
// the condition holds); the rest travels unchanged.
struct IndicatorValue
{
    uint8_t flag = 0;
    uint8_t data[23] = {};
};

static_assert(sizeof(IndicatorValue) == 24, "indicator value point");

struct IndicatorStyleTriple
{
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
};

// Drawing style of a series, stored and copied as it is.
struct IndicatorStyle
{
    IndicatorStyleTriple triple;
    int32_t flagInt = 0;   // IsFlagOne tests it for 1
    int32_t intValue = 0;
    uint8_t flagByte = 0;
    double realValue = 0;
    std::string text;
};

class DVIndicator_Base
{
public:
    explicit DVIndicator_Base(std::string name);
    DVIndicator_Base(std::string name, const std::vector<IndicatorValue>& values);
    virtual ~DVIndicator_Base();
    DVIndicator_Base(const DVIndicator_Base&) = delete;
    DVIndicator_Base& operator=(const DVIndicator_Base&) = delete;

    virtual std::string GetClassName() const = 0;

    std::string GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }

    std::size_t GetValueCount() const;
    void SetValues(const std::vector<IndicatorValue>& values);
    void SetValuesFromList(const std::list<IndicatorValue>& values);
    void ClearValues();
    // Takes the read lock and hands out the series; REQUIRES UnlockValues on
    // the same thread afterwards.
    const std::vector<IndicatorValue>& LockValues() const;
    void UnlockValues() const;
    // Flag of the newest point; false for an empty series.
    bool IsLastMatched() const;
    // Ascending indexes of the points whose flag is set.
    void GetMatchedIndexes(int& count, std::list<int>& indexes) const;

private:
    mutable std::shared_mutex m_lock;
    std::vector<IndicatorValue> m_values;  // guarded by m_lock
    std::string m_name;
};

class DVNotifier final : public DVIndicator_Base
{
public:
    DVNotifier(std::wstring directory, std::string name);
    DVNotifier(std::wstring directory, std::string name, const std::vector<IndicatorValue>& values);

    std::string GetClassName() const override;

    // 0 "DV_BUY", 1 "DV_SELL", 2 contains "RED", 3 contains "BLUE", else 4.
    int ClassifyName() const;
    // directory + "/resource" + the picture of the name's group.
    std::wstring GetPicturePath() const;
    const std::wstring& GetDirectory() const { return m_directory; }

private:
    const std::wstring m_directory;
};

class DVIndicator : public DVIndicator_Base
{
public:
    explicit DVIndicator(std::string name);
    DVIndicator(std::string name, const std::vector<IndicatorValue>& values);

    std::string GetClassName() const override;
    virtual void GetStyleTriple(IndicatorStyleTriple& out) const;

    IndicatorStyle GetStyle() const { return m_style; }
    void SetStyle(const IndicatorStyle& style) { m_style = style; }
    bool IsFlagOne() const { return m_style.flagInt == 1; }
    int32_t GetStyleInt() const { return m_style.intValue; }
    double GetStyleReal() const { return m_style.realValue; }

private:
    IndicatorStyle m_style;
};
