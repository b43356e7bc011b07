// The ASF demuxer on crafted files: header faults, packet layouts, reassembly and seeking.
#include <gtest/gtest.h>

#include <memory>

#include "addins/vxa_asf/asf_context.h"
#include "addins/vxa_asf/tests/asf_builder.h"
#include "testing/test_stream.h"

using vireola::testing::TestStream;

namespace {

using namespace asftest;

struct Parsed {
    TestStream* stream = nullptr;
    std::unique_ptr<CAsfContext> asf;
    int result = 0;
    ~Parsed() {
        asf.reset();
        if (stream)
            stream->Release();
    }
};

std::unique_ptr<Parsed> Parse(const Bytes& file, const std::u16string& name = u"") {
    auto parsed = std::make_unique<Parsed>();
    parsed->stream = new TestStream(file);
    if (!name.empty())
        parsed->stream->name = name;
    parsed->asf = std::make_unique<CAsfContext>(parsed->stream, name.find(u"://") != std::u16string::npos);
    parsed->result = parsed->asf->ParseHeader();
    return parsed;
}

// The header objects of a valid file, to be changed by one.
std::vector<Bytes> GoodObjects(FileProps props = {}) {
    return {FileProperties(props), StreamProperties(1, WaveFormat())};
}

Bytes WithData(const Bytes& header, int packets = 2, DWORD size = 256) {
    Bytes file = header;
    std::vector<Bytes> data;
    for (int i = 0; i < packets; ++i)
        data.push_back(Packet(size, {Payload{1, 0, 0, DWORD(i * 100), Pattern(40, BYTE(i))}}));
    Append(file, DataObject(data));
    return file;
}

TEST(AsfContext, HeaderFaultsAreRefusedWithTheirCode) {
    FileProps differ;
    differ.minPacket = 3200;
    differ.maxPacket = 3201;
    FileProps zero;
    zero.minPacket = zero.maxPacket = 0;
    std::vector<Bytes> pastHeader = GoodObjects();
    pastHeader[1][17] += 1;  // the stream object claims more than the header holds
    Bytes badExtension = HeaderExtension({ExtendedStreamProperties(1, 100)});
    badExtension[24 + 18] += 4;  // its data size disagrees with its size
    Bytes longHeader = WithData(Header(GoodObjects()));
    longHeader[16] = 0xF0;
    longHeader[17] = 0xFF;

    struct Case {
        const char* what;
        Bytes file;
        int expected;
    } cases[] = {
        {"fewer than 24 bytes", Bytes(10, 0), ASF_E_HEAD},
        {"no Header Object", Bytes(200, 0), ASF_E_FORMAT},
        {"second reserved byte not 2", WithData(Header(GoodObjects(), 1)), ASF_E_FORMAT},
        {"header longer than the file", longHeader, ASF_E_FORMAT},
        {"object below its fixed part",
         WithData(Header({Object(kFileProperties, Bytes(40, 0)), StreamProperties(1, WaveFormat())})),
         ASF_E_FORMAT},
        {"object size below its head",
         WithData(Header({FileProperties({}), Object("12345678-0000-0000-0000-000000000000", {}, 10)})),
         ASF_E_FORMAT},
        {"object running past the header", WithData(Header(pastHeader)), ASF_E_FORMAT},
        {"extension size disagrees", WithData(Header({FileProperties({}), badExtension})), ASF_E_FORMAT},
        {"data object below 50 bytes",
         [] {
             Bytes f = Header(GoodObjects());
             Append(f, DataObject({}, 40));
             return f;
         }(),
         ASF_E_FORMAT},
        {"no data object", Header(GoodObjects()), ASF_E_FORMAT},
        {"no data in the data object", WithData(Header(GoodObjects()), 0), ASF_E_FORMAT},
        {"packet sizes differ", WithData(Header(GoodObjects(differ))), ASF_E_PACKET},
        {"packet size 0", WithData(Header(GoodObjects(zero))), ASF_E_PACKET},
        {"no File Properties Object", WithData(Header({StreamProperties(1, WaveFormat())})), ASF_E_PACKET},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Parse(c.file)->result) << c.what;
    EXPECT_EQ(ASF_OK, Parse(WithData(Header(GoodObjects())))->result);
}

TEST(AsfContext, IndexEntriesAreBoundedByTheObjectAndTheFile) {
    // The count claims four billion entries; the object holds three.
    auto claimed = Parse(SimpleFile(4, 256, 100, {}, SimpleIndex(10000000, {0, 1, 2}, 0xFFFFFFFF)));
    ASSERT_EQ(ASF_OK, claimed->result);
    EXPECT_EQ(3u, claimed->asf->Index().size());

    // A file cut inside its index keeps the whole entries read.
    Bytes cut = SimpleFile(4, 256, 100, {}, SimpleIndex(10000000, {0, 1, 2, 3, 3}));
    cut.erase(cut.end() - 8, cut.end());
    auto truncated = Parse(cut);
    ASSERT_EQ(ASF_OK, truncated->result);
    EXPECT_EQ(3u, truncated->asf->Index().size());
    EXPECT_EQ(2u, truncated->asf->Index()[2].packet);

    // A network stream stops at the data and never reads the index.
    auto network = Parse(SimpleFile(4, 256, 100, {}, SimpleIndex(10000000, {0, 1, 2})), u"http://host/a.wma");
    ASSERT_EQ(ASF_OK, network->result);
    EXPECT_TRUE(network->asf->Index().empty());
}

TEST(AsfContext, FileCutShortKeepsItsWholePacketsAndScalesThePlayTime) {
    Bytes file = SimpleFile(1000, 64);
    file.erase(file.end() - (400 * 64 + 10), file.end());
    auto parsed = Parse(file);
    ASSERT_EQ(ASF_OK, parsed->result);
    EXPECT_EQ(599u * 64, parsed->asf->DataSize());
    EXPECT_EQ(ULONGLONG(100 * 10000) * 1000 * 599 / 1000, parsed->asf->FileProperties().playDuration);
}

// The objects queued for stream 1 until the data ends, as (time, bytes).
std::vector<std::pair<DWORD, Bytes>> Drain(CAsfContext& asf, BYTE stream = 1) {
    std::vector<std::pair<DWORD, Bytes>> out;
    while (asf.FillQueue(stream) == ASF_OK) {
        AsfMediaObject* o = asf.Front(stream);
        out.emplace_back(o->time, Bytes(o->data.begin(), o->data.begin() + o->length));
        asf.PopFront(stream);
    }
    return out;
}

TEST(AsfContext, MediaObjectsAreReassembledAcrossPacketsAndPayloads) {
    FileProps props;
    props.preroll = 1000;
    const Bytes big = Pattern(500, 3);
    const Bytes small = Pattern(30, 9);
    const Bytes a(big.begin(), big.begin() + 200), b(big.begin() + 200, big.begin() + 400),
        c(big.begin() + 400, big.end());
    Bytes compressed{3, 1, 2, 3, 2, 4, 5};
    std::vector<Bytes> packets{
        // An object in three pieces over two packets; a video payload between them is passed over.
        Packet(512,
               {Payload{1, 0, 500, 1100, a}, Payload{2, 0, 0, 1100, small}, Payload{1, 200, 500, 1100, b}}),
        Packet(512, {Payload{1, 400, 500, 1100, c}, Payload{1, 0, 0, 1150, small}}),
        // Compressed: two objects in one payload, at the payload's time.
        Packet(512, {Payload{1, 1200, 0, 0, compressed, true}}),
        // A piece whose start was lost, then a new object that starts over an unfinished one.
        Packet(512, {Payload{1, 100, 500, 1300, small}, Payload{1, 0, 500, 1300, a},
                     Payload{1, 0, 0, 1400, small}}),
    };
    props.minPacket = props.maxPacket = 512;
    Bytes file = Header({FileProperties(props), StreamProperties(1, WaveFormat()),
                         StreamProperties(2, Bytes(40, 0), kVideoMedia)});
    Append(file, DataObject(packets));
    auto parsed = Parse(file);
    ASSERT_EQ(ASF_OK, parsed->result);
    ASSERT_EQ(ASF_OK, parsed->asf->Select(1, 0));
    const auto objects = Drain(*parsed->asf);
    ASSERT_EQ(5u, objects.size());
    EXPECT_EQ(std::make_pair(DWORD(100), big), objects[0]);
    EXPECT_EQ(std::make_pair(DWORD(150), small), objects[1]);
    EXPECT_EQ(std::make_pair(DWORD(200), Bytes{1, 2, 3}), objects[2]);
    EXPECT_EQ(std::make_pair(DWORD(200), Bytes{4, 5}), objects[3]);
    EXPECT_EQ(std::make_pair(DWORD(400), small), objects[4]);
}

TEST(AsfContext, LengthsRunningPastThePacketNeverReadBeyondIt) {
    FileProps props;
    std::vector<Bytes> packets;
    // A payload that claims more bytes than the packet has: the rest of that packet is dropped.
    Bytes overlong = Packet(256, {Payload{1, 0, 0, 0, Pattern(40, 1)}, Payload{1, 0, 0, 0, Pattern(40, 2)}});
    const size_t second = 11 + 17 + 40;  // packet head, first payload's head and data
    overlong[second + 15] = 0xFF;        // the second payload's length word
    overlong[second + 16] = 0x00;
    packets.push_back(overlong);
    // Compressed sub-payloads that run past their payload.
    packets.push_back(Packet(256, {Payload{1, 0, 0, 0, Bytes{2, 7, 7, 9, 1}, true}}));
    // Padding larger than the packet: reading ends there.
    Bytes padded = Packet(256, {Payload{1, 0, 0, 0, Pattern(40, 3)}});
    padded[2] = 0xFF;
    padded[3] = 0x7F;
    packets.push_back(padded);
    packets.push_back(Packet(256, {Payload{1, 0, 0, 0, Pattern(40, 4)}}));
    Bytes file = Header(GoodObjects(props));
    Append(file, DataObject(packets));
    auto parsed = Parse(file);
    ASSERT_EQ(ASF_OK, parsed->result);
    ASSERT_EQ(ASF_OK, parsed->asf->Select(1, 0));
    const auto objects = Drain(*parsed->asf);
    ASSERT_EQ(2u, objects.size());
    EXPECT_EQ(Pattern(40, 1), objects[0].second);
    EXPECT_EQ((Bytes{7, 7}), objects[1].second);
}

TEST(AsfContext, SeekUsesTheIndexEntryOfTheWantedTime) {
    // 1000 packets of 100 ms; the index (one entry a second) says where each second starts.
    std::vector<DWORD> entries;
    for (DWORD s = 0; s <= 100; ++s)
        entries.push_back(s * 10);
    auto parsed = Parse(SimpleFile(1000, 64, 100, {}, SimpleIndex(10000000, entries)));
    ASSERT_EQ(ASF_OK, parsed->result);
    ASSERT_EQ(ASF_OK, parsed->asf->Select(1, 0));
    DWORD reached = 0;
    ASSERT_EQ(ASF_OK, parsed->asf->Seek(60000, 100000, &reached));
    EXPECT_EQ(60000u, reached);
    EXPECT_EQ(1u, parsed->asf->SeekPacketsRead());  // entry 60 led straight to the packet
    // The data runs on from the packet before the one found.
    ASSERT_EQ(ASF_OK, parsed->asf->FillQueue(1));
    EXPECT_EQ(59900u, parsed->asf->Front(1)->time);
}

TEST(AsfContext, SeekWithoutIndexRefinesByTheObjectTimes) {
    // Objects at 100 ms steps for the first half and 10 ms steps after: the proportional guess is
    // far off and the times lead to the place.
    FileProps props;
    props.minPacket = props.maxPacket = 64;
    props.playDuration = ULONGLONG(55000) * 10000;
    std::vector<Bytes> packets;
    DWORD t = 0;
    for (int i = 0; i < 1000; ++i, t += i <= 500 ? 100 : 10)
        packets.push_back(Packet(64, {Payload{1, 0, 0, t, Pattern(20, BYTE(i))}}));
    Bytes file = Header({FileProperties(props), StreamProperties(1, WaveFormat())});
    Append(file, DataObject(packets));
    auto parsed = Parse(file);
    ASSERT_EQ(ASF_OK, parsed->result);
    ASSERT_EQ(ASF_OK, parsed->asf->Select(1, 0));
    for (DWORD wanted : {DWORD(12345), DWORD(40000), DWORD(52005), DWORD(54990)}) {
        DWORD reached = 0;
        ASSERT_EQ(ASF_OK, parsed->asf->Seek(wanted, 55000, &reached)) << wanted;
        EXPECT_LE(reached, wanted);
        EXPECT_LT(wanted - reached, 100u) << wanted;
        ASSERT_EQ(ASF_OK, parsed->asf->FillQueue(1));
        EXPECT_LE(parsed->asf->Front(1)->time, reached);
        EXPECT_LT(reached - parsed->asf->Front(1)->time, 200u) << wanted;
    }
    DWORD reached = 1;
    EXPECT_EQ(ASF_OK, parsed->asf->Seek(0, 55000, &reached));
    EXPECT_EQ(0u, reached);
}

TEST(AsfContext, SeekEndsInBoundedTimeWhenObjectsNeverComplete) {
    // Every packet starts an object that the next packet abandons; only the last one completes,
    // later than any wanted time, so each step back would read to the end again.
    FileProps props;
    props.minPacket = props.maxPacket = 64;
    props.playDuration = ULONGLONG(1000) * 10000;
    std::vector<Bytes> packets;
    const DWORD count = 2000;
    for (DWORD i = 0; i + 1 < count; ++i)
        packets.push_back(Packet(64, {Payload{1, 0, 1000, i, Pattern(20, 1)}}));
    packets.push_back(Packet(64, {Payload{1, 0, 0, 5000, Pattern(20, 2)}}));
    Bytes file = Header({FileProperties(props), StreamProperties(1, WaveFormat())});
    Append(file, DataObject(packets));
    auto parsed = Parse(file);
    ASSERT_EQ(ASF_OK, parsed->result);
    ASSERT_EQ(ASF_OK, parsed->asf->Select(1, 0));
    DWORD reached = 0;
    EXPECT_EQ(ASF_OK, parsed->asf->Seek(500, 1000, &reached));
    EXPECT_LE(reached, 500u);
    EXPECT_LE(parsed->asf->SeekPacketsRead(), 3u * count + 64);
}

}  // namespace
