#pragma once
// The F10 page's item buttons as a row of plain QPushButtons, standing in for
// the chart's item button group in tests. Header-only. GUI thread only.

#include <functional>
#include <list>
#include <vector>

#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

#include "F10ItemButtonsAccess.h"

class PlainF10Buttons final : public F10ItemButtonsAccess
{
public:
    PlainF10Buttons() : m_row(new QWidget), m_layout(new QHBoxLayout(m_row))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_row->setMinimumHeight(29);
    }
    // The page's splitter owns the row once placed; an unplaced row is ours.
    ~PlainF10Buttons() override
    {
        if (m_row && !m_row->parent())
            delete m_row;
    }

    QWidget* Widget() override { return m_row; }
    void SetItems(const std::list<QString>& titles) override
    {
        Clear();
        unsigned index = 0;
        for (const QString& title : titles) {
            auto* button = new QPushButton(title, m_row);
            QObject::connect(button, &QPushButton::clicked, m_row, [this, index] {
                if (m_chosen)
                    m_chosen(index);
            });
            m_layout->addWidget(button);
            m_buttons.push_back(button);
            ++index;
        }
        m_layout->addStretch();
    }
    void Clear() override
    {
        for (QPushButton* button : m_buttons)
            delete button;
        m_buttons.clear();
        while (QLayoutItem* item = m_layout->takeAt(0))
            delete item;
    }
    void SetChosenCallback(std::function<void(unsigned)> chosen) override { m_chosen = std::move(chosen); }

    const std::vector<QPushButton*>& Buttons() const { return m_buttons; }

private:
    QWidget* m_row;
    QHBoxLayout* m_layout;
    std::vector<QPushButton*> m_buttons;
    std::function<void(unsigned)> m_chosen;
};
