// The message bodies: every kind round-trips, received bodies are clamped and
// bounded, and the body encoders reject records they cannot send.

#include "tests/protocol/CodecTestSupport.h"

namespace {

// Builds a message around hand-written body elements, for inputs the
// encoder never produces.
Bytes Message(int32_t kind, const Bytes& elements)
{
    // These 22 octets are reserved 0, sequence number 5 and two MAC strings (3 + 3 + 8 + 8), so a
    // test that calls this helper has to supply only the body elements.
    const Bytes header =
        Hex("02 01 00  02 01 05  04 06 02 00 00 00 00 02  04 06 02 00 00 00 00 01");
    const size_t bodyLength = elements.size();
    // The 4 stands for the body's own head: identifier, 82 and two length octets. The four octets
    // of the outer SEQUENCE are left out, as its length counts content only. An empty body gives
    // 22 + 4 + 0 = 26, sent as 30 82 00 1A. No zero fill is added, so a decode of this message
    // ends where the elements end.
    const size_t total = header.size() + 4 + bodyLength;
    return Concat({Bytes{0x30, 0x82, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)},
                   header,
                   Bytes{static_cast<uint8_t>(BER_APPLICATION_BODY + kind), 0x82,
                         static_cast<uint8_t>(bodyLength >> 8), static_cast<uint8_t>(bodyLength)},
                   elements});
}

// Octet k of string i holds i * 16 + k + 1, so a stored octet shows which string and place it came
// from: string 2 with six octets is 04 06 21 22 23 24 25 26. The value wraps at 256, so string 16
// repeats string 0. The length is written in the short form, which holds for up to 127 octets.
Bytes MacStrings(int count, int octets)
{
    Bytes out;
    for (int i = 0; i < count; ++i) {
        out.push_back(0x04);
        out.push_back(static_cast<uint8_t>(octets));
        for (int k = 0; k < octets; ++k) {
            out.push_back(static_cast<uint8_t>(i * 16 + k + 1));
        }
    }
    return out;
}

// Writes the length as 82 hi lo even for small content, the same shape the encoder gives its
// sequences; empty content yields 30 82 00 00.
Bytes Sequence(const Bytes& content)
{
    return Concat({Bytes{0x30, 0x82, static_cast<uint8_t>(content.size() >> 8),
                         static_cast<uint8_t>(content.size())},
                   content});
}

// A packet whose unused octets carry a pattern, so a decoder that leaves
// something unset is seen.
SWITCHPACKET DirtyPacket()
{
    // A new SWITCHPACKET is all zero, so the pattern has to be laid over it after construction.
    // The cast to void* keeps the compiler from warning about memset on a class type.
    SWITCHPACKET packet;
    std::memset(static_cast<void*>(&packet), 0xEE, sizeof packet);
    return packet;
}

// ---- Round trips ----

class EveryKind : public ::testing::TestWithParam<SAMPLE> {};

// Compares the packet after a full trip with the one that went in, then encodes the result again.
// The second pass also shows that nothing the decoder stored changes the wire form.
TEST_P(EveryKind, RoundTripsThroughEncodeAndDecode)
{
    const SWITCHPACKET& original = GetParam().packet;
    const Bytes wire = EncodeOrFail(original);
    ASSERT_FALSE(wire.empty());

    SWITCHPACKET decoded = ZeroPacket();
    ERRORINFO error;
    ASSERT_TRUE(DecodeBytes(error, wire, decoded)) << error.code << " " << ToHex(wire);
    EXPECT_EQ(decoded.applicationNumber, original.applicationNumber);
    EXPECT_EQ(decoded.reserved, original.reserved);
    EXPECT_EQ(decoded.sequenceId, original.sequenceId);
    EXPECT_EQ(ToHex(decoded.sourceMac, 6), ToHex(original.sourceMac, 6));
    EXPECT_EQ(ToHex(decoded.destinationMac, 6), ToHex(original.destinationMac, 6));
    // Only the octets of this kind's own record count, because the kinds share the storage of
    // body. The comparison is raw, so it also covers places that are not sent, such as MAC entries
    // past the count; these must hold the same octets in the sample as in a packet decoded over
    // zeros.
    const size_t bodySize = BodySize(original.applicationNumber);
    const auto* a = reinterpret_cast<const uint8_t*>(&decoded.body);
    const auto* b = reinterpret_cast<const uint8_t*>(&original.body);
    EXPECT_EQ(ToHex(a, bodySize), ToHex(b, bodySize));

    // The decoded packet encodes to the same octets again.
    EXPECT_EQ(ToHex(EncodeOrFail(decoded)), ToHex(wire));
}

