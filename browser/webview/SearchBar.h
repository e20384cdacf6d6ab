#pragma once
// The find bar that slides in above a web page or a page's source text: the
// banner with the search field and its buttons, the slide and the keys.
// Subclasses do the searching (findNext, findPrevious). GUI thread only.

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QResizeEvent;
class QSpacerItem;
class QTimeLine;
class QToolButton;
class SearchLineEdit;

namespace Ui {
// The banner's widgets, built on the banner by setupUi.
class SearchBanner
{
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QLabel* searchInfo = nullptr;
    QToolButton* highlightAllButton = nullptr;
    QToolButton* previousButton = nullptr;
    QToolButton* nextButton = nullptr;
    SearchLineEdit* searchLineEdit = nullptr;
    QPushButton* doneButton = nullptr;

    void setupUi(QWidget* banner);
    void retranslateUi(QWidget* banner);
};
} // namespace Ui

class SearchBar : public QWidget
{
    Q_OBJECT

public:
    explicit SearchBar(QWidget* parent = nullptr);

    // The searched object is not owned; it must outlive the bar or be reset.
    void setSearchObject(QObject* object);
    QObject* searchObject() const;

    // The banner's widgets, for subclasses and tests.
    Ui::SearchBanner ui;

public slots:
    void animateHide();
    void clear();
    void showFind();
    virtual void findNext() = 0;
    virtual void findPrevious() = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;
    QWidget* bannerWidget() const { return m_banner; }
    QTimeLine* timeLine() const { return m_timeLine; }

private slots:
    void frameChanged(int frame);

private:
    void buildBanner();

    QObject* m_searchObject = nullptr;
    QWidget* m_banner = nullptr;
    QTimeLine* m_timeLine;
};
