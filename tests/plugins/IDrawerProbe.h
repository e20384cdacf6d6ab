#pragma once
// Test-only window into a test drawer: what the host called and the values
// the drawer returns. The state lives in the drawer (in the plug-in library
// when it is one), so it is valid only while the drawer is loaded.
// GUI thread only, like the drawer calls.

#include <vector>

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "DrawerInterfaces.h"

struct DrawerProbeState
{
    // The calls in order: "Init", "GetInfo", "K.Calculate", "KVol.SetIndex" ...
    QStringList calls;
    // Set by a test to see calls that outlive the library (Uninit): each
    // call is also appended there.
    QStringList* journal = nullptr;
    DrawerInfo info;
    bool initResult = true;
    // Calculate copies the bars and points unless told not to (benchmarks).
    bool keepData = true;

    QString settingsFolder;
    QString interfaceLibraryPath;
    QWidget* servedWidget = nullptr;   // the last SetWidget
    std::vector<KDrawerBar> bars;      // the last K Calculate
    std::vector<TSPDrawerPoint> points;
    int lastIndex = -1;
    int firstIndex = -1;
    int priceDecimals = -1;
    int barIndex = -1;                 // the last SetIndex or SetCursor
    int cursorX = -1;                  // the last SetCursor
    bool cursorShown = false;
    QMenu* menu = nullptr;             // what Menu returns; the test owns it
    int calculateCount = 0;
    // What the time-share overlays were last given.
    int priceSlots = -1;
    int volumeSlots = -1;
    double previousClose = 0;
    QRectF pricePlot;
    double priceScale = 0;
    QRectF volumePlot;
    double volumeScale = 0;

    double minValue = 1;               // what GetRange reports
    double maxValue = 2;
    QList<LegendItem> legend;
    QPointer<QWidget> paneWidget;      // what Widget returns; owned by the drawer
};

class IDrawerProbe
{
public:
    virtual DrawerProbeState* State() = 0;

protected:
    ~IDrawerProbe() = default;
};

#define DV_IDRAWERPROBE_IID "com.drovane.test.IDrawerProbe/0.1"
Q_DECLARE_INTERFACE(IDrawerProbe, DV_IDRAWERPROBE_IID)
