/*
 * Records the calls a host makes on a test drawer and answers them with results a test has set
 * beforehand. The parts inherit StatePart virtually, so a drawer made of several parts holds a
 * single m_state pointer. The final class must set it with StatePart(&own); the nullptr that the
 * parts pass is then ignored. Apart from State(), an interface call first notes its name, then
 * stores its arguments or returns a preset result. Parts that use the same field overwrite one
 * another's value, and the prefix of the noted name tells which part was called.
 */
#pragma once
// Recording implementations of the drawer interfaces, one part per
// interface, each writing into a shared DrawerProbeState. A test drawer is a
// QObject deriving from the parts it implements. Header-only: the test
// plug-ins and the in-process drawers of the dialog tests use the same parts.
// GUI thread only.

#include <QLabel>

#include "IDrawerProbe.h"

namespace TestDrawers {

class StatePart
{
protected:
    // Being a virtual base, this is built before the drawer's other bases, OwnState included. It
    // may therefore only store the pointer and must not read through it.
    explicit StatePart(DrawerProbeState* state) : m_state(state) {}
    // Protected and not virtual, so a drawer cannot be deleted through a StatePart pointer.
    ~StatePart() = default;
    // The journal is optional. Its entries carry the drawer's name, such as "分时均价.TSP.Paint", so
    // drawers given the same journal leave one list in calling order.
    void note(const char* call)
    {
        m_state->calls.append(QString::fromLatin1(call));
        if (m_state->journal != nullptr)
            m_state->journal->append(m_state->info.name + QLatin1Char('.') + QString::fromLatin1(call));
    }
    // The count goes up on every call, but the bars are copied only when keepData is set. Without
    // it the pointer is not read, and an earlier copy stays as it was.
    void keep(const std::vector<KDrawerBar>* bars, int lastIndex, int firstIndex, int decimals)
    {
        ++m_state->calculateCount;
        if (m_state->keepData)
            m_state->bars = *bars;
        m_state->lastIndex = lastIndex;
        m_state->firstIndex = firstIndex;
        m_state->priceDecimals = decimals;
    }
    void keep(const std::vector<TSPDrawerPoint>* points, int decimals)
    {
        ++m_state->calculateCount;
        if (m_state->keepData)
            m_state->points = *points;
        m_state->priceDecimals = decimals;
    }
    // Made on first request, without a parent, and handed out again afterwards. The three pane
    // parts share it, so a drawer with more than one of them returns the same label from each.
    QWidget* paneWidget()
    {
        if (!m_state->paneWidget)
            m_state->paneWidget = new QLabel(m_state->info.name);
        return m_state->paneWidget;
    }

