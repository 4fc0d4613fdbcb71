/*
 * Translates message bodies between their records and BER elements. An encoder opens the body
 * under its kind's identifier, writes the elements in a fixed order and closes it, which completes
 * the length; the matching decoder reads the elements back in that same order. Shared helpers
 * handle MAC lists, texts and typed values, and the function table tells the request decoder which
 * types to expect. Steps are chained so that the first failure stops the work with its code in
 * error, leaving the output or record partly filled; callers must discard it on 0.
 */
#include "protocol/MessageBodies.h"

#include "protocol/FunctionTable.h"
#include "protocol/MessageCodec.h"

#include <cstdio>
#include <cstring>

namespace {

// Indexed directly by the OP_ code, so the order must follow FunctionOperation.
constexpr const char* operationTexts[] = {"set", "set-default", "get", "execute"};

int Fail(ERRORINFO& error, int32_t code)
{
    // Setting the code alone also clears the detail text. The 0 lets a caller fail with a single
    // return statement.
    error.Set(code);
    return 0;
}

// The two codes whose detail text names the offending type.
int FailWithType(ERRORINFO& error, int32_t code, const char* format, int32_t type)
{
    // 32 octets are enough: the 11 characters of "value type=" or "index type=", at most 11 for a
    // 32-bit number with its sign, and the zero make 23.
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<int>(type));
    error.Set(code, text);
    return 0;
}

int FailValueType(ERRORINFO& error, int32_t type)
{
    return FailWithType(error, ERR_BAD_VALUE_TYPE, "value type=%d", type);
}

int FailIndexType(ERRORINFO& error, int32_t type)
{
    return FailWithType(error, ERR_BAD_INDEX_TYPE, "index type=%d", type);
}

int OpenBody(ERRORINFO& error, BERWRITER& out, int32_t kind, uint8_t*& lengthPlace)
{
    // The kind is added to the application identifier: kind 8 on the base 0x60 gives 0x68.
    // lengthPlace remembers where the length octets belong until BerCloseConstructed fills them
    // in.
    return BerOpenConstructed(error, out, static_cast<uint8_t>(BER_APPLICATION_BODY + kind),
                              lengthPlace);
}

// Every body decoder starts past the identifier; the body's length octets
// are stepped over and their value is not used.
int SkipBodyLength(ERRORINFO& error, BERREADER& in)
{
    uint32_t ignored = 0;
    return BerGetLength(error, in, ignored);
}

// Serves the bodies made of one or two integers. A null second leaves the second element out
// altogether; it does not send a zero.
int EncodeIntegers(ERRORINFO& error, BERWRITER& out, int32_t kind, int32_t first,
                   const int32_t* second)
{
    uint8_t* lengthPlace = nullptr;
    return OpenBody(error, out, kind, lengthPlace) && BerPutInteger(error, out, first) &&
           (!second || BerPutInteger(error, out, *second)) &&
           BerCloseConstructed(error, out, lengthPlace);
}

int EncodeResultBody(ERRORINFO& error, BERWRITER& out, int32_t kind, const RESULTBODY& body)
{
    return EncodeIntegers(error, out, kind, body.result, nullptr);
}

// A SEQUENCE of 6-octet OCTET STRINGs, one per MAC of the first count.
int PutMacSequence(ERRORINFO& error, BERWRITER& out, const uint8_t (*macs)[MAC_ADDRESS_SIZE],
                   int32_t count, int32_t max)
{
    // A count outside the array would send octets from beyond the record.
    if (count < 0 || count > max) {
        return Fail(error, ERR_BUFFER_EXHAUSTED);
    }
    uint8_t* lengthPlace = nullptr;
    if (!BerOpenConstructed(error, out, BER_SEQUENCE, lengthPlace)) {
        return 0;
    }
    // A count of 0 skips the loop and leaves an empty SEQUENCE, which GetMacSequence reads back as
    // count 0.
    for (int32_t i = 0; i < count; ++i) {
        if (!BerPutOctetString(error, out, macs[i], MAC_ADDRESS_SIZE)) {
            return 0;
        }
    }
    return BerCloseConstructed(error, out, lengthPlace);
}

