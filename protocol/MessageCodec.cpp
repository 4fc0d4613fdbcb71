/*
 * Converts a whole SWITCHPACKET to BER octets and back, with one table deciding which body codec
 * handles which message kind. EncodeMessage looks up the row, opens a SEQUENCE, writes the header
 * fields and the body through the row's encoder, then fills in the SEQUENCE length and pads a
 * short message. DecodeMessage reads the same fields in the same order and picks the row from the
 * tag of the body's identifier octet. Everything passes through a BERWRITER or BERREADER, whose
 * cursor and remaining count must move together, since the bounds checks rely on the count. Calls
 * are chained with &&, so the first failure ends the work and leaves its code in the error record.
 */
#include "protocol/MessageCodec.h"

#include <cstring>

namespace {

// An identifier octet holds the class in its top two bits, the constructed flag in the next and
// the tag number in the low five. 0x61, for example, is application class, constructed, tag 1.
constexpr uint8_t CLASS_MASK = 0xC0;
constexpr uint8_t CLASS_APPLICATION = 0x40;
constexpr uint8_t CONSTRUCTED = 0x20;
constexpr uint8_t TAG_MASK = 0x1F;
constexpr uint8_t LONG_LENGTH_2 = 0x82;  // 0x82 hi lo: the form of every constructed length
constexpr size_t MAX_LENGTH = 0xFFFF;

// Returns 0 so that a caller can record the code and report failure in a single return statement.
int Fail(ERRORINFO& error, int32_t code)
{
    error.Set(code);
    return 0;
}

// Octets the shortest definite form of a length takes.
size_t LengthSize(size_t length)
{
    // 127 takes one octet, 128 takes two (81 80) and 256 takes three (82 01 00). Three octets
    // suffice only up to MAX_LENGTH, which PutPrimitive enforces before it relies on this size.
    return length < 0x80 ? 1 : length <= 0xFF ? 2 : 3;
}

// Writes a length in its shortest form; room is checked by the caller.
void WriteLength(BERWRITER& out, size_t length)
{
    // 5 is written as 05, 200 as 81 C8 and 300 as 82 01 2C. The last octet is common to all three
    // forms, and the cast keeps just the low eight bits.
    if (length >= 0x100) {
        *out.cursor++ = LONG_LENGTH_2;
        *out.cursor++ = static_cast<uint8_t>(length >> 8);
    } else if (length >= 0x80) {
        *out.cursor++ = 0x81;
    }
    *out.cursor++ = static_cast<uint8_t>(length);
    // The count is lowered once for the whole length, so it must use the same thresholds as the
    // branches above; otherwise cursor and count would drift apart.
    out.left -= LengthSize(length);
}

// Writes a primitive element: identifier, shortest length, content.
int PutPrimitive(ERRORINFO& error, BERWRITER& out, uint8_t identifier, const uint8_t* content,
                 size_t length)
{
    // The limit is tested first, which also keeps the sum on the right from overflowing. The whole
    // element is checked before its first octet is written, so a failure leaves the writer
    // unchanged.
    if (length > MAX_LENGTH || out.left < 1 + LengthSize(length) + length) {
        return Fail(error, ERR_BUFFER_EXHAUSTED);
    }
    *out.cursor++ = identifier;
    --out.left;
    WriteLength(out, length);
    // BerPutNull passes a null content pointer with length 0, which must not reach memcpy.
    if (length > 0) {
        std::memcpy(out.cursor, content, length);
        out.cursor += length;
        out.left -= length;
    }
    return 1;
}

// Opens and closes at once, so the length stays 0. The kind is added to the identifier base and
// has to fit the five tag bits: kind 22 gives 0x60 + 22 = 0x76.
int EncodeEmptyBody(ERRORINFO& error, BERWRITER& out, int32_t kind)
{
    uint8_t* lengthPlace = nullptr;
    return BerOpenConstructed(error, out, static_cast<uint8_t>(BER_APPLICATION_BODY + kind),
                              lengthPlace) &&
           BerCloseConstructed(error, out, lengthPlace);
}

// One row per message kind: how its body is written and read. The body
// codecs take their own record; the adapters below pick it out of the union.
using BodyEncoder = int (*)(ERRORINFO&, BERWRITER&, const PACKETBODY&);
using BodyDecoder = int (*)(ERRORINFO&, BERREADER&, PACKETBODY&);

// Both function pointers take the whole PACKETBODY, so that codecs with different record types can
// share one table.
struct MESSAGEKINDROW {
    int32_t kind;
    BodyEncoder encode;
    BodyDecoder decode;
};

// The codec and the union member are template arguments, so each pair yields a plain function that
// matches BodyEncoder. The compiler rejects a member whose type the codec does not accept.
template <auto Encode, auto Member>
int EncodeBody(ERRORINFO& error, BERWRITER& out, const PACKETBODY& body)
{
    return Encode(error, out, body.*Member);
}

template <auto Decode, auto Member>
int DecodeBody(ERRORINFO& error, BERREADER& in, PACKETBODY& body)
{
    return Decode(error, in, body.*Member);
}

// For kinds without content: the union is not touched, and the encoder needs only the writer.
template <auto Encode>
int EncodeNoBody(ERRORINFO& error, BERWRITER& out, const PACKETBODY&)
{
    return Encode(error, out);
}

// Leaves the body as the caller passed it, so its contents mean nothing after one of these kinds
// is decoded.
int DecodeNoBody(ERRORINFO& error, BERREADER& in, PACKETBODY&)
{
    return DecodeEmptyBody(error, in);
}

// Both directions and IsMessageKind depend on this table, so a new kind needs a row here to be
// encoded, decoded or recognised. Row order is free, but kinds must be unique because the search
// stops at the first match. Several kinds share a union member, such as resultBody;
// applicationNumber tells them apart.
constexpr MESSAGEKINDROW messageKinds[] = {
    {MSG_SEARCH_REQUEST, EncodeBody<EncodeSearchRequest, &PACKETBODY::searchRequest>,
     DecodeBody<DecodeSearchRequest, &PACKETBODY::searchRequest>},
    {MSG_SEARCH_RESPONSE, EncodeBody<EncodeSearchResponse, &PACKETBODY::searchResponse>,
     DecodeBody<DecodeSearchResponse, &PACKETBODY::searchResponse>},
    {MSG_FIRMWARE_PREPARE_REQUEST, EncodeNoBody<EncodeFirmwarePrepareRequest>, DecodeNoBody},
    {MSG_FIRMWARE_PREPARE_RESPONSE,
     EncodeBody<EncodeFirmwarePrepareResponse, &PACKETBODY::resultBody>,
     DecodeBody<DecodeResultBody, &PACKETBODY::resultBody>},
    {MSG_FIRMWARE_DATA_REQUEST, EncodeBody<EncodeFirmwareData, &PACKETBODY::firmwareBlock>,
     DecodeBody<DecodeFirmwareData, &PACKETBODY::firmwareBlock>},
    {MSG_FIRMWARE_DATA_RESPONSE, EncodeBody<EncodeFirmwareDataResponse, &PACKETBODY::resultBody>,
     DecodeBody<DecodeResultBody, &PACKETBODY::resultBody>},
    {MSG_FIRMWARE_ABORT_REQUEST, EncodeNoBody<EncodeFirmwareAbortRequest>, DecodeNoBody},
    {MSG_FIRMWARE_ABORT_RESPONSE, EncodeBody<EncodeFirmwareAbortResponse, &PACKETBODY::resultBody>,
     DecodeBody<DecodeResultBody, &PACKETBODY::resultBody>},
    {MSG_FUNCTION_REQUEST, EncodeBody<EncodeFunctionRequest, &PACKETBODY::functionRequest>,
     DecodeBody<DecodeFunctionRequest, &PACKETBODY::functionRequest>},
    {MSG_FUNCTION_RESPONSE, EncodeBody<EncodeFunctionResponse, &PACKETBODY::functionResponse>,
     DecodeBody<DecodeFunctionResponse, &PACKETBODY::functionResponse>},
    {MSG_CONFIG_CHECK_REQUEST, EncodeNoBody<EncodeConfigCheckRequest>, DecodeNoBody},
    {MSG_CONFIG_CHECK_RESPONSE,
     EncodeBody<EncodeConfigCheckResponse, &PACKETBODY::configCheckResponse>,
     DecodeBody<DecodeConfigCheckResponse, &PACKETBODY::configCheckResponse>},
    {MSG_CONFIG_SYNC_REQUEST, EncodeNoBody<EncodeConfigSyncRequest>, DecodeNoBody},
    {MSG_CONFIG_SYNC_RESPONSE, EncodeBody<EncodeConfigSyncResponse, &PACKETBODY::resultBody>,
     DecodeBody<DecodeResultBody, &PACKETBODY::resultBody>},
    {MSG_LEAVE_NOTICE, EncodeNoBody<EncodeLeaveNotice>, DecodeNoBody},
    {MSG_PORT_LINK_UP, EncodeBody<EncodePortLinkUp, &PACKETBODY::portLinkUp>,
     DecodeBody<DecodePortLinkUp, &PACKETBODY::portLinkUp>},
    {MSG_PORT_LINK_DOWN, EncodeBody<EncodePortLinkDown, &PACKETBODY::portNotice>,
     DecodeBody<DecodePortNotice, &PACKETBODY::portNotice>},
    {MSG_FAN_ALARM, EncodeNoBody<EncodeFanAlarm>, DecodeNoBody},
    {MSG_PORT_LOOP_DETECTED, EncodeBody<EncodePortLoopDetected, &PACKETBODY::portNotice>,
     DecodeBody<DecodePortNotice, &PACKETBODY::portNotice>},
};

// Returns a pointer into the constant table, or null for a number without a row, such as 15.
// Callers must test for null before using the row.
const MESSAGEKINDROW* FindMessageKind(int32_t applicationNumber)
{
    for (const MESSAGEKINDROW& row : messageKinds) {
        if (row.kind == applicationNumber) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

int IsMessageKind(int32_t applicationNumber)
{
    return FindMessageKind(applicationNumber) != nullptr;
}

// ---- Writers ----

int BerPutIdentifier(ERRORINFO& error, BERWRITER& out, uint8_t identifier)
{
    if (out.left < 1) {
        return Fail(error, ERR_BUFFER_EXHAUSTED);
    }
    *out.cursor++ = identifier;
    --out.left;
    return 1;
}

int BerOpenConstructed(ERRORINFO& error, BERWRITER& out, uint8_t identifier, uint8_t*& lengthPlace)
{
    // Room for the identifier and three length octets is required up front, so lengthPlace is set
    // only when all four can be written.
    if (out.left < 4) {
        return Fail(error, ERR_BUFFER_EXHAUSTED);
    }
    *out.cursor++ = identifier;
    lengthPlace = out.cursor;
    *out.cursor++ = LONG_LENGTH_2;
    *out.cursor++ = 0;
    *out.cursor++ = 0;
    out.left -= 4;
    return 1;
}

// Call this after the last octet of the content, nested elements included, because the length is
// measured up to the current cursor. The writer's count needs no change, as opening the element
// already paid for the length octets.
int BerCloseConstructed(ERRORINFO& error, const BERWRITER& out, uint8_t* lengthPlace)
{
    // Content starts behind the three reserved octets. With 300 octets written since then, the
    // length becomes 82 01 2C.
    const size_t length = static_cast<size_t>(out.cursor - (lengthPlace + 3));
    if (length > MAX_LENGTH) {
        return Fail(error, ERR_BUFFER_EXHAUSTED);
    }
    lengthPlace[1] = static_cast<uint8_t>(length >> 8);
    lengthPlace[2] = static_cast<uint8_t>(length);
    return 1;
}

int BerPutInteger(ERRORINFO& error, BERWRITER& out, int64_t value)
{
    // The value's octets read as unsigned, most significant first, with one
    // spare octet in front for the 0x00 that keeps a set top bit positive.
    uint8_t octets[9] = {};
    const uint64_t bits = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        octets[1 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    }
    // Skips leading zero octets but stops at the last one, so the value 0 still gets one content
    // octet.
    size_t first = 1;
    while (first < 8 && octets[first] == 0) {
        ++first;
    }
    // Steps back onto a zero octet: 128 is written as 00 80, since 80 alone would be read as -128.
    // For a negative value this reaches the spare octet at index 0, so -1 becomes 00 and eight FF
    // octets, which BerGetInteger turns back into -1 by keeping the last eight.
    if (octets[first] & 0x80) {
        --first;
    }
    return PutPrimitive(error, out, BER_INTEGER, octets + first, sizeof octets - first);
}

int BerPutOctetString(ERRORINFO& error, BERWRITER& out, const uint8_t* octets, size_t length)
{
    return PutPrimitive(error, out, BER_OCTET_STRING, octets, length);
}

int BerPutNull(ERRORINFO& error, BERWRITER& out)
{
    return PutPrimitive(error, out, BER_NULL, nullptr, 0);
}

// ---- Readers ----

int BerGetLength(ERRORINFO& error, BERREADER& in, uint32_t& length)
{
    // The result is not compared with the octets left in the input; callers that go on to use the
    // content must do that themselves.
    if (in.left < 1) {
        return Fail(error, ERR_RX_BAD_LENGTH);
    }
    const uint8_t first = *in.cursor++;
    --in.left;
    if (first < 0x80) {
        length = first;
        return 1;
    }
    uint32_t value = 0;
    // The low seven bits give the number of length octets that follow: 82 01 2C reads two and
    // yields 300. With 0x80 the loop does not run and the value stays 0.
    for (int count = first & 0x7F; count > 0; --count) {
        if (in.left < 1) {
            return Fail(error, ERR_RX_BAD_LENGTH);
        }
        value = (value << 8) | *in.cursor++;
        --in.left;
    }
    length = value;
    return 1;
}

int BerGetIdentifier(ERRORINFO& error, BERREADER& in, uint8_t expected)
{
    if (in.left < 1) {
        return Fail(error, ERR_BUFFER_EXHAUSTED);
    }
    // Only looks at the octet, so a mismatch leaves the reader where it was. The order of the
    // tests decides the code reported: 0x30 where 0x02 is expected differs in both flag and tag,
    // and gives ERR_RX_BAD_PC.
    const uint8_t identifier = *in.cursor;
    if ((identifier & CLASS_MASK) != (expected & CLASS_MASK)) {
        return Fail(error, ERR_RX_BAD_CLASS);
    }
    if ((identifier & CONSTRUCTED) != (expected & CONSTRUCTED)) {
        return Fail(error, ERR_RX_BAD_PC);
    }
    if ((identifier & TAG_MASK) != (expected & TAG_MASK)) {
        return Fail(error, ERR_RX_BAD_TAG);
    }
    ++in.cursor;
    --in.left;
    return 1;
}

namespace {

// Identifier and length of a primitive element whose content must lie
// within the input.
int GetPrimitiveHeader(ERRORINFO& error, BERREADER& in, uint8_t expected, uint32_t& length)
{
    if (!BerGetIdentifier(error, in, expected) || !BerGetLength(error, in, length)) {
        return 0;
    }
    // Callers advance by this length and read the content without further checks, so it must not
    // exceed what is left.
    if (length > in.left) {
        return Fail(error, ERR_RX_BAD_LENGTH);
    }
    return 1;
}

}  // namespace

int BerGetInteger(ERRORINFO& error, BERREADER& in, int64_t& value)
{
    uint32_t length = 0;
    if (!GetPrimitiveHeader(error, in, BER_INTEGER, length)) {
        return 0;
    }
    // The reader moves past the full content before the length is cut to eight, so the next
    // element is found even when leading octets are dropped.
    const uint8_t* content = in.cursor;
    in.cursor += length;
    in.left -= length;
    if (length > 8) {
        content += length - 8;
        length = 8;
    }
    // Starting from all ones sign-extends a negative content of fewer than
    // eight octets; eight octets shift the start value out entirely.
    uint64_t bits = (length > 0 && (content[0] & 0x80)) ? ~uint64_t{0} : 0;
    // A single FF gives -1, 00 80 gives 128, and empty content gives 0.
    for (uint32_t i = 0; i < length; ++i) {
        bits = (bits << 8) | content[i];
    }
    value = static_cast<int64_t>(bits);
    return 1;
}

int BerGetInteger(ERRORINFO& error, BERREADER& in, int32_t& value)
{
    int64_t wide = 0;
    if (!BerGetInteger(error, in, wide)) {
        return 0;
    }
    // Going through uint32_t drops the upper half without a range check, so a wire value of 2^32 +
    // 5 arrives as 5. The output is left alone if reading fails.
    value = static_cast<int32_t>(static_cast<uint32_t>(wide));
    return 1;
}

int BerGetOctetString(ERRORINFO& error, BERREADER& in, uint8_t* buffer, size_t capacity,
                      int32_t* copied)
{
    uint32_t length = 0;
    if (!GetPrimitiveHeader(error, in, BER_OCTET_STRING, length)) {
        return 0;
    }
    // With a capacity of 6, an element of 4 octets is followed by two zeros in the buffer, while
    // one of 8 loses its last two. Neither case is an error.
    const size_t stored = length < capacity ? length : capacity;
    if (stored > 0) {
        std::memcpy(buffer, in.cursor, stored);
    }
    if (stored < capacity) {
        std::memset(buffer + stored, 0, capacity - stored);
    }
    if (copied) {
        *copied = static_cast<int32_t>(stored);
    }
    // Advances by the element's own length, not by the count stored; otherwise the cut-off octets
    // would be read as the next element.
    in.cursor += length;
    in.left -= length;
    return 1;
}

int BerGetNull(ERRORINFO& error, BERREADER& in)
{
    uint32_t length = 0;
    if (!BerGetIdentifier(error, in, BER_NULL) || !BerGetLength(error, in, length)) {
        return 0;
    }
    if (length != 0) {
        return Fail(error, ERR_RX_BAD_LENGTH);
    }
    return 1;
}

int BerGetSequence(ERRORINFO& error, BERREADER& in, uint32_t& length)
{
    if (!BerGetIdentifier(error, in, BER_SEQUENCE) || !BerGetLength(error, in, length)) {
        return 0;
    }
    // The reader is not narrowed to the sequence, so the caller has to use the returned length to
    // know where it ends.
    if (length > in.left) {
        return Fail(error, ERR_RX_BAD_LENGTH);
    }
    return 1;
}

// ---- Empty bodies ----

int EncodeFirmwarePrepareRequest(ERRORINFO& error, BERWRITER& out)
{
    // Like the other empty bodies, this takes four octets, here 62 82 00 00.
    return EncodeEmptyBody(error, out, MSG_FIRMWARE_PREPARE_REQUEST);
}

int EncodeFirmwareAbortRequest(ERRORINFO& error, BERWRITER& out)
{
    return EncodeEmptyBody(error, out, MSG_FIRMWARE_ABORT_REQUEST);
}

int EncodeConfigCheckRequest(ERRORINFO& error, BERWRITER& out)
{
    return EncodeEmptyBody(error, out, MSG_CONFIG_CHECK_REQUEST);
}

int EncodeConfigSyncRequest(ERRORINFO& error, BERWRITER& out)
{
    return EncodeEmptyBody(error, out, MSG_CONFIG_SYNC_REQUEST);
}

int EncodeLeaveNotice(ERRORINFO& error, BERWRITER& out)
{
    return EncodeEmptyBody(error, out, MSG_LEAVE_NOTICE);
}

int EncodeFanAlarm(ERRORINFO& error, BERWRITER& out)
{
    return EncodeEmptyBody(error, out, MSG_FAN_ALARM);
}

// Expects the identifier to be consumed already, as DecodeMessage does before it calls a row's
// decoder.
int DecodeEmptyBody(ERRORINFO& error, BERREADER& in)
{
    uint32_t ignored = 0;
    return BerGetLength(error, in, ignored);
}

// ---- Envelope ----

int EncodeMessage(ERRORINFO& error, uint8_t* buffer, size_t capacity, const SWITCHPACKET& packet,
                  size_t& length)
{
    // Set before the first check, so every failing return leaves 0 here. The buffer itself may
    // already hold part of a message by then.
    length = 0;
    // Guarantees that the zero fill at the end has room, however short the message turns out.
    if (capacity < MESSAGE_MIN_SIZE) {
        return Fail(error, ERR_BUFFER_EXHAUSTED);
    }
    const MESSAGEKINDROW* row = FindMessageKind(packet.applicationNumber);
    if (!row) {
        return Fail(error, ERR_BAD_APPLICATION);
    }
    BERWRITER out{buffer, capacity};
    uint8_t* messageLength = nullptr;
    // The order of these calls is the order on the wire and must match DecodeMessage. The SEQUENCE
    // is closed last, so that its length covers the body.
    if (!BerOpenConstructed(error, out, BER_SEQUENCE, messageLength) ||
        !BerPutInteger(error, out, packet.reserved) ||
        !BerPutInteger(error, out, packet.sequenceId) ||
        !BerPutOctetString(error, out, packet.sourceMac, MAC_ADDRESS_SIZE) ||
        !BerPutOctetString(error, out, packet.destinationMac, MAC_ADDRESS_SIZE) ||
        !row->encode(error, out, packet.body) || !BerCloseConstructed(error, out, messageLength)) {
        return 0;
    }
    size_t written = capacity - out.left;
    // With six-octet addresses, a reserved value of 0, a sequenceId below 128 and an empty body,
    // the message takes 4 + 3 + 3 + 8 + 8 + 4 = 30 octets, so 16 zeros follow. The SEQUENCE length
    // then says 26.
    if (written < MESSAGE_MIN_SIZE) {
        // The fill lies behind the SEQUENCE and is not part of its length.
        std::memset(out.cursor, 0, MESSAGE_MIN_SIZE - written);
        written = MESSAGE_MIN_SIZE;
    }
    length = written;
    return 1;
}

int DecodeMessage(ERRORINFO& error, const uint8_t* data, size_t count, SWITCHPACKET& packet)
{
    BERREADER in{data, count};
    // The SEQUENCE's length is not used: decoding goes on with the octets
    // left in the input, so any fill behind the message is ignored.
    uint32_t ignored = 0;
    if (!BerGetIdentifier(error, in, BER_SEQUENCE) || !BerGetLength(error, in, ignored) ||
        !BerGetInteger(error, in, packet.reserved) ||
        !BerGetInteger(error, in, packet.sequenceId) ||
        !BerGetOctetString(error, in, packet.sourceMac, MAC_ADDRESS_SIZE) ||
        !BerGetOctetString(error, in, packet.destinationMac, MAC_ADDRESS_SIZE)) {
        return 0;
    }
    if (in.left < 1) {
        return Fail(error, ERR_BUFFER_EXHAUSTED);
    }
    // BerGetIdentifier cannot be used here, because it needs one expected tag and the tag is what
    // selects the decoder.
    const uint8_t identifier = *in.cursor;
    if ((identifier & CLASS_MASK) != CLASS_APPLICATION) {
        return Fail(error, ERR_RX_BAD_CLASS);
    }
    if (!(identifier & CONSTRUCTED)) {
        return Fail(error, ERR_RX_BAD_PC);
    }
    const int32_t kind = identifier & TAG_MASK;
    const MESSAGEKINDROW* row = FindMessageKind(kind);
    if (!row) {
        return Fail(error, ERR_RX_BAD_APPLICATION);
    }
    // The decoder starts at the body's length octets, whereas an encoder such as EncodeEmptyBody
    // writes the identifier itself.
    ++in.cursor;
    --in.left;
    if (!row->decode(error, in, packet.body)) {
        return 0;
    }
    // Set only once the body has been decoded, so after a failure the packet still carries its
    // earlier applicationNumber.
    packet.applicationNumber = kind;
    return 1;
}
