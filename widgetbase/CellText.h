#pragma once
// One rule for a text painted in a cell of a table or panel: it stays inside
// its own cell, a small gap short of both borders, so two cells never read
// as one figure ("4639.544639.56", "76409:45"). A figure
// that is too wide sheds decimals, rounded; any other text is elided ("…").
// What was cut is kept with its cell, for a tool tip with the whole text.
// GUI thread only.
//
//   CellText::Tips tips;                       // a member of the widget
//   tips.Clear();                              // at the start of its paint
//   CellText::Draw(painter, rect, Qt::AlignRight | Qt::AlignVCenter, text, &tips);
//   if (event->type() == QEvent::ToolTip) return tips.Show(helpEvent, this);

#include <vector>

#include <QRectF>
#include <QString>

class QFontMetricsF;
class QHelpEvent;
class QLineEdit;
class QPainter;
class QWidget;

namespace CellText {

// The pixels a cell keeps free of text (half on each side), for the font of `metrics`.
double Gap(const QFontMetricsF& metrics);

struct Fitted
{
    QString text;
    bool cut = false;
};

// The text as it fits `width` pixels less the gap.
Fitted Fit(const QString& text, const QFontMetricsF& metrics, double width);

// The cells whose text was cut, with their whole texts.
class Tips
{
public:
    void Clear() { m_cut.clear(); }
    bool Empty() const { return m_cut.empty(); }
    void Append(const Tips& other) { m_cut.insert(m_cut.end(), other.m_cut.begin(), other.m_cut.end()); }
    void Add(const QRectF& cell, const QString& whole) { m_cut.push_back({cell, whole}); }
    // The whole text of the cut cell at `pos`; empty where none is.
    QString At(const QPointF& pos) const;
    // Shows or hides the tool tip for the event; true (the event handled).
    bool Show(QHelpEvent* event, QWidget* widget) const;

private:
    struct Cut
    {
        QRectF cell;
        QString whole;
    };
    std::vector<Cut> m_cut;
};

// A field whose text is wider than it shows the whole text as its tool tip
// (none while the text fits). The field keeps the watcher.
void TipWholeText(QLineEdit* field);
// Whether the field's text is wider than the room it shows it in.
bool TextCut(const QLineEdit& field);

// Draws the fitted text with the alignment, clipped to `cell`; a cut text's
// cell goes to `tips`. The painter's font and pen are used as they are.
Fitted Draw(QPainter& painter, const QRectF& cell, Qt::Alignment align, const QString& text, Tips* tips = nullptr);

} // namespace CellText
