#pragma once
// The bodies of the non-empty message kinds: their in-memory records (members
// of the body union of SWITCHPACKET), the protocol's enumerations and one
// encoder and one decoder per body. The codecs hold no state and may run on
// every thread at once; the records are plain data without pointers.

#include "protocol/ErrorInfo.h"

#include <cstddef>
#include <cstdint>

struct BERWRITER;
struct BERREADER;

// Function operations.
enum FunctionOperation : int32_t {
    OP_SET = 0,          // write the value carried in the request
    OP_SET_DEFAULT = 1,  // return to the default; value sent as NULL
    OP_GET = 2,          // read the value; value sent as NULL
    OP_EXECUTE = 3,      // run a command; value sent as NULL
};

// The operation's word ("set", "set-default", "get", "execute"), or nullptr
// for a value that is no OP_ code.
const char* GetOperationText(int32_t operation);

// Value types of a function request or response.
enum ValueType : int32_t {
    VALUE_INTEGER = 0,       // INTEGER, a 64-bit signed value
    VALUE_OCTET_STRING = 1,  // OCTET STRING of up to FUNCTION_VALUE_SIZE octets
    VALUE_NULL = 2,          // NULL
};

// Index types: which index elements a function request carries.
enum IndexType : int32_t {
    INDEX_NONE = 0,             // none
    INDEX_PORT = 1,             // INTEGER port, from 1
    INDEX_MAC_ADDRESS = 2,      // OCTET STRING of 6 octets
    INDEX_NUMBER = 3,           // INTEGER
    INDEX_VLAN_ENTRY = 4,       // INTEGER VLAN table entry, from 1
    INDEX_NUMBER_PAIR = 5,      // INTEGER, INTEGER
    INDEX_PORT_GROUP = 6,       // INTEGER port, INTEGER multiple-VLAN group
    INDEX_PORT_COUNTER = 7,     // INTEGER port, INTEGER frame-counter slot
    INDEX_PORT_VLAN_ENTRY = 8,  // INTEGER port, INTEGER VLAN table entry
};

// Results of the switch's responses.
enum ResponseResult : int32_t {
    RESULT_OK = 0,
    RESULT_BUSY = 1,
    RESULT_PENDING = 2,
    RESULT_MAGIC_MISMATCH = 3,
    RESULT_CHECKSUM_MISMATCH = 4,
    RESULT_FLASH_WRITE_FAILED = 5,
    RESULT_NO_SUCH_FUNCTION = 6,
    RESULT_ILLEGAL_ACCESS = 7,
    RESULT_ILLEGAL_PARAMETER = 8,
    RESULT_UNKNOWN = 100,  // any received result outside 0 to 8
};

// A received result outside RESULT_OK..RESULT_ILLEGAL_PARAMETER becomes
// RESULT_UNKNOWN; the others stay.
int32_t ClampResult(int32_t result);

constexpr size_t MAC_ADDRESS_SIZE = 6;
constexpr size_t FUNCTION_VALUE_SIZE = 65;  // octets of a string value
constexpr size_t FIRMWARE_BLOCK_SIZE = 512;
constexpr int32_t SEARCH_KNOWN_MAC_MAX = 8;
constexpr int32_t SEARCH_PORT_MAC_MAX = 24;
constexpr size_t SEARCH_TEXT_SIZE = 64;  // octets of text1/text2 before their zero

// Kind 0, sent by the tool to the request multicast.
struct SEARCHREQUEST {
    int32_t searchParameter;
    uint8_t managerMac[MAC_ADDRESS_SIZE];
    uint8_t knownMacs[SEARCH_KNOWN_MAC_MAX][MAC_ADDRESS_SIZE];
    int32_t knownMacCount;  // valid entries of knownMacs, 0 to 8
};

// Kind 1, a switch's answer to a search.
struct SEARCHRESPONSE {
    int32_t result;  // clamped on receipt
    uint8_t referenceMac[MAC_ADDRESS_SIZE];
    int32_t settingsChecksum;
    char text1[SEARCH_TEXT_SIZE + 1];                         // zero-terminated
    char text2[SEARCH_TEXT_SIZE + 1];                         // zero-terminated
    uint8_t portMacs[SEARCH_PORT_MAC_MAX][MAC_ADDRESS_SIZE];  // from port 1; zero for none
    int32_t portMacCount;                                     // entries received, 0 to 24
};

// Kind 4, one record of a firmware image.
struct FIRMWAREBLOCK {
    int32_t blockNumber;  // from 0
    uint8_t data[FIRMWARE_BLOCK_SIZE];
    int32_t dataLength;  // octets of data in use, 0 to 512
};

// The value of a function request or response: the integer for
// VALUE_INTEGER, the octets (valueLength of them) for VALUE_OCTET_STRING.
union FUNCTIONVALUE {
    int64_t integer;
    uint8_t octets[FUNCTION_VALUE_SIZE];
};