// The sample names become part of the test names, so they must be unique and made of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Samples, EveryKind, ::testing::ValuesIn(AllSamples()),
                         [](const auto& info) { return info.param.name; });

TEST(MessageBodies, SamplesCoverEveryKind)
{
    // One counter for each number that fits the five tag bits of the body identifier, 0 to 31. The
    // application number is used directly as the index, so samples must stay within that range.
    int covered[32] = {};
    for (const SAMPLE& sample : AllSamples()) {
        ++covered[sample.packet.applicationNumber];
    }
    for (int32_t kind = 0; kind < 32; ++kind) {
        // Works in both directions: a kind the codec knows but no sample uses fails, and so does a
        // sample of a kind the codec does not know. Kind 15 passes with no sample because
        // IsMessageKind denies it. A kind added to the codec therefore needs a sample as well.
        EXPECT_EQ(covered[kind] > 0, IsMessageKind(kind) == 1) << kind;
    }
}

// ---- Result clamping ----

TEST(MessageBodies, ReceivedResultsOutsideTheCodesBecomeUnknown)
{
    const int32_t kinds[] = {MSG_SEARCH_RESPONSE,        MSG_FIRMWARE_PREPARE_RESPONSE,
                             MSG_FIRMWARE_DATA_RESPONSE, MSG_FIRMWARE_ABORT_RESPONSE,
                             MSG_FUNCTION_RESPONSE,      MSG_CONFIG_CHECK_RESPONSE,
                             MSG_CONFIG_SYNC_RESPONSE};
    // The rows sit at the edges of the accepted range: 8 still passes and 9 is the first value
    // above it. 300 needs two content octets and the negative numbers nine, so the replacement is
    // also seen for wider integers. RESULT_UNKNOWN itself comes back unchanged.
    const struct {
        int32_t sent;
        int32_t received;
    } rows[] = {{0, 0},
                {1, 1},
                {8, 8},
                {9, RESULT_UNKNOWN},
                {-1, RESULT_UNKNOWN},
                {300, RESULT_UNKNOWN},
                {INT32_MIN, RESULT_UNKNOWN},
                {RESULT_UNKNOWN, RESULT_UNKNOWN}};
    for (int32_t kind : kinds) {
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " result " << row.sent);
            SWITCHPACKET packet = HeaderPacket(kind, 1);
            packet.body.resultBody.result = row.sent;  // result is the first field of each
            // The encoder refuses a value type it does not know, so the response needs a proper
            // one before it can be sent. VALUE_NULL adds just 05 00 after the other fields.
            if (kind == MSG_FUNCTION_RESPONSE) {
                packet.body.functionResponse.valueType = VALUE_NULL;
            }
            SWITCHPACKET decoded = ZeroPacket();
            ERRORINFO error;
            ASSERT_TRUE(DecodeBytes(error, EncodeOrFail(packet), decoded)) << error.code;
            EXPECT_EQ(decoded.body.resultBody.result, row.received);
        }
    }
    EXPECT_EQ(ClampResult(RESULT_ILLEGAL_PARAMETER), RESULT_ILLEGAL_PARAMETER);
}

TEST(MessageBodies, PortsAndLinkStatusAreNeverChanged)
{
    // Unlike results, ports and link status get no range check, so even -5 and 100000 come back as
    // they were sent. Code that uses a decoded port as an index has to check it first.
    for (int32_t port : {0, 25, -5, 100000}) {
        SWITCHPACKET up = HeaderPacket(MSG_PORT_LINK_UP, 1);
        up.body.portLinkUp = {port, -3};
        SWITCHPACKET decoded = ZeroPacket();
        ERRORINFO error;
        ASSERT_TRUE(DecodeBytes(error, EncodeOrFail(up), decoded));
        EXPECT_EQ(decoded.body.portLinkUp.port, port);
        EXPECT_EQ(decoded.body.portLinkUp.linkStatus, -3);

        // Both kinds keep their port in the same portNotice record, so one loop body serves them.
        for (int32_t kind : {MSG_PORT_LINK_DOWN, MSG_PORT_LOOP_DETECTED}) {
            SWITCHPACKET notice = HeaderPacket(kind, 1);
            notice.body.portNotice.port = port;
            ASSERT_TRUE(DecodeBytes(error, EncodeOrFail(notice), decoded));
            EXPECT_EQ(decoded.body.portNotice.port, port);
        }
    }
}

