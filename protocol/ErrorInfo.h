/*
 * Holds one failure as a numeric code plus a detail text and replaces both together, so a text
 * from an earlier failure never stays beside a newer code. A failing function fills the record
 * through one of the two Set overloads.
 */
#pragma once
// The error record every fallible object keeps as lastError, and the error
// codes. Texts in the core are UTF-8 std::string; the GUI converts them.

#include <cstdint>
#include <string>

// The switch's refusals 1 to 8 (RESULT_BUSY to RESULT_ILLEGAL_PARAMETER) have counterparts here in
// the same order, ten higher: RESULT_BUSY 1 is ERR_SWITCH_BUSY 11. Keep the two lists aligned.
enum ErrorCode : int32_t {
    ERR_NONE = 0,
    ERR_MEMORY_EXHAUSTED = 1,
    ERR_UNKNOWN_MODEL = 2,
    ERR_BASEINFO_SAVE_FAILED = 3,
    ERR_SCREEN_CREATE_FAILED = 4,
    ERR_RECEIVE_THREAD_FAILED = 5,
    ERR_FILE_OPEN_FAILED = 6,
    ERR_SEND_INTERRUPTED = 7,
    ERR_NO_RESPONSE = 8,
    ERR_ILLEGAL_RESPONSE_VALUE = 9,
    ERR_OUT_OF_RANGE = 10,
    ERR_SWITCH_BUSY = 11,
    ERR_SWITCH_PENDING = 12,
    ERR_MAGIC_MISMATCH = 13,
    ERR_CHECKSUM_MISMATCH = 14,
    ERR_FLASH_WRITE_FAILED = 15,
    ERR_NO_SUCH_FUNCTION = 16,
    ERR_ILLEGAL_ACCESS = 17,
    ERR_ILLEGAL_PARAMETER = 18,
    ERR_FATAL = 19,
    ERR_POLL_FAILED = 20,
    ERR_FIRMWARE_UPDATING = 21,
    ERR_CONFIG_SYNC_IN_PROGRESS = 22,
    ERR_WINDOW_CLOSED = 23,
    ERR_BAD_FUNCTION_INFO = 24,
    ERR_BAD_PORT_NUMBER = 25,
    ERR_BAD_COUNTER_NUMBER = 26,
    ERR_BAD_REGISTRATION_NUMBER = 27,
    ERR_ILLEGAL_SPEED = 28,
    ERR_SPEED_VALUE_DELETED = 29,
    ERR_RX_BAD_CLASS = 30,
    ERR_RX_BAD_PC = 31,
    ERR_RX_BAD_TAG = 32,
    ERR_RX_BAD_APPLICATION = 33,
    ERR_RX_BAD_LENGTH = 34,
    ERR_RX_BAD_FUNCTION_ID = 35,
    ERR_BUFFER_EXHAUSTED = 36,
    ERR_BAD_APPLICATION = 37,
    ERR_BAD_VALUE_TYPE = 38,
    ERR_BAD_INDEX_TYPE = 39,
    ERR_NETWORK_UNAVAILABLE = 40,
    ERR_DEVICE_SELECT_CANCELED = 41,
    ERR_DEVICE_INDEX_RANGE = 42,
    ERR_DEVICE_NOT_SELECTED = 43,
    ERR_DEVICE_SEARCH_FAILED = 44,
    ERR_ADAPTER_SEARCH_FAILED = 45,
    ERR_DEVICE_OPEN_FAILED = 46,
    ERR_DEVICE_NOT_OPEN = 47,
    ERR_TRANSMIT_FAILED = 48,
    ERR_CAPTURE_THREAD_FAILED = 49,
    ERR_CAPTURE_THREAD_MISSING = 50,
    ERR_REFLECT_THREAD_FAILED = 51,
};

struct ERRORINFO {
    int32_t code = 0;
    std::string text;

    // A call with the code alone lands here and empties the text. A null pointer also gives an
    // empty text, since a std::string must not be built from null.
    void Set(int32_t newCode, const char* newText = nullptr)
    {
        code = newCode;
        text = newText ? newText : "";
    }
    void Set(int32_t newCode, const std::string& newText)
    {
        code = newCode;
        text = newText;
    }
};
