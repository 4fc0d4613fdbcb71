// The BER primitives and the message envelope: the worked examples, the
// integer/length/string/null rules, the zero fill, the kind checks and
// inputs that end early.

#include "tests/protocol/CodecTestSupport.h"

#include <climits>
#include <new>

namespace {

// ---- Worked examples ----

const Bytes kGetSystemName =
    Hex("30 82 00 2A  02 01 00  02 01 05  04 06 02 00 00 00 00 01  04 06 02 00 00 00 00 02"
        "68 82 00 10  02 01 00  02 01 02  04 02 01 06  05 00  30 82 00 00");

// The 30 message octets are 4 for the outer head plus 0x1A = 26 for 22 header octets and the
// 4-octet body head; 16 zeros then fill up to 46. The body identifier 6A sits at octet 26. Tests
// below overwrite octets by offset, so a change in this layout must be carried over to them.
const Bytes kConfigCheck = Concat({
    Hex("30 82 00 1A  02 01 00  02 01 07  04 06 02 00 00 00 00 01  04 06 02 00 00 00 00 02"
        "6A 82 00 00"),
    Bytes(16, 0x00),
});

// Checks both directions against fixed octets, which catches a mistake that encoder and decoder
// share and a round trip would miss. The content is 0x2A = 42 octets, so the message is exactly 46
// long and needs no fill.
TEST(MessageEnvelope, GetRequestOfSystemNameIsTheWorkedExample)
{
    SWITCHPACKET packet = HeaderPacket(MSG_FUNCTION_REQUEST, 5);
    packet.body.functionRequest = MakeRequest("system-name", OP_GET);
    // Stops at once if the name no longer leads to this id, since the comparison of the whole
    // message would then fail with a less telling difference.
    ASSERT_EQ(packet.body.functionRequest.functionId, 0x0106);

    EXPECT_EQ(ToHex(EncodeOrFail(packet)), ToHex(kGetSystemName));

    SWITCHPACKET decoded = ZeroPacket();
    ERRORINFO error;
    ASSERT_TRUE(DecodeBytes(error, kGetSystemName, decoded)) << error.code;
    EXPECT_EQ(decoded.applicationNumber, MSG_FUNCTION_REQUEST);
    EXPECT_EQ(decoded.sequenceId, 5);
    EXPECT_EQ(decoded.body.functionRequest.operation, OP_GET);
    EXPECT_EQ(decoded.body.functionRequest.functionId, 0x0106);
    EXPECT_EQ(decoded.body.functionRequest.valueType, VALUE_NULL);
    EXPECT_EQ(decoded.body.functionRequest.indexType, INDEX_NONE);
}

TEST(MessageEnvelope, ConfigCheckRequestIsZeroFilledTo46Octets)
{
    EXPECT_EQ(ToHex(EncodeOrFail(HeaderPacket(MSG_CONFIG_CHECK_REQUEST, 7))), ToHex(kConfigCheck));

    // With and without its fill the message decodes alike.
    for (size_t size : {kConfigCheck.size(), size_t{30}}) {
        // The shorter size ends right after 6A 82 00 00, so the decoder has to manage without any
        // octet behind the body head.
        SWITCHPACKET decoded = ZeroPacket();
        ERRORINFO error;
        ASSERT_TRUE(
            DecodeBytes(error, Bytes(kConfigCheck.begin(), kConfigCheck.begin() + size), decoded))
            << size;
        EXPECT_EQ(decoded.applicationNumber, MSG_CONFIG_CHECK_REQUEST);
        EXPECT_EQ(decoded.sequenceId, 7);
        EXPECT_EQ(0, std::memcmp(decoded.sourceMac, TOOL_MAC, 6));
        EXPECT_EQ(0, std::memcmp(decoded.destinationMac, SWITCH_MAC, 6));
    }
}

// ---- INTEGER ----

struct IntegerRow {
    const char* name;
    int64_t value;
    const char* wire;
};

class BerIntegerRoundTrip : public ::testing::TestWithParam<IntegerRow> {};

// Writes one number, compares the octets, then reads them back from a copy that holds only what
// was written.
TEST_P(BerIntegerRoundTrip, EncodesAsGivenAndReadsBack)
{
    const IntegerRow& row = GetParam();
    uint8_t buffer[16];
    BERWRITER out{buffer, sizeof buffer};
    ERRORINFO error;
    ASSERT_TRUE(BerPutInteger(error, out, row.value));
    // The writer keeps a cursor and the room left, which have to move together. The size is taken
    // from one and checked against the other on the next line.
    const size_t written = sizeof buffer - out.left;
    EXPECT_EQ(out.cursor, buffer + written);
    EXPECT_EQ(ToHex(buffer, written), ToHex(Hex(row.wire)));

    ExactInput input(Bytes(buffer, buffer + written));
    BERREADER in = input.Reader();
    int64_t value = 0;
    ASSERT_TRUE(BerGetInteger(error, in, value));
    EXPECT_EQ(value, row.value);
    // Nothing may be left over: the reader has to use up the content of the integer completely.
    EXPECT_EQ(in.left, 0u);
}

// Numbers from 0 up take the fewest octets that keep the top bit clear, so 127 is 7F but 128 is 00
// 80. Negative numbers are written as a zero octet followed by the full 64-bit two's complement,
// nine octets in total, so -128 is not shortened to 80. Reading such a form back gives the
// negative number again because the low 64 bits are kept.
INSTANTIATE_TEST_SUITE_P(
    Rules, BerIntegerRoundTrip,
    ::testing::Values(IntegerRow{"Zero", 0, "02 01 00"}, IntegerRow{"Five", 5, "02 01 05"},
                      IntegerRow{"Max1Octet", 127, "02 01 7F"},
                      IntegerRow{"TopBitSet", 128, "02 02 00 80"},
                      IntegerRow{"Octet255", 255, "02 02 00 FF"},
                      IntegerRow{"TwoOctets", 256, "02 02 01 00"},
                      IntegerRow{"Int32Max", INT32_MAX, "02 04 7F FF FF FF"},
                      IntegerRow{"Int32Min", INT32_MIN, "02 09 00 FF FF FF FF 80 00 00 00"},
                      IntegerRow{"MinusOne", -1, "02 09 00 FF FF FF FF FF FF FF FF"},
                      IntegerRow{"Minus128", -128, "02 09 00 FF FF FF FF FF FF FF 80"},
                      IntegerRow{"Int64Max", INT64_MAX, "02 08 7F FF FF FF FF FF FF FF"},
                      IntegerRow{"Int64Min", INT64_MIN, "02 09 00 80 00 00 00 00 00 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

struct IntegerReadRow {
    const char* name;
    const char* wire;
    int64_t value;  // 64-bit read
    int32_t low;    // 32-bit read
};

TEST(BerInteger, ReadsEveryForm)
{
    // The first content octet sets the sign, so FF is -1 and FF 7F is -129. No content at all
    // reads as 0. Content that is too wide is not an error: of ten octets the last eight remain,
    // and a 32-bit read of 0x0100000005 gives 5. The reader thus accepts short negative forms that
    // the writer does not produce.
    const IntegerReadRow rows[] = {
        {"MinimalMinusOne", "02 01 FF", -1, -1},
        {"MinimalMinus128", "02 01 80", -128, -128},
        {"TwoOctetNegative", "02 02 FF 7F", -129, -129},
        {"EmptyContent", "02 00", 0, 0},
        {"LongFormLength", "02 81 01 05", 5, 5},
        {"TenOctetsKeepLastEight", "02 0A 11 23 45 67 89 AB CD EF 01 02", 0x456789ABCDEF0102LL,
         static_cast<int32_t>(0xCDEF0102u)},
        {"WideValueToLow32", "02 05 01 00 00 00 05", 0x0100000005LL, 5},
        {"NineOctetInt32Min", "02 09 00 FF FF FF FF 80 00 00 00", INT32_MIN, INT32_MIN},
    };
    for (const IntegerReadRow& row : rows) {
        SCOPED_TRACE(row.name);
        ExactInput input(Hex(row.wire));
        ERRORINFO error;
        BERREADER in = input.Reader();
        int64_t value = 0;
        ASSERT_TRUE(BerGetInteger(error, in, value));
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(in.left, 0u);

        in = input.Reader();
        // The type of the variable picks the 32-bit overload. It starts from a fresh reader, as
        // the first read has used up the input.
        int32_t low = 0;
        ASSERT_TRUE(BerGetInteger(error, in, low));
        EXPECT_EQ(low, row.low);
    }
}

struct FailRow {
    const char* name;
    const char* wire;
    int32_t code;
};

TEST(BerInteger, RejectsMalformedInput)
{
    // A missing identifier counts as exhausted input, while trouble after it counts as a bad
    // length. That covers no length octet at all, 82 with only one of its two octets, and content
    // that runs past the end. HugeLength claims 4294967295 octets where one follows, a size that
    // could wrap if it were added to a position.
    const FailRow rows[] = {
        {"Empty", "", ERR_BUFFER_EXHAUSTED},
        {"ApplicationClass", "42 01 00", ERR_RX_BAD_CLASS},
        {"ContextClass", "82 01 00", ERR_RX_BAD_CLASS},
        {"Constructed", "22 01 00", ERR_RX_BAD_PC},
        {"OtherTag", "04 01 00", ERR_RX_BAD_TAG},
        {"NoLength", "02", ERR_RX_BAD_LENGTH},
        {"ContentPastEnd", "02 02 00", ERR_RX_BAD_LENGTH},
        {"MissingLongLengthOctet", "02 82 00", ERR_RX_BAD_LENGTH},
        {"HugeLength", "02 84 FF FF FF FF 00", ERR_RX_BAD_LENGTH},
    };
    for (const FailRow& row : rows) {
        SCOPED_TRACE(row.name);
        ExactInput input(Hex(row.wire));
        ERRORINFO error;
        BERREADER in = input.Reader();
        int64_t value = 0;
        EXPECT_FALSE(BerGetInteger(error, in, value));
        EXPECT_EQ(error.code, row.code);
        // Read failures carry only a code, so the text must stay empty.
        EXPECT_TRUE(error.text.empty());
    }
}

TEST(BerWriter, FailsWithoutRoomAndWritesNothingFurther)
{
    uint8_t buffer[16];
    std::memset(buffer, 0xEE, sizeof buffer);
    ERRORINFO error;
    // -1 takes 11 octets; 10 are left.
    BERWRITER out{buffer, 10};
    // The room is checked for the whole element before its first octet goes out. Both the
    // remaining count and the buffer are therefore unchanged after the failure, and no
    // half-written integer is left behind.
    EXPECT_FALSE(BerPutInteger(error, out, -1));
    EXPECT_EQ(error.code, ERR_BUFFER_EXHAUSTED);
    EXPECT_EQ(out.left, 10u);
    EXPECT_EQ(buffer[0], 0xEE);

    const uint8_t octets[4] = {1, 2, 3, 4};
    // Each writer below is one octet short of its element: the string needs 2 + 4 = 6, NULL needs
    // 2, the head of a constructed element needs 4, and an identifier needs 1.
    out = BERWRITER{buffer, 5};
    EXPECT_FALSE(BerPutOctetString(error, out, octets, 4));
    out = BERWRITER{buffer, 1};
    EXPECT_FALSE(BerPutNull(error, out));
    out = BERWRITER{buffer, 3};
    uint8_t* place = nullptr;
    EXPECT_FALSE(BerOpenConstructed(error, out, BER_SEQUENCE, place));
    out = BERWRITER{buffer, 0};
    EXPECT_FALSE(BerPutIdentifier(error, out, 0x30));
    EXPECT_EQ(error.code, ERR_BUFFER_EXHAUSTED);
    // Octet 0 still has the pattern after these five refusals, so none of them began to write.
    EXPECT_EQ(buffer[0], 0xEE);
}

// ---- Lengths ----

TEST(BerLength, ReadsShortAndLongForms)
{
    // A first octet below 80 is the length itself; otherwise its low seven bits say how many
    // length octets follow. 81 80 is thus 128, and 80 with no octets behind it gives 0 instead of
    // starting an indefinite length as in general BER. Of five octets the low 32 bits remain,
    // without an error.
    const struct {
        const char* name;
        const char* wire;
        uint32_t length;
    } rows[] = {
        {"Short", "05", 5},
        {"ShortMax", "7F", 127},
        {"OneOctetLong", "81 80", 128},
        {"TwoOctetLong", "82 01 00", 256},
        {"NoOctetsIsZero", "80", 0},
        {"FourOctets", "84 12 34 56 78", 0x12345678},
        {"FiveOctetsKeepLow32", "85 01 02 03 04 05", 0x02030405},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ExactInput input(Hex(row.wire));
        ERRORINFO error;
        BERREADER in = input.Reader();
        uint32_t length = 0;
        ASSERT_TRUE(BerGetLength(error, in, length));
        EXPECT_EQ(length, row.length);
        EXPECT_EQ(in.left, 0u);
        EXPECT_EQ(in.cursor, input.get() + input.size);
    }
    // These promise more length octets than there are: 83 announces three and has two, and FF
    // announces 127 and has none. Even empty input is a bad length here, whereas a missing
    // identifier is reported as exhausted.
    for (const char* wire : {"", "81", "83 00 01", "FF"}) {
        SCOPED_TRACE(wire);
        ExactInput input(Hex(wire));
        ERRORINFO error;
        BERREADER in = input.Reader();
        uint32_t length = 0;
        EXPECT_FALSE(BerGetLength(error, in, length));
        EXPECT_EQ(error.code, ERR_RX_BAD_LENGTH);
    }
}

TEST(BerLength, OctetStringsUseTheShortestForm)
{
    // The rows lie on both sides of the points where the form changes: 127 to 128 adds the 81, and
    // 255 to 256 turns it into 82 with two octets.
    const struct {
        size_t length;
        const char* header;
    } rows[] = {
        {0, "04 00"},      {127, "04 7F"},       {128, "04 81 80"},
        {255, "04 81 FF"}, {256, "04 82 01 00"}, {65535, "04 82 FF FF"},
    };
    // Static storage keeps these two large arrays off the stack and leaves the content zeroed.
    static uint8_t content[70000];
    static uint8_t buffer[70000];
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        BERWRITER out{buffer, sizeof buffer};
        ERRORINFO error;
        ASSERT_TRUE(BerPutOctetString(error, out, content, row.length));
        const Bytes header = Hex(row.header);
        EXPECT_EQ(ToHex(buffer, header.size()), ToHex(header));
        EXPECT_EQ(sizeof buffer - out.left, header.size() + row.length);
    }
    // The codec writes lengths up to 65535 only.
    BERWRITER out{buffer, sizeof buffer};
    ERRORINFO error;
    // 65536 would need a third length octet. The buffer has room for 70000, so it is the limit on
    // the length that makes this fail and not the capacity.
    EXPECT_FALSE(BerPutOctetString(error, out, content, 65536));
    EXPECT_EQ(error.code, ERR_BUFFER_EXHAUSTED);
}

TEST(BerLength, ConstructedElementsAlwaysUseThreeOctets)
{
    uint8_t buffer[400];
    ERRORINFO error;
    // The size of the content is not known when the element is opened, so a fixed three-octet
    // length is reserved and filled in on closing. That is why even empty content gives 82 00 00,
    // and 300 gives 82 01 2C.
    for (size_t content : {size_t{0}, size_t{5}, size_t{300}}) {
        SCOPED_TRACE(content);
        BERWRITER out{buffer, sizeof buffer};
        uint8_t* place = nullptr;
        ASSERT_TRUE(BerOpenConstructed(error, out, BER_SEQUENCE, place));
        // The test plays the part of code that writes the content. It has to move the cursor and
        // the room left by the same amount, because the closing call is handed no size and can
        // only work it out from the writer and the remembered place.
        std::memset(out.cursor, 0xAB, content);
        out.cursor += content;
        out.left -= content;
        ASSERT_TRUE(BerCloseConstructed(error, out, place));
        EXPECT_EQ(ToHex(buffer, 4), ToHex(Bytes{0x30, 0x82, static_cast<uint8_t>(content >> 8),
                                                static_cast<uint8_t>(content)}));
    }
}

// ---- OCTET STRING ----

TEST(BerOctetString, ClampsToCapacityZeroFillsAndSkipsTheWholeString)
{
    // The stored octets are bounded by the capacity, but the reader moves past the whole string.
    // In Longer eight octets arrive, six are kept and reported, and the next read starts after the
    // eighth. A shorter string has the rest of its place set to zero.
    const struct {
        const char* name;
        const char* wire;
        size_t capacity;
        const char* stored;  // the whole buffer of capacity octets
        int32_t copied;
    } rows[] = {
        {"Shorter", "04 03 AA BB CC", 6, "AA BB CC 00 00 00", 3},
        {"Exact", "04 06 01 02 03 04 05 06", 6, "01 02 03 04 05 06", 6},
        {"Longer", "04 08 01 02 03 04 05 06 07 08", 6, "01 02 03 04 05 06", 6},
        {"Empty", "04 00", 2, "00 00", 0},
        {"LongForm", "04 81 03 0A 0B 0C", 2, "0A 0B", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Trailing element shows where the cursor ends.
        ExactInput input(Concat({Hex(row.wire), Hex("05 00")}));
        uint8_t buffer[16];
        std::memset(buffer, 0xEE, sizeof buffer);
        ERRORINFO error;
        BERREADER in = input.Reader();
        int32_t copied = -1;
        ASSERT_TRUE(BerGetOctetString(error, in, buffer, row.capacity, &copied));
        EXPECT_EQ(ToHex(buffer, row.capacity), ToHex(Hex(row.stored)));
        // The octet just behind the capacity acts as a guard. The buffer is larger than the
        // biggest capacity in the table, so the guard lies inside it.
        EXPECT_EQ(buffer[row.capacity], 0xEE) << "wrote past the capacity";
        EXPECT_EQ(copied, row.copied);
        // Two octets must remain, the appended NULL, and reading it next proves that the cursor
        // stands at its start.
        EXPECT_EQ(in.left, 2u);
        EXPECT_TRUE(BerGetNull(error, in));
    }
}

TEST(BerOctetString, RejectsMalformedInput)
{
    // The constructed form 24 is refused although general BER permits strings in pieces; this
    // reader takes only the primitive form. The other codes follow the same rules as for integers.
    const FailRow rows[] = {
        {"Empty", "", ERR_BUFFER_EXHAUSTED},
        {"ContentPastEnd", "04 05 01 02", ERR_RX_BAD_LENGTH},
        {"Constructed", "24 00", ERR_RX_BAD_PC},
        {"ApplicationClass", "44 00", ERR_RX_BAD_CLASS},
        {"OtherTag", "05 00", ERR_RX_BAD_TAG},
        {"NoLength", "04", ERR_RX_BAD_LENGTH},
    };
    for (const FailRow& row : rows) {
        SCOPED_TRACE(row.name);
        ExactInput input(Hex(row.wire));
        uint8_t buffer[6];
        ERRORINFO error;
        BERREADER in = input.Reader();
        // The argument for the copied count is left out here, as callers with a fixed-size field
        // may do.
        EXPECT_FALSE(BerGetOctetString(error, in, buffer, sizeof buffer));
        EXPECT_EQ(error.code, row.code);
    }
}

// ---- NULL ----

TEST(BerNull, WritesAndReadsOnlyTheEmptyForm)
{
    uint8_t buffer[2];
    BERWRITER out{buffer, sizeof buffer};
    ERRORINFO error;
    ASSERT_TRUE(BerPutNull(error, out));
    EXPECT_EQ(ToHex(buffer, 2), "05 00");

    // What matters is that the length is zero, not how it is written, so 05 81 00 is accepted. A
    // length of one is refused even though its octet is present.
    const FailRow rows[] = {
        {"Ok", "05 00", 0},
        {"LongFormZero", "05 81 00", 0},
        {"NonZeroLength", "05 01 00", ERR_RX_BAD_LENGTH},
        {"NoLength", "05", ERR_RX_BAD_LENGTH},
        {"Constructed", "25 00", ERR_RX_BAD_PC},
        {"OtherTag", "02 00", ERR_RX_BAD_TAG},
        {"Empty", "", ERR_BUFFER_EXHAUSTED},
    };
    for (const FailRow& row : rows) {
        SCOPED_TRACE(row.name);
        ExactInput input(Hex(row.wire));
        // A fresh record is used for each row so that the expected code 0 means that the reader
        // has left it alone.
        ERRORINFO readError;
        BERREADER in = input.Reader();
        EXPECT_EQ(BerGetNull(readError, in), row.code == 0 ? 1 : 0);
        EXPECT_EQ(readError.code, row.code);
    }
}

// ---- Envelope ----

TEST(MessageEnvelope, FillsToExactly46AndNeverCountsTheFill)
{
    // Runs over the samples and works out the sizes from the octets themselves, so a new sample is
    // checked without adding expected numbers.
    for (const SAMPLE& sample : AllSamples()) {
        SCOPED_TRACE(sample.name);
        const Bytes wire = EncodeOrFail(sample.packet);
        ASSERT_GE(wire.size(), MESSAGE_MIN_SIZE);
        ASSERT_EQ(wire[0], 0x30);
        ASSERT_EQ(wire[1], 0x82);
        const size_t content = static_cast<size_t>(wire[2] << 8 | wire[3]);
        const size_t message = content + 4;
        // The outer length gives the true end of the message, and only a message shorter than the
        // minimum may be longer on the wire. The 30-octet config check is sent as 46, while a
        // 109-octet message is sent as it is.
        EXPECT_EQ(wire.size(), std::max(message, MESSAGE_MIN_SIZE));
        for (size_t i = message; i < wire.size(); ++i) {
            EXPECT_EQ(wire[i], 0) << "fill octet " << i;
        }
        // The body's own length covers everything after its four octets;
        // the header before it is 30 82 hi lo, reserved 0, sequenceId, two MACs.
        const size_t bodyStart = 4 + 3 + 2 + wire[8] + 8 + 8;
        ASSERT_LT(bodyStart + 3, wire.size());
        EXPECT_EQ(wire[bodyStart], BER_APPLICATION_BODY + sample.packet.applicationNumber);
        EXPECT_EQ(static_cast<size_t>(wire[bodyStart + 2] << 8 | wire[bodyStart + 3]),
                  message - bodyStart - 4);
    }
}

TEST(MessageEnvelope, EncodeFailsForSmallCapacityAndMessagesThatDoNotFit)
{
    uint8_t buffer[1600];
    // A config check needs 30 octets without its fill, yet 45 are refused, because the capacity
    // has to hold the filled message of 46. The last two rows have room for the minimum but not
    // for their own content.
    const struct {
        const char* name;
        SWITCHPACKET packet;
        size_t capacity;
    } rows[] = {
        {"Capacity45ShortMessage", HeaderPacket(MSG_CONFIG_CHECK_REQUEST, 7), 45},
        {"Capacity0", HeaderPacket(MSG_LEAVE_NOTICE, 1), 0},
        {"LongNameIn46", SampleNamed("FunctionRequestSetLongName"), 46},
        {"FirmwareIn100", SampleNamed("FirmwareData512"), 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ERRORINFO error;
        size_t length = 99;
        EXPECT_FALSE(EncodeMessage(error, buffer, row.capacity, row.packet, length));
        EXPECT_EQ(error.code, ERR_BUFFER_EXHAUSTED);
        EXPECT_EQ(length, 0u);
    }
}

TEST(MessageEnvelope, KindsThatDoNotExistFailBothWays)
{
    uint8_t buffer[100];
    // 15 to 19, 24 and 31 are gaps among the numbers that the identifier can express, while -1 and
    // 100 lie outside them.
    for (int32_t kind : {15, 16, 17, 18, 19, 24, 31, -1, 100}) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(IsMessageKind(kind));
        ERRORINFO error;
        size_t length = 99;
        EXPECT_FALSE(EncodeMessage(error, buffer, sizeof buffer, HeaderPacket(kind, 1), length));
        EXPECT_EQ(error.code, ERR_BAD_APPLICATION);
        EXPECT_EQ(length, 0u);

        // Only numbers up to 31 fit the five tag bits, so the others cannot be put into a received
        // identifier. Kind 15 becomes 6F in place of 6A. Decoding has its own code, which tells a
        // bad incoming message from a bad request to send.
        if (kind >= 15 && kind <= 31) {
            Bytes wire = kConfigCheck;
            wire[26] = static_cast<uint8_t>(BER_APPLICATION_BODY + kind);
            SWITCHPACKET packet = ZeroPacket();
            EXPECT_FALSE(DecodeBytes(error, wire, packet));
            EXPECT_EQ(error.code, ERR_RX_BAD_APPLICATION);
        }
    }
}

TEST(MessageEnvelope, DecodeRejectsBadIdentifiers)
{
    // The offsets point into the config check message: 0 is the outer identifier, 4 the reserved
    // integer, 10 the first MAC and 26 the body. Most rows change one property of the identifier.
    // 70, for instance, is still constructed with tag 16 and differs from 30 only in its class.
    const struct {
        const char* name;
        size_t offset;
        uint8_t octet;
        int32_t code;
    } rows[] = {
        {"MessageNotSequence", 0, 0x31, ERR_RX_BAD_TAG},
        {"MessagePrimitive", 0, 0x10, ERR_RX_BAD_PC},
        {"MessageApplicationClass", 0, 0x70, ERR_RX_BAD_CLASS},
        {"ReservedNotInteger", 4, 0x04, ERR_RX_BAD_TAG},
        {"MacNotOctetString", 10, 0x02, ERR_RX_BAD_TAG},
        {"BodyUniversal", 26, 0x2A, ERR_RX_BAD_CLASS},
        {"BodyContextClass", 26, 0xAA, ERR_RX_BAD_CLASS},
        {"BodyPrimitive", 26, 0x4A, ERR_RX_BAD_PC},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes wire = kConfigCheck;
        wire[row.offset] = row.octet;
        SWITCHPACKET packet = ZeroPacket();
        ERRORINFO error;
        EXPECT_FALSE(DecodeBytes(error, wire, packet));
        EXPECT_EQ(error.code, row.code);
    }
}

TEST(MessageEnvelope, InputsThatEndEarlyFailWithoutReadingPastTheEnd)
{
    // Every proper prefix of the 46-octet request fails; for the config check
    // only prefixes inside its 30 message octets do.
    for (const Bytes* wire : {&kGetSystemName, &kConfigCheck}) {
        // The first message has no fill, so its last octet is needed as well. The second is
        // complete at 30, and cuts from there to 45 remove nothing but fill.
        const size_t needed = wire == &kGetSystemName ? wire->size() : 30;
        for (size_t size = 0; size < wire->size(); ++size) {
            SCOPED_TRACE(size);
            SWITCHPACKET packet = ZeroPacket();
            ERRORINFO error;
            const int ok = DecodeBytes(error, Bytes(wire->begin(), wire->begin() + size), packet);
            EXPECT_EQ(ok, size >= needed ? 1 : 0);
            if (!ok) {
                // Which code appears depends on where the cut falls. After 4 octets the outer head
                // is complete and the next identifier is missing, which is exhausted input. After
                // 5 the identifier 02 is there without its length, which is a bad length.
                EXPECT_TRUE(error.code == ERR_BUFFER_EXHAUSTED || error.code == ERR_RX_BAD_LENGTH)
                    << error.code;
            }
        }
    }
    SWITCHPACKET packet = ZeroPacket();
    ERRORINFO error;
    // A null pointer with size 0 is treated like any empty input and must not be read from.
    EXPECT_FALSE(DecodeMessage(error, nullptr, 0, packet));
    EXPECT_EQ(error.code, ERR_BUFFER_EXHAUSTED);
    EXPECT_FALSE(DecodeBytes(error, Hex("30"), packet));
    EXPECT_EQ(error.code, ERR_RX_BAD_LENGTH);
}

TEST(MessageEnvelope, LengthsOfSequenceAndEmptyBodyAreNotChecked)
{
    const char* header = "02 01 00  02 01 07  04 06 02 00 00 00 00 01  04 06 02 00 00 00 00 02";
    // The correct outer length is 0x1A, yet 5 and 65536 are accepted too, and an empty body may
    // claim 5 or 127 octets that do not follow. The length octets must still be present and
    // readable. This leniency does not extend to the sequences inside a body, where a length past
    // the end is an error.
    const struct {
        const char* name;
        const char* sequence;
        const char* body;
    } rows[] = {
        {"SequenceTooShort", "30 82 00 05", "6A 82 00 00"},
        {"SequenceShortForm", "30 05", "6A 82 00 00"},
        {"SequenceTooLong", "30 84 00 01 00 00", "6A 82 00 00"},
        {"BodyLengthNonZero", "30 82 00 1A", "6A 82 00 05"},
        {"BodyShortForm", "30 82 00 1A", "6A 7F"},
        {"BodyNoLengthOctets", "30 82 00 1A", "6A 80"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes wire = Concat({Hex(row.sequence), Hex(header), Hex(row.body)});
        SWITCHPACKET packet = ZeroPacket();
        ERRORINFO error;
        ASSERT_TRUE(DecodeBytes(error, wire, packet)) << error.code;
        EXPECT_EQ(packet.applicationNumber, MSG_CONFIG_CHECK_REQUEST);
        EXPECT_EQ(packet.sequenceId, 7);
    }
}

TEST(MessageEnvelope, ShortMacStringsDecodeWithZeroOctetsInTheMissingPlaces)
{
    // The first MAC string is two octets too short and the second two too long. The identifier 76
    // is 60 plus 0x16, which makes this kind 22.
    const Bytes wire =
        Hex("30 82 00 16  02 01 09  02 01 07  04 04 AA BB CC DD  04 08 01 02 03 04 05 06 07 08"
            "76 82 00 00");
    SWITCHPACKET packet = ZeroPacket();
    // The pattern in the source MAC shows that the two zeros expected at its end are written by
    // the decoder and were not there before.
    std::memset(packet.sourceMac, 0xEE, 6);
    ERRORINFO error;
    ASSERT_TRUE(DecodeBytes(error, wire, packet)) << error.code;
    EXPECT_EQ(ToHex(packet.sourceMac, 6), "AA BB CC DD 00 00");
    EXPECT_EQ(ToHex(packet.destinationMac, 6), "01 02 03 04 05 06");
    EXPECT_EQ(packet.reserved, 9);
    EXPECT_EQ(packet.applicationNumber, MSG_FAN_ALARM);
}

TEST(MessageEnvelope, NewPacketIsAllZero)
{
    SWITCHPACKET dirty;
    std::memset(static_cast<void*>(&dirty), 0xEE, sizeof dirty);
    // Construct in storage that held other octets, as a reused buffer would.
    SWITCHPACKET* packet = new (&dirty) SWITCHPACKET;
    EXPECT_EQ(packet->reserved, 0);
    EXPECT_EQ(packet->sequenceId, 0);
    EXPECT_EQ(ToHex(packet->sourceMac, 6), "00 00 00 00 00 00");
    EXPECT_EQ(ToHex(packet->destinationMac, 6), "00 00 00 00 00 00");
    EXPECT_EQ(packet->applicationNumber, 0);
    // Looks at the raw octets of the whole body, so places that belong only to the largest record
    // are covered too.
    const auto* body = reinterpret_cast<const uint8_t*>(&packet->body);
    EXPECT_EQ(ToHex(body, sizeof packet->body), ToHex(Bytes(sizeof packet->body, 0)));
}

TEST(MessageEnvelope, ErrorRecordIsWrittenOnlyOnFailureWithEmptyText)
{
    ERRORINFO error;
    // The earlier code has to survive the successful decode below. A caller must therefore go by
    // the return value, as the record may still describe an older failure.
    error.Set(ERR_FATAL, "earlier");
    SWITCHPACKET packet = ZeroPacket();
    ASSERT_TRUE(DecodeBytes(error, kGetSystemName, packet));
    EXPECT_EQ(error.code, ERR_FATAL);
    EXPECT_EQ(error.text, "earlier");

    // The cut-off length makes this fail, which replaces the code and also clears the old text, so
    // the two never come from different failures.
    EXPECT_FALSE(DecodeBytes(error, Hex("30 82"), packet));
    EXPECT_EQ(error.code, ERR_RX_BAD_LENGTH);
    EXPECT_EQ(error.text, "");
}

}  // namespace
