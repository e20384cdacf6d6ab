#pragma once
// The busy box of the reconnect command.
// Threads: GUI thread only.

#include "BusyBoxDialog.h"

class DVReconnectPSDialog final : public BusyBoxDialog
{
    Q_OBJECT

public:
    explicit DVReconnectPSDialog(QWidget* parent) : BusyBoxDialog(parent) {}
};
