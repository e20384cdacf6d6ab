#pragma once
// One advice of a history answer: the publish time as the server sends it,
// the title and the content. A history is a std::list in the answer's order.

#include <QString>

struct AdviceItem
{
    QString time;
    QString title;
    QString content;
};
