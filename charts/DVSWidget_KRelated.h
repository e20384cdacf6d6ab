#pragma once
// Base of the K-line panes: margins, the shown value range and its scale, the
// bar width and visible bar range, the cross-hair cursor, the value grid and
// axis. Bars count from the newest (0); the last visible index is the oldest
// and is drawn leftmost.
// Threads: GUI thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QLineF>
#include <QMetaType>
#include <QPen>
#include <QVector>

#include "DVSWidget_RM.h"
#include "DrawerInterfaces.h"
#include "DrawerKey.h"
#include "KLineFrame.h"
#include "TSPChartMath.h"
#include "WhitePos_s.h"

class IGenDrawer;
class IKDrawer;
class IKVolDrawer;

// The cursor travels by value through queued connections as well.
Q_DECLARE_METATYPE(WhitePos_s)

class DVSWidget_KRelated : public DVSWidget_RM
{
    Q_OBJECT

public:
    explicit DVSWidget_KRelated(QWidget* parent);
    ~DVSWidget_KRelated() override;

    // Repaints on kinds 0 and 1 of the shown security, its bars taken as new.
    void Notify(const SecurityID_t& id, int kind) override;
    void SetSecurity(DVSecurity* security) override;
    // The bars changed without a notice (the price adjustment): repaints.
    void DataChanged();
    // Off: every frame is painted from the bars (the comparison path).
    void SetFrameCacheEnabled(bool on);
    bool FrameCacheEnabled() const { return m_frameCacheEnabled; }
    // On: bars are drawn by pixel columns (KLine::DrawByColumns), the exact
    // pixels of the shapes drawn one at a time; off: in the painter's
    // batches. On by default.
    void SetColumnPaintEnabled(bool on);
    // Bytes held by the pane's kept frame, the copy kept over it, its axis
    // layer and the drawer's kept overlay.
    qint64 FrameBytes() const
    {
        return m_frame.Bytes() + m_keptOverlay.image.sizeInBytes() + m_axisLayer.sizeInBytes()
             + m_drawerLayer.image.sizeInBytes();
    }
    // Times the drawer's overlay was painted into the kept layer so far.
    int DrawerLayersPainted() const { return m_drawerLayersPainted; }
    // Frames painted from the kept image so far.
    int FramesFromImage() const { return m_framesFromImage; }
    virtual void SetWhitePos(const WhitePos_s& wp);
    // A step of 0 or less keeps the old one; repaints in both cases.
    virtual void SetXStep(double step);
    // The value at a pixel row; 0 on a pane no taller than its margins + 15,
    // or before a scale was set.
    virtual double ValueAtY(double y);
    virtual void SetShowRange(int last, int first);
    virtual void SetDrawerKey(DrawerKey key);
    virtual DrawerKey GetDrawerKey() const { return m_drawerKey; }
    // No repaint.
    virtual void SetDrawerShown(bool shown) { m_drawerShown = shown; }
    virtual bool IsDrawerShown() const { return m_drawerShown; }
    // From the range and the pane's height; an empty range, or one no step
    // fits, keeps the grid as it was.
    virtual void CalGridStep();
    virtual void DrawCross();
    // Nothing, not even the axis line, without grid lines. REQUIRES a security.
    virtual void DrawYAxis(double yScale);
    virtual void DrawCursorBarLine();
    // Volume labels on the value axis (万 and 亿, see VolumeAxisText) in place
    // of the security's prices. Repaints.
    void SetVolumeAxis(bool on);
    // A volume that fits the axis strip: whole below 10,000, then in 万 or 亿
    // with a decimal only where the value needs it ("180万", "2.5亿").
    static QString VolumeAxisText(double volume);
    // The font, made smaller where needed (to 6 points at the least), in
    // which the text fits `room` pixels: a longer axis label ("12.5亿", a
    // future's "6400.00") shrinks rather than lose its end past the pane's edge.
    static QFont FittedLabelFont(const QFont& font, const QString& text, int room);

    // The pane's drawer, looked up by its key as Interface (IKDrawer or
    // IKVolDrawer), gets every day bar, the visible range and the cursor bar
    // (0 with the cursor off). Nothing without a security or such a drawer.
    // REQUIRES the pane's security lock held; takes the day lock itself.
    template <typename Interface>
    void CalculateDrawer();
    // Only the cursor bar. REQUIRES the pane's security lock held.
    template <typename Interface>
    void SetDrawerIndex();

    const WhitePos_s& WhitePos() const { return m_whitePos; }
    const GridStep& Grid() const { return m_grid; }