// ---- Search request and response ----

TEST(SearchBodies, KnownMacSequenceOnTheWire)
{
    // With a one-octet sequence number the body starts at octet 26: 4 for the outer head, 3 + 3
    // for the two integers and 8 + 8 for the MACs. The body adds 4 + 15 octets, which makes 45,
    // and one fill octet brings the message to the minimum of 46.
    SWITCHPACKET packet = SampleNamed("SearchRequestNoKnownMacs");
    Bytes wire = EncodeOrFail(packet);
    // Body: 60 82 00 0F, 02 01 1E, 04 06 mac, 30 82 00 00, then one fill octet.
    ASSERT_EQ(wire.size(), 46u);
    EXPECT_EQ(ToHex(Bytes(wire.begin() + 26, wire.begin() + 45)),
              ToHex(Concat({Hex("60 82 00 0F 02 01 1E 04 06"),
                            Bytes(packet.body.searchRequest.managerMac,
                                  packet.body.searchRequest.managerMac + 6),
                            Hex("30 82 00 00")})));

    packet = SampleNamed("SearchRequestEightKnownMacs");
    wire = EncodeOrFail(packet);
    // Eight MAC strings of 2 + 6 octets add 64, or 0x40. The body content grows from 15 to 79,
    // which is 0x4F, and the message from 45 to 109 octets, so no fill is needed. The inner
    // sequence starts at 41, after the body head (4), the integer (3) and the manager MAC (8).
    EXPECT_EQ(ToHex(Bytes(wire.begin() + 26, wire.begin() + 30)), "60 82 00 4F");
    EXPECT_EQ(ToHex(Bytes(wire.begin() + 41, wire.begin() + 45)), "30 82 00 40");
    EXPECT_EQ(wire.size(), 45u + 8 * 8);
}

TEST(SearchBodies, ReceivedSequencesStoreAtMostTheirCapacity)
{
    const Bytes mac = Hex("04 06 0A 0B 0C 0D 0E 0F");
    // Here strings is how many MACs are sent, octets how long each one is, and count how many the
    // decoder should report. Surplus strings do not make the message fail: of 11 sent to a request
    // 8 are kept, and of 30 sent to a response 24.
    const struct {
        const char* name;
        int32_t kind;
        int strings;
        int octets;
        int32_t count;
    } rows[] = {
        {"RequestNone", MSG_SEARCH_REQUEST, 0, 6, 0},
        {"RequestFew", MSG_SEARCH_REQUEST, 3, 6, 3},
        {"RequestTooMany", MSG_SEARCH_REQUEST, 11, 6, 8},
        {"RequestLongMacs", MSG_SEARCH_REQUEST, 2, 8, 2},
        {"RequestShortMacs", MSG_SEARCH_REQUEST, 2, 4, 2},
        {"ResponseFew", MSG_SEARCH_RESPONSE, 5, 6, 5},
        {"ResponseTooMany", MSG_SEARCH_RESPONSE, 30, 6, 24},
        {"ResponseShortMacs", MSG_SEARCH_RESPONSE, 24, 4, 24},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes sequence = Sequence(MacStrings(row.strings, row.octets));
        // The two kinds have different fields before the sequence. A request has one integer and
        // the manager MAC; a response has the result, a MAC, the settings checksum and two texts,
        // here "AB" and an empty one.
        const Bytes elements =
            row.kind == MSG_SEARCH_REQUEST
                ? Concat({Hex("02 01 1E"), mac, sequence})
                : Concat({Hex("02 01 00"), mac, Hex("02 01 01 04 02 41 42 04 00"), sequence});
        // Starting from the 0xEE pattern shows that the decoder itself clears the entries past the
        // count, rather than relying on a zeroed packet.
        SWITCHPACKET packet = DirtyPacket();
        ERRORINFO error;
        ASSERT_TRUE(DecodeBytes(error, Message(row.kind, elements), packet)) << error.code;
        const bool request = row.kind == MSG_SEARCH_REQUEST;
        const int32_t count = request ? packet.body.searchRequest.knownMacCount
                                      : packet.body.searchResponse.portMacCount;
        // Both arrays decay to a pointer to rows of six octets, so the loop below can walk either
        // one although they differ in length.
        const uint8_t(*macs)[6] =
            request ? packet.body.searchRequest.knownMacs : packet.body.searchResponse.portMacs;
        const int32_t max = request ? SEARCH_KNOWN_MAC_MAX : SEARCH_PORT_MAC_MAX;
        EXPECT_EQ(count, row.count);
        // Goes up to the capacity and not just to the count, so unused entries are checked to be
        // zero. Long strings lose their tail and short ones are padded: in RequestLongMacs string
        // 1 is sent as 11 to 18 and stored as 11 to 16, while in RequestShortMacs it is stored as
        // 11 12 13 14 00 00.
        for (int32_t i = 0; i < max; ++i) {
            Bytes expected(6, 0);
            if (i < row.count) {
                for (int k = 0; k < std::min(row.octets, 6); ++k) {
                    expected[static_cast<size_t>(k)] = static_cast<uint8_t>(i * 16 + k + 1);
                }
            }
            EXPECT_EQ(ToHex(macs[i], 6), ToHex(expected)) << "entry " << i;
        }
    }
}

