#include "DVRelay_MaDecoder.h"

#include "DVRelay_Master.h"

DVRelay_MaDecoder::DVRelay_MaDecoder(DVRelay_Master* master) : m_master(master)
{
    // Through the object, so a derived class's overrides are the ones called.
    m_messageConnection = master->ConnectMessageHandler(
        [this](const DVAI_InterMessage_t& message, unsigned id) { Decode(message, id); });
    m_availabilityConnection =
        master->ConnectAvailabilityHandler([this](unsigned id, bool available) { OnAvailableChange(id, available); });
}

DVRelay_MaDecoder::~DVRelay_MaDecoder()
{
    m_messageConnection.disconnect();
    m_availabilityConnection.disconnect();
}
