#pragma once
// Names from which both inter-process channels, the interface channel and the
// relay channel, form their message-queue and shared-memory names. Master and
// client ends build them from these same texts:
//
//   InterfaceQueuePrefix + InDirection + PublicQueueNumber  ->  "DV_MessageQue_I_0"
//
// A client's own pair uses its id in decimal in place of PublicQueueNumber.
// Inline constants; read only; any thread.

#include <string>

namespace RelayChannelNames {

inline const std::string InterfaceQueuePrefix = "DV_MessageQue_";
inline const std::string InterfaceSharedMemory = "DV_SharedMemory";
inline const std::string RelayQueuePrefix = "DV_MessageQue_Trans_";
inline const std::string RelaySharedMemory = "DV_SharedMemory_Trans";
inline const std::string OutDirection = "O_";
inline const std::string InDirection = "I_";
inline const std::string PublicQueueNumber = "0";
// Requester name in DVRelay's sheet-content requests to an add-in.
inline const std::string TransmitMaster = "TRANSMIT_MASTER";

} // namespace RelayChannelNames