// Kind 8. The caller fills valueType and indexType. index1/index2 carry the
// integer index elements; indexMac the MAC of INDEX_MAC_ADDRESS.
struct FUNCTIONREQUEST {
    int32_t reserved;   // 0 in every request
    int32_t operation;  // OP_ code
    uint16_t functionId;
    FUNCTIONVALUE value;
    int32_t index1;
    int32_t index2;
    uint8_t indexMac[MAC_ADDRESS_SIZE];
    int32_t valueType;    // VALUE_ code of value
    int32_t valueLength;  // octets of value.octets in use, 0 to 65
    int32_t indexType;    // INDEX_ code
};

// Kind 9. valueType is what the switch sent.
struct FUNCTIONRESPONSE {
    int32_t result;  // clamped on receipt
    int32_t reserved;
    FUNCTIONVALUE value;
    int32_t valueType;
    int32_t valueLength;
};

// Kinds 3, 5, 7 and 13.
struct RESULTBODY {
    int32_t result;  // clamped on receipt
};

// Kind 11.
struct CONFIGCHECKRESPONSE {
    int32_t result;  // clamped on receipt
    int32_t settingsChecksum;
};

// Kind 20. Neither field is clamped by the decoder.
struct PORTLINKUP {
    int32_t port;  // from 1
    int32_t linkStatus;
};

// Kinds 21 and 23. The port is not bounded by the decoder.
struct PORTNOTICE {
    int32_t port;  // from 1
};

// The body union of SWITCHPACKET; which member is valid follows from the
// packet's applicationNumber. The small bodies all start at its first octet.
// A new body is all zero: the largest member is zero-initialised.
union PACKETBODY {
    RESULTBODY resultBody;                    // kinds 3, 5, 7, 13
    CONFIGCHECKRESPONSE configCheckResponse;  // kind 11
    PORTLINKUP portLinkUp;                    // kind 20
    PORTNOTICE portNotice;                    // kinds 21, 23
    SEARCHREQUEST searchRequest;              // kind 0
    SEARCHRESPONSE searchResponse;            // kind 1
    FIRMWAREBLOCK firmwareBlock = {};         // kind 4
    FUNCTIONREQUEST functionRequest;          // kind 8
    FUNCTIONRESPONSE functionResponse;        // kind 9
};

// Body encoders: each writes the identifier octet 0x60 + n, the three length
// octets 82 hi lo (filled in when the body is complete) and the elements.
// Body decoders: called after the envelope has read the identifier octet;
// each steps over the body's length octets without using their value, then
// reads the elements. All return 1, or 0 with the code in error.
int EncodeSearchRequest(ERRORINFO& error, BERWRITER& out, const SEARCHREQUEST& body);
int DecodeSearchRequest(ERRORINFO& error, BERREADER& in, SEARCHREQUEST& body);
int EncodeSearchResponse(ERRORINFO& error, BERWRITER& out, const SEARCHRESPONSE& body);
int DecodeSearchResponse(ERRORINFO& error, BERREADER& in, SEARCHRESPONSE& body);
int EncodeFirmwarePrepareResponse(ERRORINFO& error, BERWRITER& out, const RESULTBODY& body);
int EncodeFirmwareData(ERRORINFO& error, BERWRITER& out, const FIRMWAREBLOCK& body);
int DecodeFirmwareData(ERRORINFO& error, BERREADER& in, FIRMWAREBLOCK& body);
int EncodeFirmwareDataResponse(ERRORINFO& error, BERWRITER& out, const RESULTBODY& body);
int EncodeFirmwareAbortResponse(ERRORINFO& error, BERWRITER& out, const RESULTBODY& body);
int EncodeFunctionRequest(ERRORINFO& error, BERWRITER& out, const FUNCTIONREQUEST& body);
int DecodeFunctionRequest(ERRORINFO& error, BERREADER& in, FUNCTIONREQUEST& body);
int EncodeFunctionResponse(ERRORINFO& error, BERWRITER& out, const FUNCTIONRESPONSE& body);
int DecodeFunctionResponse(ERRORINFO& error, BERREADER& in, FUNCTIONRESPONSE& body);
int EncodeConfigCheckResponse(ERRORINFO& error, BERWRITER& out, const CONFIGCHECKRESPONSE& body);
int DecodeConfigCheckResponse(ERRORINFO& error, BERREADER& in, CONFIGCHECKRESPONSE& body);
int EncodeConfigSyncResponse(ERRORINFO& error, BERWRITER& out, const RESULTBODY& body);
int DecodeResultBody(ERRORINFO& error, BERREADER& in, RESULTBODY& body);
int EncodePortLinkUp(ERRORINFO& error, BERWRITER& out, const PORTLINKUP& body);
int DecodePortLinkUp(ERRORINFO& error, BERREADER& in, PORTLINKUP& body);
int EncodePortLinkDown(ERRORINFO& error, BERWRITER& out, const PORTNOTICE& body);
int EncodePortLoopDetected(ERRORINFO& error, BERWRITER& out, const PORTNOTICE& body);
int DecodePortNotice(ERRORINFO& error, BERREADER& in, PORTNOTICE& body);

static_assert(sizeof(FIRMWAREBLOCK) == sizeof(PACKETBODY), "firmwareBlock must span the union");