TEST(SearchBodies, MalformedMacSequenceFails)
{
    const Bytes head = Hex("02 01 1E 04 06 0A 0B 0C 0D 0E 0F");
    // Each tail takes the place of the sequence after two good elements. A0 differs from the
    // expected 30 in both class and tag but reports the class, which shows that the class is
    // tested before the tag. 10 is wrong only in the constructed bit and 31 only in the tag.
    // LongerThanInput claims nine octets where three follow.
    const struct {
        const char* name;
        Bytes tail;
        int32_t code;
    } rows[] = {
        {"Missing", {}, ERR_BUFFER_EXHAUSTED},
        {"ContextClass", Hex("A0 82 00 00"), ERR_RX_BAD_CLASS},
        {"Primitive", Hex("10 82 00 00"), ERR_RX_BAD_PC},
        {"SetNotSequence", Hex("31 82 00 00"), ERR_RX_BAD_TAG},
        {"LongerThanInput", Hex("30 82 00 09 04 01 00"), ERR_RX_BAD_LENGTH},
        {"ElementNotString", Hex("30 82 00 03 02 01 00"), ERR_RX_BAD_TAG},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SWITCHPACKET packet = ZeroPacket();
        ERRORINFO error;
        EXPECT_FALSE(
            DecodeBytes(error, Message(MSG_SEARCH_REQUEST, Concat({head, row.tail})), packet));
        EXPECT_EQ(error.code, row.code);
    }
}

TEST(SearchBodies, TextsAreAtMost64OctetsAndAlwaysTerminated)
{
    // Written: a text without any zero octet in its 65 places goes out as 64.
    SWITCHPACKET packet = SampleNamed("SearchResponseNoPorts");
    // All 65 places are filled, the terminator's place included, so the encoder cannot find an end
    // and has to stop by itself at 64.
    std::memset(packet.body.searchResponse.text1, 'Z', sizeof packet.body.searchResponse.text1);
    const Bytes wire = EncodeOrFail(packet);
    // The 04 00 of the empty second text is part of the pattern, which proves that the 65th Z was
    // not sent after the 64 announced by 04 40.
    const Bytes expect = Concat({Hex("04 40"), Bytes(64, 'Z'), Hex("04 00")});
    EXPECT_NE(std::search(wire.begin(), wire.end(), expect.begin(), expect.end()), wire.end());

    // Received: 70 octets keep the first 64 and a zero octet; the rest of
    // the record follows unharmed.
    const Bytes elements = Concat({Hex("02 01 00 04 06 01 02 03 04 05 06 02 01 2A 04 46"),
                                   Bytes(70, 'Q'), Hex("04 02 4F 4B"), Sequence({})});
    // The zero octets that end the texts must come from the decoder, since the pattern supplies
    // none.
    SWITCHPACKET decoded = DirtyPacket();
    ERRORINFO error;
    ASSERT_TRUE(DecodeBytes(error, Message(MSG_SEARCH_RESPONSE, elements), decoded)) << error.code;
    const SEARCHRESPONSE& r = decoded.body.searchResponse;
    // Building a std::string from r.text1 stops at the first zero octet, so equality with 64
    // letters shows both the cut and the terminator right after it.
    EXPECT_EQ(std::string(r.text1), std::string(64, 'Q'));
    EXPECT_EQ(std::string(r.text2), "OK");
    // The checksum precedes the long text and was sent as 2A. The second text and the port count
    // come after it, so they would be wrong if the decoder had moved on by the 64 stored octets
    // instead of the 70 received.
    EXPECT_EQ(r.settingsChecksum, 42);
    EXPECT_EQ(r.portMacCount, 0);
}

