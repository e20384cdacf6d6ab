/*
 * Checks that queue names are formed as prefix, direction and number, joined without a separator
 * of their own.
 */
#include "RelayChannelNames.h"

#include <gtest/gtest.h>

namespace RelayChannelNames_test {

namespace {

namespace R = RelayChannelNames;

TEST(RelayChannelNames, QueueNamesOfBothChannels)
{
    EXPECT_EQ(R::InterfaceQueuePrefix + R::InDirection + R::PublicQueueNumber, "DV_MessageQue_I_0");
    EXPECT_EQ(R::InterfaceQueuePrefix + R::OutDirection + R::PublicQueueNumber, "DV_MessageQue_O_0");
    // The number is joined as text: 17 gives a name that ends in O_17.
    EXPECT_EQ(R::RelayQueuePrefix + R::OutDirection + std::to_string(17), "DV_MessageQue_Trans_O_17");
    EXPECT_EQ(R::InterfaceSharedMemory, "DV_SharedMemory");
    EXPECT_EQ(R::RelaySharedMemory, "DV_SharedMemory_Trans");
    EXPECT_EQ(R::TransmitMaster, "TRANSMIT_MASTER");
}

} // namespace

} // namespace RelayChannelNames_test