// Reads MAC strings while the SEQUENCE has content left and fewer than max
// are stored; elements beyond max are not read. Unfilled entries are zeroed.
int GetMacSequence(ERRORINFO& error, BERREADER& in, uint8_t (*macs)[MAC_ADDRESS_SIZE], int32_t max,
                   int32_t& count)
{
    uint32_t length = 0;
    if (!BerGetSequence(error, in, length)) {
        return 0;
    }
    // The loop measures its progress by how far the reads have moved the cursor from here. With
    // one-octet lengths a MAC takes 8 octets, so a length of 24 gives three passes, at 0, 8 and
    // 16.
    const uint8_t* start = in.cursor;
    int32_t stored = 0;
    while (static_cast<size_t>(in.cursor - start) < length && stored < max) {
        // A failure here leaves count unwritten and the entries after the stored ones uncleared.
        if (!BerGetOctetString(error, in, macs[stored], MAC_ADDRESS_SIZE)) {
            return 0;
        }
        ++stored;
    }
    for (int32_t i = stored; i < max; ++i) {
        std::memset(macs[i], 0, MAC_ADDRESS_SIZE);
    }
    count = stored;
    return 1;
}

int PutText(ERRORINFO& error, BERWRITER& out, const char* text)
{
    // The scan stops at 64 octets even if no zero is found, so it stays inside the 65-octet field.
    // The terminating zero is not sent.
    const size_t length = strnlen(text, SEARCH_TEXT_SIZE);
    return BerPutOctetString(error, out, reinterpret_cast<const uint8_t*>(text), length);
}

int GetText(ERRORINFO& error, BERREADER& in, char* text)
{
    if (!BerGetOctetString(error, in, reinterpret_cast<uint8_t*>(text), SEARCH_TEXT_SIZE)) {
        return 0;
    }
    // The buffer must hold SEARCH_TEXT_SIZE + 1 octets. This last one ends a text that fills all
    // 64 places.
    text[SEARCH_TEXT_SIZE] = 0;
    return 1;
}

int PutValue(ERRORINFO& error, BERWRITER& out, int32_t valueType, const FUNCTIONVALUE& value,
             int32_t valueLength)
{
    // valueLength matters for octet strings alone; integers and NULL ignore it.
    switch (valueType) {
    case VALUE_INTEGER:
        return BerPutInteger(error, out, value.integer);
    case VALUE_OCTET_STRING:
        // A length outside the value's storage would send foreign octets.
        if (valueLength < 0 || static_cast<size_t>(valueLength) > FUNCTION_VALUE_SIZE) {
            return Fail(error, ERR_BUFFER_EXHAUSTED);
        }
        return BerPutOctetString(error, out, value.octets, static_cast<size_t>(valueLength));
    case VALUE_NULL:
        return BerPutNull(error, out);
    default:
        return FailValueType(error, valueType);
    }
}

int GetValue(ERRORINFO& error, BERREADER& in, int32_t valueType, FUNCTIONVALUE& value,
             int32_t& valueLength)
{
    // Cleared first so that an integer or NULL leaves 0 here; only an octet string stores a
    // length.
    valueLength = 0;
    switch (valueType) {
    case VALUE_INTEGER:
        return BerGetInteger(error, in, value.integer);
    case VALUE_OCTET_STRING:
        return BerGetOctetString(error, in, value.octets, FUNCTION_VALUE_SIZE, &valueLength);
    case VALUE_NULL:
        return BerGetNull(error, in);
    default:
        return FailValueType(error, valueType);
    }
}

