#pragma once
// A row of painted item buttons with exactly one current item (none when
// empty); DVF10ItemButtonGroup lays them out as the F10 page's item bar, in
// one row or two, and says "No F10 material" when it has none.
// The group owns its buttons. Threads: GUI thread only.

#include <list>

#include <QString>

#include "DVDynPage.h"

class DVItemButton;

class DVItemButtonGroup : public DVDynPage
{
    Q_OBJECT

public:
    explicit DVItemButtonGroup(QWidget* parent);
    ~DVItemButtonGroup() override;

    // Appended; the first item of an empty group becomes current. No relayout.
    virtual void AddItem(const QString& text);
    virtual void RemoveItemAt(int index);
    // Unlisted items change nothing; removing the current item makes the
    // first current and emits ItemChanged_SIGNAL(0).
    virtual void RemoveItem(DVItemButton* item);
    // The first item becomes current without ItemChanged_SIGNAL.
    virtual void SetItems(const std::list<QString>& texts);
    virtual void Clear();
    virtual void SetCurrentIndex(int index);
    virtual void Relayout() = 0;

    DVItemButton* CurrentItem() const { return m_current; }
    const std::list<DVItemButton*>& Items() const { return m_items; }
    int IndexOf(const DVItemButton* item) const;

signals:
    void ItemChanged_SIGNAL(uint ID);

public slots:
    void ItemPressed_SLOT(DVItemButton* pBu);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    DVItemButton* newButton(const QString& text);

    int m_textPointSize = 0;
    int m_itemHeight = 0;
    int m_itemWidth = 0;
    int m_verticalMargin = 0;
    DVItemButton* m_current = nullptr;
    std::list<DVItemButton*> m_items;
};

class DVF10ItemButtonGroup final : public DVItemButtonGroup
{
    Q_OBJECT

public:
    explicit DVF10ItemButtonGroup(QWidget* parent);
    void Relayout() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
