#pragma once
// Base of the master-side decoders: connects Decode to the master's message
// signal and OnAvailableChange to its availability signal for the life of
// the object. Both run on the master's thread.

#include <boost/signals2/connection.hpp>

#include "DVAI_InterMessage_t.h"

class DVRelay_Master;

class DVRelay_MaDecoder
{
public:
    // The master must outlive the decoder.
    explicit DVRelay_MaDecoder(DVRelay_Master* master);
    virtual ~DVRelay_MaDecoder();
    DVRelay_MaDecoder(const DVRelay_MaDecoder&) = delete;
    DVRelay_MaDecoder& operator=(const DVRelay_MaDecoder&) = delete;

    virtual void OnAvailableChange(unsigned id, bool available) = 0;
    virtual void Decode(const DVAI_InterMessage_t& message, unsigned id) = 0;

protected:
    DVRelay_Master* m_master;

private:
    boost::signals2::connection m_messageConnection;
    boost::signals2::connection m_availabilityConnection;
};