// How many INTEGER index elements an index type carries: 0, 1 or 2; -1 for
// the MAC index, -2 for a type that is no INDEX_ code.
constexpr int IndexIntegerCount(int32_t indexType)
{
    // The codecs test the result with >= 1 and >= 2 (or < 1 and < 2), so the special cases must
    // stay negative and be handled before those tests count as "no integers". A new INDEX_ code
    // needs a case here, or requests using it fail with ERR_BAD_INDEX_TYPE.
    switch (indexType) {
    case INDEX_NONE:
        return 0;
    case INDEX_PORT:
    case INDEX_NUMBER:
    case INDEX_VLAN_ENTRY:
        return 1;
    case INDEX_NUMBER_PAIR:
    case INDEX_PORT_GROUP:
    case INDEX_PORT_COUNTER:
    case INDEX_PORT_VLAN_ENTRY:
        return 2;
    case INDEX_MAC_ADDRESS:
        return -1;
    default:
        return -2;
    }
}

}  // namespace

const char* GetOperationText(int32_t operation)
{
    // Guards the array access below: -1 or 4 gives nullptr, so callers must check before printing.
    if (operation < OP_SET || operation > OP_EXECUTE) {
        return nullptr;
    }
    return operationTexts[operation];
}

int32_t ClampResult(int32_t result)
{
    // For example 8 stays 8, while 9 and -1 both become 100. Callers can therefore switch on the
    // RESULT_ codes without meeting a stray number.
    return (result < RESULT_OK || result > RESULT_ILLEGAL_PARAMETER) ? int32_t{RESULT_UNKNOWN}
                                                                     : result;
}

// ---- Search request (kind 0) ----

int EncodeSearchRequest(ERRORINFO& error, BERWRITER& out, const SEARCHREQUEST& body)
{
    uint8_t* lengthPlace = nullptr;
    return OpenBody(error, out, MSG_SEARCH_REQUEST, lengthPlace) &&
           BerPutInteger(error, out, body.searchParameter) &&
           BerPutOctetString(error, out, body.managerMac, MAC_ADDRESS_SIZE) &&
           PutMacSequence(error, out, body.knownMacs, body.knownMacCount, SEARCH_KNOWN_MAC_MAX) &&
           BerCloseConstructed(error, out, lengthPlace);
}

int DecodeSearchRequest(ERRORINFO& error, BERREADER& in, SEARCHREQUEST& body)
{
    // The MAC list comes last, which is why GetMacSequence may leave surplus entries unread: no
    // element follows that would be misread.
    return SkipBodyLength(error, in) && BerGetInteger(error, in, body.searchParameter) &&
           BerGetOctetString(error, in, body.managerMac, MAC_ADDRESS_SIZE) &&
           GetMacSequence(error, in, body.knownMacs, SEARCH_KNOWN_MAC_MAX, body.knownMacCount);
}

// ---- Search response (kind 1) ----

int EncodeSearchResponse(ERRORINFO& error, BERWRITER& out, const SEARCHRESPONSE& body)
{
    uint8_t* lengthPlace = nullptr;
    return OpenBody(error, out, MSG_SEARCH_RESPONSE, lengthPlace) &&
           BerPutInteger(error, out, body.result) &&
           BerPutOctetString(error, out, body.referenceMac, MAC_ADDRESS_SIZE) &&
           BerPutInteger(error, out, body.settingsChecksum) && PutText(error, out, body.text1) &&
           PutText(error, out, body.text2) &&
           PutMacSequence(error, out, body.portMacs, body.portMacCount, SEARCH_PORT_MAC_MAX) &&
           BerCloseConstructed(error, out, lengthPlace);
}

int DecodeSearchResponse(ERRORINFO& error, BERREADER& in, SEARCHRESPONSE& body)
{
    if (!SkipBodyLength(error, in) || !BerGetInteger(error, in, body.result)) {
        return 0;
    }
    // Clamped before the rest is read, so the raw number does not remain in the record even if a
    // later element fails.
    body.result = ClampResult(body.result);
    return BerGetOctetString(error, in, body.referenceMac, MAC_ADDRESS_SIZE) &&
           BerGetInteger(error, in, body.settingsChecksum) && GetText(error, in, body.text1) &&
           GetText(error, in, body.text2) &&
           GetMacSequence(error, in, body.portMacs, SEARCH_PORT_MAC_MAX, body.portMacCount);
}

