#pragma once
// The protocol message in memory (SWITCHPACKET), the message kinds, the BER
// primitives in the restricted form the switches speak, and the envelope that
// encodes and decodes a whole message. The codec holds no state and allocates
// nothing: it may run on every thread at once, each call with its own error
// record, input and output.

#include "protocol/ErrorInfo.h"
#include "protocol/MessageBodies.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Message kinds: the applicationNumber of a packet, equal to the tag number
// of its body. 15 to 19 and 24 and above are no kind.
enum MessageKind : int32_t {
    MSG_SEARCH_REQUEST = 0,
    MSG_SEARCH_RESPONSE = 1,
    MSG_FIRMWARE_PREPARE_REQUEST = 2,
    MSG_FIRMWARE_PREPARE_RESPONSE = 3,
    MSG_FIRMWARE_DATA_REQUEST = 4,
    MSG_FIRMWARE_DATA_RESPONSE = 5,
    MSG_FIRMWARE_ABORT_REQUEST = 6,
    MSG_FIRMWARE_ABORT_RESPONSE = 7,
    MSG_FUNCTION_REQUEST = 8,
    MSG_FUNCTION_RESPONSE = 9,
    MSG_CONFIG_CHECK_REQUEST = 10,
    MSG_CONFIG_CHECK_RESPONSE = 11,
    MSG_CONFIG_SYNC_REQUEST = 12,
    MSG_CONFIG_SYNC_RESPONSE = 13,
    MSG_LEAVE_NOTICE = 14,
    MSG_PORT_LINK_UP = 20,
    MSG_PORT_LINK_DOWN = 21,
    MSG_FAN_ALARM = 22,
    MSG_PORT_LOOP_DETECTED = 23,
};

// 1 when applicationNumber names a message kind, else 0.
int IsMessageKind(int32_t applicationNumber);

// Every encoded message is at least this long; shorter ones are zero-filled.
constexpr size_t MESSAGE_MIN_SIZE = 46;

// Identifier octets.
constexpr uint8_t BER_INTEGER = 0x02;
constexpr uint8_t BER_OCTET_STRING = 0x04;
constexpr uint8_t BER_NULL = 0x05;
constexpr uint8_t BER_SEQUENCE = 0x30;
constexpr uint8_t BER_APPLICATION_BODY = 0x60;  // + kind: application, constructed

// One protocol message. A plain record: copied whole, holds no pointers; a
// new one is all zero.
struct SWITCHPACKET {
    int32_t reserved = 0;  // 0 in every message the tool sends; not read on receipt
    int32_t sequenceId = 0;
    uint8_t sourceMac[MAC_ADDRESS_SIZE] = {};
    uint8_t destinationMac[MAC_ADDRESS_SIZE] = {};
    PACKETBODY body;                // the member of applicationNumber's kind
    int32_t applicationNumber = 0;  // MSG_ kind
};

static_assert(std::is_trivially_copyable_v<SWITCHPACKET>);

// Output cursor: the next octet to write and the room left after it.
struct BERWRITER {
    uint8_t* cursor;
    size_t left;
};

// Input cursor: the next octet to read and the octets left from it.
struct BERREADER {
    const uint8_t* cursor;
    size_t left;
};

// ---- BER primitives ----
// Each advances its cursor and count; on failure it writes its code into
// error and returns 0 (a writer then writes nothing further), else 1.

int BerPutIdentifier(ERRORINFO& error, BERWRITER& out, uint8_t identifier);
// Writes the identifier and reserves 82 hi lo; lengthPlace receives the
// position of the three octets for BerCloseConstructed.
int BerOpenConstructed(ERRORINFO& error, BERWRITER& out, uint8_t identifier, uint8_t*& lengthPlace);
// Fills the reserved length with the octets written since it.
int BerCloseConstructed(ERRORINFO& error, const BERWRITER& out, uint8_t* lengthPlace);
// INTEGER in the shortest unsigned form with a 0x00 in front of a set top
// bit: negative values take nine content octets.
int BerPutInteger(ERRORINFO& error, BERWRITER& out, int64_t value);
int BerPutOctetString(ERRORINFO& error, BERWRITER& out, const uint8_t* octets, size_t length);
int BerPutNull(ERRORINFO& error, BERWRITER& out);

// Short or long form; more than four long-form octets keep the low 32 bits,
// 0x80 alone reads as 0.
int BerGetLength(ERRORINFO& error, BERREADER& in, uint32_t& length);
// Checks the next identifier octet against a universal element: class,
// then primitive/constructed, then the tag. Consumes it on success.
int BerGetIdentifier(ERRORINFO& error, BERREADER& in, uint8_t expected);
// INTEGER of any length into 64 bits (two's complement; more than eight
// content octets keep the last eight). The 32-bit form keeps the low 32 bits.
int BerGetInteger(ERRORINFO& error, BERREADER& in, int64_t& value);
int BerGetInteger(ERRORINFO& error, BERREADER& in, int32_t& value);
// OCTET STRING into a buffer of fixed capacity: copies min(L, capacity)
// octets, zero-fills the rest of the buffer, reports the count in copied
// when given, and moves past all L octets.
int BerGetOctetString(ERRORINFO& error, BERREADER& in, uint8_t* buffer, size_t capacity,
                      int32_t* copied = nullptr);
int BerGetNull(ERRORINFO& error, BERREADER& in);
// SEQUENCE identifier and its length, which must not exceed the octets left.
int BerGetSequence(ERRORINFO& error, BERREADER& in, uint32_t& length);

// ---- The empty bodies (kinds 2, 6, 10, 12, 14, 22): identifier, 82 00 00 ----
int EncodeFirmwarePrepareRequest(ERRORINFO& error, BERWRITER& out);
int EncodeFirmwareAbortRequest(ERRORINFO& error, BERWRITER& out);
int EncodeConfigCheckRequest(ERRORINFO& error, BERWRITER& out);
int EncodeConfigSyncRequest(ERRORINFO& error, BERWRITER& out);
int EncodeLeaveNotice(ERRORINFO& error, BERWRITER& out);
int EncodeFanAlarm(ERRORINFO& error, BERWRITER& out);
// Steps over the length octets; the length's value and anything after it
// are ignored.
int DecodeEmptyBody(ERRORINFO& error, BERREADER& in);

// ---- The envelope ----

// Writes the message into buffer; length receives the octets written (at
// least MESSAGE_MIN_SIZE) or 0 on failure. Fails with ERR_BUFFER_EXHAUSTED
// when capacity is below MESSAGE_MIN_SIZE or the message does not fit, with
// ERR_BAD_APPLICATION for an applicationNumber that is no kind, and with the
// body encoder's code otherwise.
int EncodeMessage(ERRORINFO& error, uint8_t* buffer, size_t capacity, const SWITCHPACKET& packet,
                  size_t& length);

// Reads a message from exactly count octets of data (never past them) into
// packet. After a failure the packet is partly filled and must not be used.
int DecodeMessage(ERRORINFO& error, const uint8_t* data, size_t count, SWITCHPACKET& packet);