    // The drawer's own settings changed (through its menu): its overlay is
    // painted again. Repaints.
    void DrawerSettingsChanged();

signals:
    void WCMove_SIGNAL(WhitePos_s wp, double dbValue);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    // Palette and font changes count as new settings for the kept frame.
    void changeEvent(QEvent* event) override;

    // Everything a pane's kept frame depends on; a change of any of them is
    // a new frame: a data notice or a new security (the data generation), a
    // scroll (the range), a zoom or a resize (the bar width, the size, the
    // value range), a drawer change (its key, and the range it reports), a
    // colour or font setting (the style generation).
    struct FrameKey
    {
        const DVSecurity* security = nullptr;
        unsigned dataGeneration = 0;
        int last = 0;
        int first = 0;
        double xStep = 0;
        QSize size;
        qreal pixelRatio = 1;
        DrawerKey drawer;
        double maximum = 0;
        double minimum = 0;
        double yScale = 0;
        int decimals = 0;
        unsigned styleGeneration = 0;
        // What else the frame shows that the pane derives from its bars (the
        // extreme labels), as numbers.
        std::vector<double> marks;
        bool operator==(const FrameKey& o) const;
        // Equal but for the data generation: only bars may have changed.
        bool SameButData(const FrameKey& o) const;
    };
    FrameKey frameKey() const;
    // The pane's own drawing: with fromImage the kept image, painted first by
    // drawOwn when its key no longer holds; else drawOwn straight on the
    // painter. When only some visible bars changed (a notice with the same
    // range and labels), only the rectangles `reach` gives for their old and
    // new shapes are painted again: background, then drawOwn clipped to
    // each. drawOwn gets the rectangle it may keep to, or null for all.
    // True when the kept image was shown as it was or mended.
    // REQUIRES `bars` the locked day bars, FitsBars of the view.
    bool paintOwnFrame(QPainter& painter, bool fromImage, const std::vector<DayData_t>& bars,
                       const std::function<void(QPainter&, const QRect*)>& drawOwn,
                       const std::function<QRectF(const DayData_t&, double x)>& reach);

    // Whether the pane can paint from a kept image now: the cache is on, the
    // pane has an opaque background of its own and a size.
    bool frameCacheUsable() const;
    // The background Qt leaves to panes with opaque paint events.
    void fillBackground();
    void fillBackground(QPainter& painter);

    // The pane's size when its bars are drawn by pixel columns
    // (KLine::DrawByColumns): whenever that is on.
    std::optional<QSize> columnPaintSize() const;
    QPen cursorPen() const;
    // The cursor's lines, then, once for each rectangle of the pixels they
    // set and clipped to it, `over`: what the frame paints after the cursor.
    void drawCursorUnder(QPainter& painter, const QVector<QLineF>& lines,
                         const std::function<void(const QRect&)>& over);
    // What `draw` paints inside `box` (and nothing outside it) over the
    // kept frame just painted, from a copy of those pixels kept while the
    // frame, `key` and the target's format stay: a title drawn on every frame
    // for the price of a copy. False, with nothing drawn, when the frame is
    // not on the target or something was drawn over it inside `box`.
    bool drawKeptOverFrame(QPainter& painter, const QRect& box, const QString& key,
                           const std::function<void(QPainter&)>& draw);
    // One line of the cursor, whose pixels KLine::LineCoverage gave.
    // With `direct` (the painter's DirectTarget) a level or upright line goes straight into the image.
    void drawCursorLine(QPainter& painter, const QLineF& line, const QPen& pen, const QRegion& pixels,
                        const std::optional<KLine::DirectPixels>& direct);
    // The drawer's overlay, last on the frame. With the frame cache, `paint`
    // (the drawer's Paint) runs only when the frame's key or the drawer's
    // settings changed, into a kept layer on a stand-in widget that
    // `general` is given for the pass (this pane again after it); every
    // frame lays the layer over the painter's pixels. Without it, `painter`
    // is ended and `paint` draws straight on the pane. REQUIRES the frame's
    // range and scale set for this frame.
    void paintDrawerOverlay(std::optional<QPainter>& painter, IGenDrawer& general, const std::function<void()>& paint);
    // What DrawCross draws, with the pane's painter.
    void drawCross(QPainter& painter);
    // The mouse cursor's lines as DrawCross draws them.
    virtual QVector<QLineF> crossLines() const;
    // The key cursor's line on the cursor bar's slot; none off the view.
    std::optional<QLineF> cursorBarLine() const;
    // With a rectangle (the painter clipped to it), only what can reach it.
    void drawYAxis(QPainter& painter, double yScale, const QRect* within = nullptr);
    // The axis over a cursor's strip: over a frame that stays, copied from
    // the axis drawn alone for that frame where the strip meets only its
    // lines (no label's text), else drawYAxis within the strip.
    void drawYAxisOver(QPainter& painter, const QRect& strip);
    // The first column the axis labels' text may reach.
    int labelsLeft() const;
    // The frame's milliseconds at debug level; counts frames from the image.
    void logFrame(const char* pane, qint64 nanoseconds, bool fromCache);

