/*
 * Fits the shared settings dialog to the volume drawer: five rows, each a VolumeavgInputLine.
 */
#include "VolumeavgConfigDia.h"

namespace {

AvgInputLine* makeVolumeRow(QWidget* parent)
{
    return new VolumeavgInputLine(parent);
}

} // namespace

VolumeavgConfigDia::VolumeavgConfigDia() : AvgConfigDia(ROWS, QStringLiteral("均线条数(1-5):"), &makeVolumeRow) {}
