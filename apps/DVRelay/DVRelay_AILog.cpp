/*
 * Hands its parent to EWNormalLogPage and adds no behaviour.
 */
#include "DVRelay_AILog.h"

DVRelay_AILog::DVRelay_AILog(QWidget* parent) : EWNormalLogPage(parent) {}

DVRelay_AILog::~DVRelay_AILog() = default;