// ---- Result bodies (kinds 3, 5, 7, 13) ----

int EncodeFirmwarePrepareResponse(ERRORINFO& error, BERWRITER& out, const RESULTBODY& body)
{
    return EncodeResultBody(error, out, MSG_FIRMWARE_PREPARE_RESPONSE, body);
}

int EncodeFirmwareDataResponse(ERRORINFO& error, BERWRITER& out, const RESULTBODY& body)
{
    return EncodeResultBody(error, out, MSG_FIRMWARE_DATA_RESPONSE, body);
}

int EncodeFirmwareAbortResponse(ERRORINFO& error, BERWRITER& out, const RESULTBODY& body)
{
    return EncodeResultBody(error, out, MSG_FIRMWARE_ABORT_RESPONSE, body);
}

int EncodeConfigSyncResponse(ERRORINFO& error, BERWRITER& out, const RESULTBODY& body)
{
    return EncodeResultBody(error, out, MSG_CONFIG_SYNC_RESPONSE, body);
}

// Kinds 3, 5, 7 and 13 differ only in the identifier octet, already consumed by the envelope, so
// one decoder serves the four.
int DecodeResultBody(ERRORINFO& error, BERREADER& in, RESULTBODY& body)
{
    if (!SkipBodyLength(error, in) || !BerGetInteger(error, in, body.result)) {
        return 0;
    }
    body.result = ClampResult(body.result);
    return 1;
}

// ---- Firmware data request (kind 4) ----

int EncodeFirmwareData(ERRORINFO& error, BERWRITER& out, const FIRMWAREBLOCK& body)
{
    // A length outside the block would send octets from beyond the record.
    if (body.dataLength < 0 || static_cast<size_t>(body.dataLength) > FIRMWARE_BLOCK_SIZE) {
        return Fail(error, ERR_BUFFER_EXHAUSTED);
    }
    // Only the octets in use are sent: a block with dataLength 100 carries 100 octets, without
    // padding to 512.
    uint8_t* lengthPlace = nullptr;
    return OpenBody(error, out, MSG_FIRMWARE_DATA_REQUEST, lengthPlace) &&
           BerPutInteger(error, out, body.blockNumber) &&
           BerPutOctetString(error, out, body.data, static_cast<size_t>(body.dataLength)) &&
           BerCloseConstructed(error, out, lengthPlace);
}

int DecodeFirmwareData(ERRORINFO& error, BERREADER& in, FIRMWAREBLOCK& body)
{
    // dataLength is filled from the received string, so a short block keeps its true size.
    return SkipBodyLength(error, in) && BerGetInteger(error, in, body.blockNumber) &&
           BerGetOctetString(error, in, body.data, FIRMWARE_BLOCK_SIZE, &body.dataLength);
}

// ---- Function request (kind 8) ----

int EncodeFunctionRequest(ERRORINFO& error, BERWRITER& out, const FUNCTIONREQUEST& body)
{
    const int indexIntegers = IndexIntegerCount(body.indexType);
    // Built by shifting so that the high octet goes first whatever the host's byte order: 0x0402
    // is sent as 04 02.
    const uint8_t functionId[2] = {static_cast<uint8_t>(body.functionId >> 8),
                                   static_cast<uint8_t>(body.functionId)};
    uint8_t* bodyLength = nullptr;
    uint8_t* indexLength = nullptr;
    if (!OpenBody(error, out, MSG_FUNCTION_REQUEST, bodyLength) ||
        !BerPutInteger(error, out, body.reserved) || !BerPutInteger(error, out, body.operation) ||
        !BerPutOctetString(error, out, functionId, sizeof functionId) ||
        !PutValue(error, out, body.valueType, body.value, body.valueLength)) {
        return 0;
    }
    // An index type without a known layout stops here, after the value has been written, so the
    // output then holds an unfinished body.
    if (indexIntegers == -2) {
        return FailIndexType(error, body.indexType);
    }
    // The index SEQUENCE is written for INDEX_NONE too, just empty, because the decoder always
    // expects one.
    if (!BerOpenConstructed(error, out, BER_SEQUENCE, indexLength)) {
        return 0;
    }
    // The MAC index is a single octet string. Otherwise the count picks the integers: INDEX_PORT
    // sends index1, while INDEX_PORT_VLAN_ENTRY for port 3, entry 5 sends 3 and then 5.
    if (indexIntegers == -1) {
        if (!BerPutOctetString(error, out, body.indexMac, MAC_ADDRESS_SIZE)) {
            return 0;
        }
    } else if ((indexIntegers >= 1 && !BerPutInteger(error, out, body.index1)) ||
               (indexIntegers >= 2 && !BerPutInteger(error, out, body.index2))) {
        return 0;
    }
    // The inner SEQUENCE must be closed before the body that contains it, as the body's length
    // covers both.
    return BerCloseConstructed(error, out, indexLength) &&
           BerCloseConstructed(error, out, bodyLength);
}