    int m_topMargin = 0;
    int m_bottomMargin = 0;
    double m_maximum = 0;
    double m_minimum = 0;
    double m_yScale = 0;
    double m_xStep = 0;
    int m_lastIndex = 0;
    int m_firstIndex = 0;
    WhitePos_s m_whitePos;
    GridStep m_grid;
    bool m_drawerShown = false;
    bool m_volumeAxis = false;
    DrawerKey m_drawerKey;
    // The day bars as drawers take them, made again only for a new data
    // generation or bar count. REQUIRES a security, its lock held.
    const std::vector<KDrawerBar>& drawerBars();

    // Counted up by every notice of new bars and every new security.
    unsigned m_dataGeneration = 0;
    // Counted up by every palette or font change.
    unsigned m_styleGeneration = 0;
    bool m_frameCacheEnabled = true;
    bool m_columnPaintEnabled = true;
    int m_framesFromImage = 0;
    // The kept frame was copied onto the target in this paint event; reset
    // at its start.
    bool m_frameOnScreen = false;

private:
    KLine::PaneFrame<FrameKey> m_frame;
    // Counted up whenever the kept image's pixels change.
    quint64 m_frameSerial = 0;
    // The kept image was painted anew in this paint event.
    bool m_frameFresh = false;
    // Drawn over the kept frame since it was copied in this paint event.
    QRect m_drawnOverFrame;
    struct KeptOverlay
    {
        quint64 frameSerial = 0;
        QString key;
        QRect box;
        QImage::Format format = QImage::Format_Invalid;
        QImage image;
    };
    KeptOverlay m_keptOverlay;
    // The axis and its grid drawn alone on a blank image, for frame
    // m_axisLayerSerial.
    QImage m_axisLayer;
    quint64 m_axisLayerSerial = 0;
    // Per row of the axis layer, the first and the last column with ink
    // left of the labels (first > last: none); empty when some pixel there
    // is neither opaque nor clear, so that it cannot simply be copied.
    struct InkSpan
    {
        int first = 0;
        int last = -1;
    };
    std::vector<InkSpan> m_axisInk;
    // Copies the axis layer's opaque pixels inside `strip` straight into the
    // painter's image; false, with nothing written, where it cannot.
    bool layAxisInk(QPainter& painter, const QRect& strip);
    // While drawCursorUnder paints over a strip: the painter's direct
    // target, clipped to the strip.
    std::optional<KLine::DirectPixels> m_stripTarget;
    // What the visible bars looked like in the kept image (open, high, low,
    // close, volume), in the bars' order.
    struct BarLook
    {
        double values[5];
    };
    std::vector<BarLook> m_frameBars;
protected:
    std::vector<double> m_frameMarks;
private:
    // The drawer's overlay as painted for a frame key and settings count:
    // the image, and its ink as runs of opaque pixels per row for a direct
    // copy (none when some pixel is part-transparent: blended then).
    struct DrawerLayer
    {
        std::optional<FrameKey> key;
        unsigned settings = 0;
        QImage image;
        struct Run
        {
            int y;
            int x;
            int length;
        };
        std::vector<Run> runs;
        bool opaqueInk = false;
    };
    DrawerLayer m_drawerLayer;
    unsigned m_drawerSettings = 0;
    int m_drawerLayersPainted = 0;
    // The widget the drawer paints its layer on; made on first use.
    std::unique_ptr<QWidget> m_drawerCanvas;
    void layDrawerLayer(QPainter& painter);
    // The day bars as the drawer got them, for data generation
    // m_drawerBarsGeneration.
    std::vector<KDrawerBar> m_drawerBars;
    bool m_drawerBarsMade = false;
    unsigned m_drawerBarsGeneration = 0;
};

extern template void DVSWidget_KRelated::CalculateDrawer<IKDrawer>();
extern template void DVSWidget_KRelated::CalculateDrawer<IKVolDrawer>();
extern template void DVSWidget_KRelated::SetDrawerIndex<IKDrawer>();
extern template void DVSWidget_KRelated::SetDrawerIndex<IKVolDrawer>();
