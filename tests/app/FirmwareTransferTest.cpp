// The firmware transfer's texts and percentage, without a wire: the message
// of each answer result of a preparation and of a data record, and the
// percentage as octets sent over the file length.

#include "app/App.h"
#include "app/FirmwareTransfer.h"
#include "protocol/MessageBodies.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(FirmwareTransferTexts, ResultMessagesOfPreparationAndRecords)
{
    struct Row {
        int32_t result;
        const char* preparation;
        const char* record;
    };
    const Row rows[] = {
        {RESULT_BUSY, "Switch is processing other tasks.", "Switch is processing other tasks."},
        {RESULT_MAGIC_MISMATCH, "Magic code is different.", "Magic code is different."},
        {RESULT_CHECKSUM_MISMATCH, "Checksum is different.", "Checksum is different."},
        {RESULT_FLASH_WRITE_FAILED, "Failed to rewrite flash ROM.", "Failed to rewrite flash ROM."},
        {RESULT_NO_SUCH_FUNCTION, "No such function.", "No such function."},
        {RESULT_ILLEGAL_ACCESS, "Illegal access.", "Illegal access."},
        {RESULT_ILLEGAL_PARAMETER, "Illegal parameter.", "Illegal parameter."},
        {RESULT_UNKNOWN, "Fatal error.", "Fatal error."},
        {42, "Preparation command response: Unknown error",
         "Data transmission response: Unknown error"},
        {-1, "Preparation command response: Unknown error",
         "Data transmission response: Unknown error"},
    };
    theApp.language = 0;
    for (const Row& row : rows) {
        EXPECT_EQ(CFirmwareTransfer::ResultMessage(row.result, 1), row.preparation) << row.result;
        EXPECT_EQ(CFirmwareTransfer::ResultMessage(row.result, 0), row.record) << row.result;
    }
}

TEST(FirmwareTransferTexts, PercentOfOctetsSent)
{
    struct Row {
        uint64_t sent;
        uint64_t length;
        int32_t percent;
    };
    const Row rows[] = {
        {0, 0, 0},  // an empty image: no division
        {0, 1024, 0},
        {512, 1024, 50},
        {512, 1000, 51},  // integer division
        {999, 1000, 99},
        {1000, 1000, 100},
        {1200, 1000, 100},                           // a file that shrank
        {uint64_t{1} << 40, uint64_t{1} << 41, 50},  // past 32 bits
        {(uint64_t{1} << 56) - 1, uint64_t{1} << 56, 99},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CFirmwareTransfer::PercentOf(row.sent, row.length), row.percent)
            << row.sent << "/" << row.length;
}

}  // namespace
