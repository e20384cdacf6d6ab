#pragma once
// The steps both moving-average drawers take the same way around their core:
// the menu and dialog connections, loading and saving the settings file, one
// run of the settings dialog. GUI thread only.

#include <QAction>
#include <QMenu>
#include <QString>

#include "AvgConfigDia.h"
#include "AvgDrawerCore.h"

class QWidget;

namespace AvgDrawerPlumbing {

QString Author();

// The menu's one action runs the drawer's Config_SLOT; the dialog's restore
// button its LoadDefault_SLOT.
template <typename Drawer>
void Connect(Drawer* drawer, QMenu& menu, AvgConfigDia& dialog)
{
    QAction* settings = menu.addAction(QStringLiteral("均线设置"));
    QObject::connect(settings, &QAction::triggered, drawer, &Drawer::Config_SLOT);
    QObject::connect(&dialog, &AvgConfigDia::Restore_SIGNAL, drawer, &Drawer::LoadDefault_SLOT);
}

QString SettingsPath(const QString& folder, const char* file);

// A whole, clean file replaces the lines and refills the dialog; a file that
// cannot be opened changes nothing, a damaged one is reported and changes
// nothing.
void LoadConfig(const QString& path, AvgDrawerCore& core, AvgConfigDia& dialog);

// Fills and runs the dialog; after an OK takes its count and rows and has the
// pane repaint.
void RunDialog(AvgDrawerCore& core, AvgConfigDia& dialog, QWidget* chart);

// The count and the lines in use; a failure is reported, the old file stays.
void Save(const QString& path, const AvgDrawerCore& core);

} // namespace AvgDrawerPlumbing
