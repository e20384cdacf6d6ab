#pragma once
// The contract between the terminal and its chart drawer libraries: the
// records that cross the boundary and the eight interfaces, in the operation
// order both sides are compiled against. Header-only: a drawer includes it
// without linking the charts library. Every call comes from the GUI thread.
//
// A drawer's root object is a QObject that implements IGenDrawer and one or
// more of the pane interfaces, declared with their identifiers:
//   class MyDrawer : public QObject, public IGenDrawer, public IKDrawer
//   (with the object macro, Q_PLUGIN_METADATA(IID DV_IGENDRAWER_IID) and
//   Q_INTERFACES(IGenDrawer IKDrawer) in its body).
// The host reaches each interface only through qobject_cast.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QColor>
#include <QList>
#include <QString>
#include <QtPlugin>

class QMenu;
class QRectF;
class QWidget;

#define DV_IGENDRAWER_IID "com.drovane.IGenDrawer/0.1"
#define DV_IKDRAWER_IID "com.drovane.IKDrawer/0.1"
#define DV_IKVOLDRAWER_IID "com.drovane.IKVolDrawer/0.1"
#define DV_IKBLANKDRAWER_IID "com.drovane.IKBlankDrawer/0.1"
#define DV_ITSPDRAWER_IID "com.drovane.ITSPDrawer/0.1"
#define DV_ITSPVOLDRAWER_IID "com.drovane.ITSPVolDrawer/0.1"
#define DV_ITSPBLANKDRAWER_IID "com.drovane.ITSPBlankDrawer/0.1"
#define DV_IBLANKDRAWER_IID "com.drovane.IBlankDrawer/0.1"

// Filled by the drawer, owned by the host. The name is the drawer's identity
// within its category; the rest is shown in the selection dialog.
struct DrawerInfo
{
    QString name;
    QString description;
    QString author;
    QString version;
};

// One day bar as handed to the K-line drawers, newest first. The layout is
// part of the contract; the host zero-fills every element before copying, so
// the padding and, for stock kinds, the futures fields read 0.
struct KDrawerBar
{
    int32_t date;          // stock: yyyymmdd; futures: the packed date word
    uint8_t pad4[4];
    double open;
    double high;
    double low;
    double close;
    double volume;
    double amount;
    double futuresValue;   // futures: the value after the amount in the day bar
    int32_t tradeDate;     // futures: the trading date shown for the bar
    uint8_t pad68[4];
};

static_assert(sizeof(KDrawerBar) == 72, "drawer bar");
static_assert(offsetof(KDrawerBar, date) == 0 && offsetof(KDrawerBar, open) == 8
                  && offsetof(KDrawerBar, amount) == 48 && offsetof(KDrawerBar, futuresValue) == 56
                  && offsetof(KDrawerBar, tradeDate) == 64,
              "drawer bar offsets");

// One time-share point as handed to the time-share drawers, in time order;
// the futures fields are 0 on the stock side.
struct TSPDrawerPoint
{
    double price;
    double average;
    int32_t volume;
    uint8_t pad20[4];
    int32_t totalVolume;    // futures
    int32_t openInterest;   // futures
    double firstValue;      // futures: the point's first double after its integers
    double lastValue;       // futures: the point's last double
};

static_assert(sizeof(TSPDrawerPoint) == 48, "drawer point");
static_assert(offsetof(TSPDrawerPoint, volume) == 16 && offsetof(TSPDrawerPoint, totalVolume) == 24
                  && offsetof(TSPDrawerPoint, firstValue) == 32 && offsetof(TSPDrawerPoint, lastValue) == 40,
              "drawer point offsets");

// One legend entry. A legend belongs to the drawer; the host copies it at
// once and never keeps the pointer.
struct LegendItem
{
    QString text;
    QColor colour;
};

// The interfaces hold no data and have no virtual destructor, so adding one
// cannot shift the operation slots; the protected destructor forbids a delete
// through them (the plug-in loader owns the object).

// Every drawer: life cycle, information, menu.
class IGenDrawer
{
public:
    // Once, after the key was accepted; false makes the host unload the library.
    virtual bool Init(const QString& settingsFolder, const QString& interfaceLibraryPath) = 0;
    // Once, before the library is unloaded.
    virtual void Uninit() = 0;
    // The pane about to be served; the drawer paints on it with its own painter.
    virtual void SetWidget(QWidget* chart) = 0;
    virtual void GetInfo(DrawerInfo* info) = 0;
    // Owned by the drawer; null for none.
    virtual QMenu* Menu() = 0;

protected:
    ~IGenDrawer() = default;
};

