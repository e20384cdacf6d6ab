#include "DVF10ItemButtons.h"

#include "DVItemButtonGroup.h"

DVF10ItemButtons::DVF10ItemButtons() : m_group(new DVF10ItemButtonGroup(nullptr))
{
    // The group says which item became current; pressing the current one
    // again asks nothing, as the bar behaves on its own.
    m_changed = QObject::connect(m_group, &DVItemButtonGroup::ItemChanged_SIGNAL, m_group, [this](uint index) {
        if (m_chosen)
            m_chosen(index);
    });
}

DVF10ItemButtons::~DVF10ItemButtons()
{
    QObject::disconnect(m_changed);
    if (!m_group->parent())
        delete m_group;
}

QWidget* DVF10ItemButtons::Widget()
{
    return m_group;
}

void DVF10ItemButtons::SetItems(const std::list<QString>& titles)
{
    m_group->SetItems(titles);
    m_group->update();
}

void DVF10ItemButtons::Clear()
{
    m_group->Clear();
    m_group->update();
}

void DVF10ItemButtons::SetChosenCallback(std::function<void(unsigned)> chosen)
{
    m_chosen = std::move(chosen);
}