int DecodeFunctionRequest(ERRORINFO& error, BERREADER& in, FUNCTIONREQUEST& body)
{
    uint8_t functionId[2] = {};
    if (!SkipBodyLength(error, in) || !BerGetInteger(error, in, body.reserved) ||
        !BerGetInteger(error, in, body.operation) ||
        !BerGetOctetString(error, in, functionId, sizeof functionId)) {
        return 0;
    }
    // Reverses the encoder's split: 04 02 becomes 0x0402.
    body.functionId = static_cast<uint16_t>((functionId[0] << 8) | functionId[1]);
    // The index type is not sent, and the expected value type is not taken from the message
    // either. Both come from the table row, so an ID without a row cannot be decoded further.
    const FUNCTIONINFO* info = FindFunctionById(body.functionId);
    if (!info) {
        return Fail(error, ERR_BUFFER_EXHAUSTED);
    }
    // A get or set-default carries NULL whatever the function's type. A set of "port-speed" must
    // carry the table's INTEGER, but a get of it a NULL. For OP_EXECUTE the table's type applies,
    // which is NULL for "restart".
    const bool carriesNoValue = body.operation == OP_GET || body.operation == OP_SET_DEFAULT;
    body.valueType = carriesNoValue ? int32_t{VALUE_NULL} : info->valueType;
    body.indexType = info->indexType;
    // Index fields the function does not use end up zero and not left over from an earlier use of
    // the record.
    body.index1 = 0;
    body.index2 = 0;
    std::memset(body.indexMac, 0, sizeof body.indexMac);
    if (!GetValue(error, in, body.valueType, body.value, body.valueLength)) {
        return 0;
    }
    // The SEQUENCE header is required but its length is not used; the table's index type decides
    // how many elements are read.
    uint32_t ignored = 0;
    if (!BerGetSequence(error, in, ignored)) {
        return 0;
    }
    const int indexIntegers = IndexIntegerCount(body.indexType);
    if (indexIntegers == -2) {
        return FailIndexType(error, body.indexType);
    }
    if (indexIntegers == -1) {
        return BerGetOctetString(error, in, body.indexMac, MAC_ADDRESS_SIZE);
    }
    // Each left-hand test skips a read that does not apply: a count of 0 reads nothing and
    // succeeds, 1 reads index1, 2 reads both.
    return (indexIntegers < 1 || BerGetInteger(error, in, body.index1)) &&
           (indexIntegers < 2 || BerGetInteger(error, in, body.index2));
}

// ---- Function response (kind 9) ----

int EncodeFunctionResponse(ERRORINFO& error, BERWRITER& out, const FUNCTIONRESPONSE& body)
{
    uint8_t* lengthPlace = nullptr;
    // The response carries no function ID, so the receiver has to know from elsewhere which
    // request it answers.
    return OpenBody(error, out, MSG_FUNCTION_RESPONSE, lengthPlace) &&
           BerPutInteger(error, out, body.result) && BerPutInteger(error, out, body.reserved) &&
           PutValue(error, out, body.valueType, body.value, body.valueLength) &&
           BerCloseConstructed(error, out, lengthPlace);
}

