#pragma once
// The relay's add-in channel log page: the channel master writes its lines
// here. Threads: as EWNormalLogPage.

#include "EWNormalLogPage.h"

class DVRelay_AILog final : public EWNormalLogPage
{
    Q_OBJECT

public:
    explicit DVRelay_AILog(QWidget* parent);
    ~DVRelay_AILog() override;
};
