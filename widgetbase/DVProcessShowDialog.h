#pragma once
// The busy box of the client-database commands and the advice history check.
// Threads: GUI thread only.

#include "BusyBoxDialog.h"

class DVProcessShowDialog final : public BusyBoxDialog
{
    Q_OBJECT

public:
    explicit DVProcessShowDialog(QWidget* parent) : BusyBoxDialog(parent) {}
};
