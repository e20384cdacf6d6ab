/*
 * A log page that adds no behaviour of its own to the base class.
 */
#include "DVADLog.h"

DVADLog::DVADLog(QWidget* parent) : EWNormalLogPage(parent) {}

DVADLog::~DVADLog() = default;