TEST(SearchBodies, CountsOutsideTheRecordAreNotSent)
{
    uint8_t buffer[1600];
    size_t length = 0;
    // A count outside 0 to the capacity makes the encoder fail and is not cut down to fit, in
    // contrast to decoding, where surplus entries are dropped. The code is the same one as for a
    // full buffer, although 1600 octets are plenty here.
    for (int32_t count : {-1, SEARCH_KNOWN_MAC_MAX + 1}) {
        SWITCHPACKET packet = SampleNamed("SearchRequestNoKnownMacs");
        packet.body.searchRequest.knownMacCount = count;
        ERRORINFO error;
        EXPECT_FALSE(EncodeMessage(error, buffer, sizeof buffer, packet, length)) << count;
        EXPECT_EQ(error.code, ERR_BUFFER_EXHAUSTED);
    }
    SWITCHPACKET packet = SampleNamed("SearchResponseNoPorts");
    packet.body.searchResponse.portMacCount = SEARCH_PORT_MAC_MAX + 1;
    ERRORINFO error;
    EXPECT_FALSE(EncodeMessage(error, buffer, sizeof buffer, packet, length));
    EXPECT_EQ(error.code, ERR_BUFFER_EXHAUSTED);
}

// ---- Firmware data ----

TEST(FirmwareData, StringLengthFormFollowsTheBlockSize)
{
    // Lengths up to 127 fit one octet, 200 needs 81 C8, and 512 needs 82 02 00. The three blocks
    // thus cover the three forms of a string length.
    for (const auto& [name, header] :
         {std::pair{"FirmwareData512", "04 82 02 00"}, std::pair{"FirmwareData200", "04 81 C8"},
          std::pair{"FirmwareData0", "04 00"}}) {
        SCOPED_TRACE(name);
        const Bytes wire = EncodeOrFail(SampleNamed(name));
        // Body: 64 82 hi lo, the block number INTEGER, then the data string.
        const size_t at = 26 + 4;
        ASSERT_GT(wire.size(), at + 8);
        // The block number may take one or more content octets, so its size is read from its own
        // length octet and not assumed. A one-octet number gives 2 + 1 = 3, and the data string
        // then starts at octet 33.
        const size_t integerSize = 2u + wire[at + 1];
        const Bytes h = Hex(header);
        EXPECT_EQ(ToHex(Bytes(wire.begin() + static_cast<long>(at + integerSize),
                              wire.begin() + static_cast<long>(at + integerSize + h.size()))),
                  ToHex(h));
    }
}

TEST(FirmwareData, ReceivedDataIsBoundedBy512)
{
    // 02 10 announces 528 octets, 16 more than a block can hold.
    const Bytes elements = Concat({Hex("02 01 03 04 82 02 10"), Bytes(528, 0x5A)});
    SWITCHPACKET packet = DirtyPacket();
    ERRORINFO error;
    ASSERT_TRUE(DecodeBytes(error, Message(MSG_FIRMWARE_DATA_REQUEST, elements), packet));
    EXPECT_EQ(packet.body.firmwareBlock.blockNumber, 3);
    // The stored length is the number of octets kept, not the number announced, so it can be used
    // directly as a bound on data.
    EXPECT_EQ(packet.body.firmwareBlock.dataLength, 512);
    EXPECT_EQ(packet.body.firmwareBlock.data[511], 0x5A);

    // These are the nearest lengths outside 0 to 512. The buffer would hold the whole message, so
    // it is the length that causes the refusal.
    for (int32_t bad : {-1, 513}) {
        SWITCHPACKET block = SampleNamed("FirmwareData200");
        block.body.firmwareBlock.dataLength = bad;
        uint8_t buffer[1600];
        size_t length = 0;
        EXPECT_FALSE(EncodeMessage(error, buffer, sizeof buffer, block, length)) << bad;
        EXPECT_EQ(error.code, ERR_BUFFER_EXHAUSTED);
    }
}

