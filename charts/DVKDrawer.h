#pragma once
// An indicator pane of the K-line chart: filled by the widget of its
// IKBlankDrawer plug-in, which it feeds the day bars whenever the security,
// the visible range, the bar count or the bar width changed (or the data
// did); a hint text while it has no widget. The widget belongs to the
// plug-in: the pane lets go of it before the plug-in is unloaded and when
// the pane dies.
// Threads: GUI thread only.

#include <optional>

#include <QPointer>

#include "DVSWidget_KRelated.h"
#include "SecurityID_t.h"

class QHBoxLayout;

class DVKDrawer : public DVSWidget_KRelated
{
    Q_OBJECT

public:
    explicit DVKDrawer(QWidget* parent);
    ~DVKDrawer() override;

    // Kinds 0 and 1 of the shown security repaint and recalculate.
    void Notify(const SecurityID_t& id, int kind) override;
    void SetShowRange(int last, int first) override;
    // Lets go of the old widget and embeds the new drawer's, if it has one.
    void SetDrawerKey(DrawerKey key) override;
    // The cursor to the drawer: key-mode x is the centre of the cursor bar.
    virtual void PassCursor();

    QWidget* PluginWidget() const { return m_pluginWidget; }
    // Forgets the last calculation, so the next paint calculates again.
    void ClearCalculation() { forget(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Calculation
    {
        SecurityID_t security;
        int last = 0;
        int first = 0;
        int count = 0;
        double xStep = 0;
        bool operator==(const Calculation& o) const
        {
            return security == o.security && last == o.last && first == o.first && count == o.count
                && xStep == o.xStep;
        }
    };

    void releaseWidget();
    void drawerUnloading(const DrawerKey& key);
    void calculate();
    // The last calculation and the bars it was made from.
    void forget()
    {
        m_cache.reset();
        ++m_dataGeneration;
    }

    QHBoxLayout* m_layout = nullptr;
    // Guarded: a plug-in that deletes its widget leaves no dangling pointer.
    QPointer<QWidget> m_pluginWidget;
    std::optional<Calculation> m_cache;
};
