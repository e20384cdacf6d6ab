/*
 * Passes the transport to the base and keeps the main loop pointer, unowned.
 */
#include "DVFillerAtStart.h"

DVFillerAtStart::DVFillerAtStart(ELThread* mainLoop, DVTDXTransport* transport)
    : DVAbstractFiller(transport), m_mainLoop(mainLoop)
{
}

DVFillerAtStart::~DVFillerAtStart() = default;