// ---- Function request ----

TEST(FunctionRequest, IndexElementsFollowTheIndexType)
{
    // One-integer types send only index1, pair types send index1 and index2, and the MAC type
    // sends only indexMac. 200 is written as 00 C8, because C8 alone has its top bit set and would
    // read as negative; the pair therefore takes 3 + 4 = 7 octets.
    const struct {
        const char* name;
        int32_t indexType;
        const char* sequence;
    } rows[] = {
        {"None", INDEX_NONE, "30 82 00 00"},
        {"Port", INDEX_PORT, "30 82 00 03 02 01 07"},
        {"Number", INDEX_NUMBER, "30 82 00 03 02 01 07"},
        {"VlanEntry", INDEX_VLAN_ENTRY, "30 82 00 03 02 01 07"},
        {"Mac", INDEX_MAC_ADDRESS, "30 82 00 08 04 06 00 11 22 33 44 55"},
        {"NumberPair", INDEX_NUMBER_PAIR, "30 82 00 07 02 01 07 02 02 00 C8"},
        {"PortGroup", INDEX_PORT_GROUP, "30 82 00 07 02 01 07 02 02 00 C8"},
        {"PortCounter", INDEX_PORT_COUNTER, "30 82 00 07 02 01 07 02 02 00 C8"},
        {"PortVlanEntry", INDEX_PORT_VLAN_ENTRY, "30 82 00 07 02 01 07 02 02 00 C8"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SWITCHPACKET packet = HeaderPacket(MSG_FUNCTION_REQUEST, 1);
        FUNCTIONREQUEST& r = packet.body.functionRequest;
        r.operation = OP_GET;
        r.functionId = 0x0201;
        r.valueType = VALUE_NULL;
        // All three index fields are filled whatever the type, so a field that the type does not
        // call for would show up in the sequence.
        r.indexType = row.indexType;
        r.index1 = 7;
        r.index2 = 200;
        std::memcpy(r.indexMac, Hex("00 11 22 33 44 55").data(), 6);
        const Bytes wire = EncodeOrFail(packet);
        const Bytes expect = Hex(row.sequence);
        // The request ends with its index SEQUENCE (fill only follows below 46).
        const size_t end = 4 + static_cast<size_t>(wire[2] << 8 | wire[3]);
        ASSERT_GE(end, expect.size());
        EXPECT_EQ(ToHex(Bytes(wire.begin() + static_cast<long>(end - expect.size()),
                              wire.begin() + static_cast<long>(end))),
                  ToHex(expect));
    }
}

TEST(FunctionRequest, EncodeRejectsUnknownTypesWithTheTypeInTheText)
{
    // The offending number goes into the text only for an unknown type. Lengths outside 0 to 65
    // report ERR_BUFFER_EXHAUSTED with an empty text.
    const struct {
        const char* name;
        int32_t valueType;
        int32_t indexType;
        int32_t valueLength;
        int32_t code;
        const char* text;
    } rows[] = {
        {"ValueType", 3, INDEX_NONE, 0, ERR_BAD_VALUE_TYPE, "value type=3"},
        {"NegativeValueType", -1, INDEX_PORT, 0, ERR_BAD_VALUE_TYPE, "value type=-1"},
        {"IndexType", VALUE_NULL, 9, 0, ERR_BAD_INDEX_TYPE, "index type=9"},
        {"StringTooLong", VALUE_OCTET_STRING, INDEX_NONE, 66, ERR_BUFFER_EXHAUSTED, ""},
        {"StringNegative", VALUE_OCTET_STRING, INDEX_NONE, -1, ERR_BUFFER_EXHAUSTED, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SWITCHPACKET packet = HeaderPacket(MSG_FUNCTION_REQUEST, 1);
        packet.body.functionRequest.functionId = 0x0106;
        packet.body.functionRequest.valueType = row.valueType;
        packet.body.functionRequest.indexType = row.indexType;
        packet.body.functionRequest.valueLength = row.valueLength;
        uint8_t buffer[1600];
        // Starting at 99 makes it visible that a failed encode sets the length to 0.
        size_t length = 99;
        ERRORINFO error;
        EXPECT_FALSE(EncodeMessage(error, buffer, sizeof buffer, packet, length));
        EXPECT_EQ(error.code, row.code);
        EXPECT_EQ(error.text, row.text);
        EXPECT_EQ(length, 0u);

        // A response carries no index, so the row with index type 9 does not apply to it. The
        // other rows must be refused in the same way for both kinds.
        if (row.indexType == INDEX_NONE || row.indexType == INDEX_PORT) {
            SWITCHPACKET response = HeaderPacket(MSG_FUNCTION_RESPONSE, 1);
            response.body.functionResponse.valueType = row.valueType;
            response.body.functionResponse.valueLength = row.valueLength;
            EXPECT_FALSE(EncodeMessage(error, buffer, sizeof buffer, response, length));
            EXPECT_EQ(error.code, row.code);
            EXPECT_EQ(error.text, row.text);
        }
    }
}

TEST(FunctionRequest, DecodeTakesTypesFromTheFunctionTable)
{
    // The index type is not on the wire, and the value must match what the function calls for. The
    // decoder looks both up by function id and operation: 0x0201 is indexed by port and 0x0106 has
    // no index, while get and set-default expect NULL where set expects the table's type. A lone
    // octet 01 is read as 0x0100, which the table lacks. An unknown id yields ERR_BUFFER_EXHAUSTED
    // even though input remains.
    const struct {
        const char* name;
        const char* elements;
        int32_t code;  // 0: decodes
        uint16_t functionId;
        int32_t valueType;
        int32_t indexType;
    } rows[] = {
        {"GetHasNullValue", "02 01 00 02 01 02 04 02 02 01 05 00 30 82 00 03 02 01 04", 0, 0x0201,
         VALUE_NULL, INDEX_PORT},
        {"SetHasTableType", "02 01 00 02 01 00 04 02 02 01 02 01 03 30 82 00 03 02 01 04", 0,
         0x0201, VALUE_INTEGER, INDEX_PORT},
        {"SetDefaultHasNullValue", "02 01 00 02 01 01 04 02 01 06 05 00 30 82 00 00", 0, 0x0106,
         VALUE_NULL, INDEX_NONE},
        {"ThreeOctetIdKeepsTwo", "02 01 00 02 01 02 04 03 01 06 FF 05 00 30 82 00 00", 0, 0x0106,
         VALUE_NULL, INDEX_NONE},
        {"GetWithIntegerValue", "02 01 00 02 01 02 04 02 02 01 02 01 03 30 82 00 03 02 01 04",
         ERR_RX_BAD_TAG, 0, 0, 0},
        {"UnknownId", "02 01 00 02 01 02 04 02 09 99 05 00 30 82 00 00", ERR_BUFFER_EXHAUSTED, 0, 0,
         0},
        {"OneOctetIdIsHighOctet", "02 01 00 02 01 02 04 01 01 05 00 30 82 00 00",
         ERR_BUFFER_EXHAUSTED, 0, 0, 0},
        {"IndexMissing", "02 01 00 02 01 02 04 02 02 01 05 00 30 82 00 00", ERR_BUFFER_EXHAUSTED, 0,
         0, 0},
        {"IndexSequenceTooLong", "02 01 00 02 01 02 04 02 02 01 05 00 30 82 00 09 02 01 04",
         ERR_RX_BAD_LENGTH, 0, 0, 0},
        {"NoIndexSequence", "02 01 00 02 01 02 04 02 01 06 05 00", ERR_BUFFER_EXHAUSTED, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SWITCHPACKET packet = DirtyPacket();
        ERRORINFO error;
        const int ok = DecodeBytes(error, Message(MSG_FUNCTION_REQUEST, Hex(row.elements)), packet);
        // DecodeBytes has to return exactly 1 or 0. On a mismatch the row stops here, before the
        // fields are looked at.
        ASSERT_EQ(ok, row.code == 0 ? 1 : 0) << error.code;
        EXPECT_EQ(error.code, row.code);
        if (ok) {
            EXPECT_EQ(packet.body.functionRequest.functionId, row.functionId);
            EXPECT_EQ(packet.body.functionRequest.valueType, row.valueType);
            EXPECT_EQ(packet.body.functionRequest.indexType, row.indexType);
        }
    }
}

TEST(FunctionRequest, MacIndexDecodesWithCapacitySix)
{
    // Function 0x0303 is indexed by a MAC. Only four octets are sent, so the two zeros at the end
    // have to be written over the pattern by the decoder.
    SWITCHPACKET packet = DirtyPacket();
    ERRORINFO error;
    ASSERT_TRUE(DecodeBytes(
        error,
        Message(MSG_FUNCTION_REQUEST,
                Hex("02 01 00 02 01 02 04 02 03 03 05 00 30 82 00 06 04 04 AA BB CC DD")),
        packet));
    EXPECT_EQ(packet.body.functionRequest.indexType, INDEX_MAC_ADDRESS);
    EXPECT_EQ(ToHex(packet.body.functionRequest.indexMac, 6), "AA BB CC DD 00 00");
}

// ---- Function response ----

TEST(FunctionResponse, ValueTypeIsWhatTheSwitchSent)
{
    // A response holds no function id, so the decoder cannot consult the function table and goes
    // by the identifier of the value: 02, 05 or 04. Sequence reports the constructed bit although
    // its tag is wrong too, since that bit is tested first. String80 is cut to 65 octets and still
    // succeeds.
    const struct {
        const char* name;
        Bytes value;
        int32_t code;
        int32_t valueType;
        int32_t valueLength;
    } rows[] = {
        {"Integer", Hex("02 02 01 00"), 0, VALUE_INTEGER, 0},
        {"Null", Hex("05 00"), 0, VALUE_NULL, 0},
        {"String65", Concat({Hex("04 41"), Bytes(65, 'v')}), 0, VALUE_OCTET_STRING, 65},
        {"String80", Concat({Hex("04 50"), Bytes(80, 'v')}), 0, VALUE_OCTET_STRING, 65},
        {"Sequence", Hex("30 82 00 00"), ERR_RX_BAD_PC, 0, 0},
        {"Boolean", Hex("01 01 FF"), ERR_RX_BAD_TAG, 0, 0},
        {"ContextClass", Hex("80 01 00"), ERR_RX_BAD_CLASS, 0, 0},
        {"Missing", {}, ERR_BUFFER_EXHAUSTED, 0, 0},
        {"StringPastEnd", Hex("04 05 41"), ERR_RX_BAD_LENGTH, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SWITCHPACKET packet = DirtyPacket();
        ERRORINFO error;
        const int ok = DecodeBytes(
            error, Message(MSG_FUNCTION_RESPONSE, Concat({Hex("02 01 00 02 01 00"), row.value})),
            packet);
        ASSERT_EQ(ok, row.code == 0 ? 1 : 0) << error.code;
        EXPECT_EQ(error.code, row.code);
        if (!ok) {
            continue;
        }
        const FUNCTIONRESPONSE& r = packet.body.functionResponse;
        EXPECT_EQ(r.valueType, row.valueType);
        // For an integer or NULL the length must be 0 although the packet started out as 0xEE, so
        // the decoder resets it for these types as well.
        EXPECT_EQ(r.valueLength, row.valueLength);
        if (row.valueType == VALUE_INTEGER) {
            EXPECT_EQ(r.value.integer, 256);
        }
        if (row.valueType == VALUE_OCTET_STRING) {
            // The length is given explicitly because a value may fill all 65 places and leave no
            // room for a terminator.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.value.octets), 65),
                      std::string(65, 'v'));
        }
    }
}

// ---- Enumeration texts ----

TEST(MessageBodies, OperationTexts)
{
    EXPECT_STREQ(GetOperationText(OP_SET), "set");
    EXPECT_STREQ(GetOperationText(OP_SET_DEFAULT), "set-default");
    EXPECT_STREQ(GetOperationText(OP_GET), "get");
    EXPECT_STREQ(GetOperationText(OP_EXECUTE), "execute");
    // Numbers without a name give a null pointer, so a caller has to test the result before
    // printing it.
    EXPECT_EQ(GetOperationText(4), nullptr);
    EXPECT_EQ(GetOperationText(-1), nullptr);
}

}  // namespace