// Overlay on the K-line price pane.
class IKDrawer
{
public:
    // bars lives only during the call; lastIndex is the oldest visible bar,
    // firstIndex the newest.
    virtual void Calculate(const std::vector<KDrawerBar>* bars, int lastIndex, int firstIndex,
                           int priceDecimals) = 0;
    // The bar under the cursor; 0 when the cursor is off.
    virtual void SetIndex(int barIndex) = 0;
    // Null for none.
    virtual QList<LegendItem>* Legend() = 0;
    // Left untouched by a drawer without data.
    virtual void GetRange(double* minValue, double* maxValue) = 0;
    // Slot of bar i at plot->left() + (lastIndex - i) * xStep;
    // value v at plot->bottom() - (v - baseValue) * yScale.
    virtual void Paint(const QRectF* plot, double xStep, double baseValue, double yScale) = 0;

protected:
    ~IKDrawer() = default;
};

// Overlay on the K-line volume pane; its range starts at 0.
class IKVolDrawer
{
public:
    virtual void Calculate(const std::vector<KDrawerBar>* bars, int lastIndex, int firstIndex,
                           int priceDecimals) = 0;
    virtual void SetIndex(int barIndex) = 0;
    virtual QList<LegendItem>* Legend() = 0;
    virtual void GetRange(double* maxValue) = 0;
    // Value v at plot->bottom() - v * yScale.
    virtual void Paint(const QRectF* plot, double xStep, double yScale) = 0;

protected:
    ~IKVolDrawer() = default;
};

// A K-line indicator pane filled by a widget of the drawer.
class IKBlankDrawer
{
public:
    // Re-parented into the pane; null leaves the pane empty.
    virtual QWidget* Widget() = 0;
    virtual void Calculate(const std::vector<KDrawerBar>* bars, int lastIndex, int firstIndex,
                           int priceDecimals) = 0;
    // x in pixels within the pane.
    virtual void SetCursor(int barIndex, int x, bool shown) = 0;

protected:
    ~IKBlankDrawer() = default;
};

// Overlay on the time-share price chart.
class ITSPDrawer
{
public:
    virtual QList<LegendItem>* Legend() = 0;
    // slotCount: minutes on the session's time axis.
    virtual void Calculate(const std::vector<TSPDrawerPoint>* points, int slotCount, double previousClose,
                           int priceDecimals) = 0;
    virtual void GetRange(double* minValue, double* maxValue) = 0;
    // yScale in pixels per price unit; the area is centred on previousClose.
    virtual void Paint(const QRectF* plot, double yScale) = 0;

protected:
    ~ITSPDrawer() = default;
};

// Overlay on the time-share volume chart. The host does not call Legend.
class ITSPVolDrawer
{
public:
    virtual QList<LegendItem>* Legend() = 0;
    virtual void Calculate(const std::vector<TSPDrawerPoint>* points, int slotCount, int priceDecimals) = 0;
    virtual void GetRange(double* maxValue) = 0;
    // Volume v at plot->bottom() - v * yScale.
    virtual void Paint(const QRectF* plot, double yScale) = 0;

protected:
    ~ITSPVolDrawer() = default;
};

// Listed by the host, never called.
class ITSPBlankDrawer
{
public:
    virtual QWidget* Widget() = 0;

protected:
    ~ITSPBlankDrawer() = default;
};

// Listed by the host, never called.
class IBlankDrawer
{
public:
    virtual QWidget* Widget() = 0;

protected:
    ~IBlankDrawer() = default;
};

Q_DECLARE_INTERFACE(IGenDrawer, DV_IGENDRAWER_IID)
Q_DECLARE_INTERFACE(IKDrawer, DV_IKDRAWER_IID)
Q_DECLARE_INTERFACE(IKVolDrawer, DV_IKVOLDRAWER_IID)
Q_DECLARE_INTERFACE(IKBlankDrawer, DV_IKBLANKDRAWER_IID)
Q_DECLARE_INTERFACE(ITSPDrawer, DV_ITSPDRAWER_IID)
Q_DECLARE_INTERFACE(ITSPVolDrawer, DV_ITSPVOLDRAWER_IID)
Q_DECLARE_INTERFACE(ITSPBlankDrawer, DV_ITSPBLANKDRAWER_IID)
Q_DECLARE_INTERFACE(IBlankDrawer, DV_IBLANKDRAWER_IID)