    DrawerProbeState* m_state;
};

// Gives a test the live state rather than a copy, so the test can also preset results through it.
// The pointer is good only while the drawer exists.
class ProbePart : public IDrawerProbe, protected virtual StatePart
{
public:
    ProbePart() : StatePart(nullptr) {}
    DrawerProbeState* State() override { return m_state; }
};

class GenPart : public IGenDrawer, protected virtual StatePart
{
public:
    GenPart() : StatePart(nullptr) {}
    bool Init(const QString& settingsFolder, const QString& interfaceLibraryPath) override
    {
        note("Init");
        m_state->settingsFolder = settingsFolder;
        m_state->interfaceLibraryPath = interfaceLibraryPath;
        // The call and its arguments are recorded before the preset result is returned, so a
        // refused Init can still be examined.
        return m_state->initResult;
    }
    void Uninit() override
    {
        note("Uninit");
        // The widget's code is in this library: it must go before the library.
        delete m_state->paneWidget.data();
    }
    void SetWidget(QWidget* chart) override
    {
        note("SetWidget");
        m_state->servedWidget = chart;
    }
    // Writes without a null check: callers must pass a record.
    void GetInfo(DrawerInfo* info) override
    {
        note("GetInfo");
        *info = m_state->info;
    }
    QMenu* Menu() override
    {
        note("Menu");
        // The menu is whatever the state points at; the drawer neither creates nor deletes it.
        return m_state->menu;
    }
};

// Shares bars, indices, decimals and calculateCount with KVolPart. In a drawer with both, one
// Calculate on each raises the count by 2 and leaves the arguments of the later call.
class KPart : public IKDrawer, protected virtual StatePart
{
public:
    KPart() : StatePart(nullptr) {}
    void Calculate(const std::vector<KDrawerBar>* bars, int lastIndex, int firstIndex, int decimals) override
    {
        note("K.Calculate");
        keep(bars, lastIndex, firstIndex, decimals);
    }
    void SetIndex(int barIndex) override
    {
        note("K.SetIndex");
        m_state->barIndex = barIndex;
    }
    QList<LegendItem>* Legend() override
    {
        note("K.Legend");
        // The address of the list in the state, so it stays valid as long as the drawer, and a
        // later change to the list shows through it.
        return &m_state->legend;
    }
    void GetRange(double* minValue, double* maxValue) override
    {
        note("K.GetRange");
        *minValue = m_state->minValue;
        *maxValue = m_state->maxValue;
    }
    void Paint(const QRectF*, double, double, double) override { note("K.Paint"); }
};

class KVolPart : public IKVolDrawer, protected virtual StatePart
{
public:
    KVolPart() : StatePart(nullptr) {}
    void Calculate(const std::vector<KDrawerBar>* bars, int lastIndex, int firstIndex, int decimals) override
    {
        note("KVol.Calculate");
        keep(bars, lastIndex, firstIndex, decimals);
    }
    void SetIndex(int barIndex) override
    {
        note("KVol.SetIndex");
        m_state->barIndex = barIndex;
    }
    QList<LegendItem>* Legend() override
    {
        note("KVol.Legend");
        return &m_state->legend;
    }
    // Returns the same maxValue that KPart gives as its upper end, so a drawer with both parts
    // cannot report different maxima.
    void GetRange(double* maxValue) override
    {
        note("KVol.GetRange");
        *maxValue = m_state->maxValue;
    }
    void Paint(const QRectF*, double, double) override { note("KVol.Paint"); }
};

class KBlankPart : public IKBlankDrawer, protected virtual StatePart
{
public:
    KBlankPart() : StatePart(nullptr) {}
    QWidget* Widget() override
    {
        note("KBlank.Widget");
        return paneWidget();
    }
    void Calculate(const std::vector<KDrawerBar>* bars, int lastIndex, int firstIndex, int decimals) override
    {
        note("KBlank.Calculate");
        keep(bars, lastIndex, firstIndex, decimals);
    }
    // Writes the same barIndex as SetIndex of the K-line parts; the x position and the shown flag
    // are kept by this part alone.
    void SetCursor(int barIndex, int x, bool shown) override
    {
        note("KBlank.SetCursor");
        m_state->barIndex = barIndex;
        m_state->cursorX = x;
        m_state->cursorShown = shown;
    }
};

// Slots, plot and scale have fields separate from those of TSPVolPart, so both halves of a pair
// can be checked after one round. Points, decimals and the maximum are shared.
class TSPPart : public ITSPDrawer, protected virtual StatePart
{
public:
    TSPPart() : StatePart(nullptr) {}
    QList<LegendItem>* Legend() override
    {
        note("TSP.Legend");
        return &m_state->legend;
    }
    void Calculate(const std::vector<TSPDrawerPoint>* points, int slotCount, double previousClose,
                   int decimals) override
    {
        note("TSP.Calculate");
        keep(points, decimals);
        m_state->priceSlots = slotCount;
        m_state->previousClose = previousClose;
    }
    void GetRange(double* minValue, double* maxValue) override
    {
        note("TSP.GetRange");
        *minValue = m_state->minValue;
        *maxValue = m_state->maxValue;
    }
    void Paint(const QRectF* plot, double yScale) override
    {
        note("TSP.Paint");
        // Copies the rectangle, since the caller's may be gone when the test looks at it; plot
        // must not be null.
        m_state->pricePlot = *plot;
        m_state->priceScale = yScale;
    }
};

class TSPVolPart : public ITSPVolDrawer, protected virtual StatePart
{
public:
    TSPVolPart() : StatePart(nullptr) {}
    QList<LegendItem>* Legend() override
    {
        note("TSPVol.Legend");
        return &m_state->legend;
    }
    void Calculate(const std::vector<TSPDrawerPoint>* points, int slotCount, int decimals) override
    {
        note("TSPVol.Calculate");
        keep(points, decimals);
        m_state->volumeSlots = slotCount;
    }
    void GetRange(double* maxValue) override
    {
        note("TSPVol.GetRange");
        *maxValue = m_state->maxValue;
    }
    void Paint(const QRectF* plot, double yScale) override
    {
        note("TSPVol.Paint");
        m_state->volumePlot = *plot;
        m_state->volumeScale = yScale;
    }
};

class TSPBlankPart : public ITSPBlankDrawer, protected virtual StatePart
{
public:
    TSPBlankPart() : StatePart(nullptr) {}
    QWidget* Widget() override
    {
        note("TSPBlank.Widget");
        return paneWidget();
    }
};

class BlankPart : public IBlankDrawer, protected virtual StatePart
{
public:
    BlankPart() : StatePart(nullptr) {}
    QWidget* Widget() override
    {
        note("Blank.Widget");
        return paneWidget();
    }
};

// The state every test drawer owns; a base listed first, so it is built
// before the parts that point at it.
struct OwnState
{
    // Public, so the drawer's constructor can fill in own.info in its body, before the host's
    // first call is noted under that name.
    DrawerProbeState own;
};

// The texts are read as UTF-8 because the names may be Chinese. The order name, description,
// author, version must match the order of DrawerInfo's fields, as the record is filled by
// position.
inline DrawerInfo MakeInfo(const char* name, const char* description, const char* author, const char* version)
{
    return DrawerInfo{QString::fromUtf8(name), QString::fromUtf8(description), QString::fromUtf8(author),
                      QString::fromUtf8(version)};
}

} // namespace TestDrawers
