#pragma once
// Text fields with small widgets inside their frame: a line edit with a
// container on each side (the typed text kept clear of them through the text
// margins) and a grey inactive text, its clear and magnifier buttons, and the
// search field made of the three. GUI thread only.

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>

class QHBoxLayout;

// The container on one side of a LineEdit; it says when its layout changed.
class SideWidget final : public QWidget
{
    Q_OBJECT

public:
    explicit SideWidget(QWidget* parent = nullptr);

signals:
    void sizeHintChanged();

protected:
    bool event(QEvent* event) override;
};

class LineEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString inactiveText READ inactiveText WRITE setInactiveText)

public:
    enum Side { Left = 0, Right = 1 };

    explicit LineEdit(QWidget* parent = nullptr);
    explicit LineEdit(const QString& contents, QWidget* parent = nullptr);

    // The line edit takes the widget as a child of its side container.
    void addWidget(QWidget* widget, Side side);
    // Takes the widget out of its container and hides it; the line edit
    // still owns it.
    void removeWidget(QWidget* widget);
    void setWidgetSpacing(int spacing);
    int widgetSpacing() const;
    int textMargin(Side side) const;

    QString inactiveText() const { return m_inactiveText; }
    // Does not repaint by itself.
    void setInactiveText(const QString& text) { m_inactiveText = text; }

protected slots:
    void updateTextMargins();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void init();
    void updateSideWidgetLocations();
    QRect contentsRectFromStyle() const;

    SideWidget* m_leftWidget = nullptr;
    SideWidget* m_rightWidget = nullptr;
    QHBoxLayout* m_leftLayout = nullptr;
    QHBoxLayout* m_rightLayout = nullptr;
    QString m_inactiveText;
};

// Empties its field; shown only while the field has text.
class ClearButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ClearButton(QWidget* parent = nullptr);

public slots:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_cache;
};

// The magnifier on the left of a search field, with an optional menu triangle.
class SearchButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SearchButton(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    // The drawn magnifier is kept: only the size follows the flag.
    void setShowMenuTriangle(bool show);
    bool showMenuTriangle() const { return m_showMenuTriangle; }
    QSize sizeHint() const override;

    static QImage drawMagnifier(bool withTriangle);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_cache;
    bool m_imageGiven = false;
    bool m_showMenuTriangle = false;
};

// A magnifier on the left, a clear button on the right, "Search" while empty.
class SearchLineEdit : public LineEdit
{
    Q_OBJECT

public:
    explicit SearchLineEdit(QWidget* parent = nullptr);

    ClearButton* clearButton() const { return m_clearButton; }
    SearchButton* searchButton() const { return m_searchButton; }

protected:
    // A language change renames the grey "Search" (not a text set since).
    void changeEvent(QEvent* event) override;

private:
    ClearButton* m_clearButton = nullptr;
    SearchButton* m_searchButton = nullptr;
    QString m_searchText;
};