int DecodeFunctionResponse(ERRORINFO& error, BERREADER& in, FUNCTIONRESPONSE& body)
{
    if (!SkipBodyLength(error, in) || !BerGetInteger(error, in, body.result) ||
        !BerGetInteger(error, in, body.reserved)) {
        return 0;
    }
    body.result = ClampResult(body.result);
    // The value's type is whatever the switch sent; the caller judges it.
    if (in.left < 1) {
        // The identifier is read directly from the buffer below, so at least one octet must be
        // left.
        return Fail(error, ERR_BUFFER_EXHAUSTED);
    }
    // Only a look ahead: the cursor stays put, because GetValue reads the same identifier again.
    const uint8_t identifier = *in.cursor;
    // The top two bits hold the class and the next one marks constructed encodings, so each test
    // has its own error: 0x69 fails here, 0x30 (a SEQUENCE) fails the next test.
    if (identifier & 0xC0) {  // not universal
        return Fail(error, ERR_RX_BAD_CLASS);
    }
    if (identifier & 0x20) {  // constructed
        return Fail(error, ERR_RX_BAD_PC);
    }
    // Class and constructed bits are zero by now, leaving just the tag number. A BOOLEAN, 0x01,
    // ends as ERR_RX_BAD_TAG.
    switch (identifier) {
    case BER_INTEGER:
        body.valueType = VALUE_INTEGER;
        break;
    case BER_OCTET_STRING:
        body.valueType = VALUE_OCTET_STRING;
        break;
    case BER_NULL:
        body.valueType = VALUE_NULL;
        break;
    default:
        return Fail(error, ERR_RX_BAD_TAG);
    }
    return GetValue(error, in, body.valueType, body.value, body.valueLength);
}

// ---- Configuration-check response (kind 11) ----

int EncodeConfigCheckResponse(ERRORINFO& error, BERWRITER& out, const CONFIGCHECKRESPONSE& body)
{
    // Passing the checksum's address makes EncodeIntegers write it as the second element.
    return EncodeIntegers(error, out, MSG_CONFIG_CHECK_RESPONSE, body.result,
                          &body.settingsChecksum);
}

int DecodeConfigCheckResponse(ERRORINFO& error, BERREADER& in, CONFIGCHECKRESPONSE& body)
{
    if (!SkipBodyLength(error, in) || !BerGetInteger(error, in, body.result) ||
        !BerGetInteger(error, in, body.settingsChecksum)) {
        return 0;
    }
    // Clamped only after both integers were read; if the checksum fails, body.result may still
    // hold the raw number.
    body.result = ClampResult(body.result);
    return 1;
}

// ---- Notifications (kinds 20, 21, 23): ports are bounded by the receiver ----

int EncodePortLinkUp(ERRORINFO& error, BERWRITER& out, const PORTLINKUP& body)
{
    return EncodeIntegers(error, out, MSG_PORT_LINK_UP, body.port, &body.linkStatus);
}

int DecodePortLinkUp(ERRORINFO& error, BERREADER& in, PORTLINKUP& body)
{
    // linkStatus is passed on exactly as received, so the receiver must allow for unexpected
    // values.
    return SkipBodyLength(error, in) && BerGetInteger(error, in, body.port) &&
           BerGetInteger(error, in, body.linkStatus);
}

int EncodePortLinkDown(ERRORINFO& error, BERWRITER& out, const PORTNOTICE& body)
{
    return EncodeIntegers(error, out, MSG_PORT_LINK_DOWN, body.port, nullptr);
}

int EncodePortLoopDetected(ERRORINFO& error, BERWRITER& out, const PORTNOTICE& body)
{
    return EncodeIntegers(error, out, MSG_PORT_LOOP_DETECTED, body.port, nullptr);
}

// Link-down and loop-detected notices have the same single element; the caller tells them apart by
// the message kind, which the record does not hold.
int DecodePortNotice(ERRORINFO& error, BERREADER& in, PORTNOTICE& body)
{
    return SkipBodyLength(error, in) && BerGetInteger(error, in, body.port);
}
