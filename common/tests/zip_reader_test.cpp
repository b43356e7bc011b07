/*
 * Checks the in-memory ZIP reader against archives made by BuildZip, many of them then damaged at
 * known byte offsets. Opening looks at the end record and the place of the central directory;
 * faults in a single item come out later, when GetItem or ExtractItem reaches it, so a bad item
 * does not spoil its neighbours. GetItem reports such an item as corrupt, while extraction reports
 * an inflate error. Repeated extraction of one item continues where the last call stopped, so the
 * order of calls on one reader matters.
 */
#include "common/zip_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/zip_writer.h"
#include "platform/base/codepage.h"

namespace {

// Keeps the archive's bytes and its reader together. The reader is opened on the member, not on
// the argument, so the memory lives until after Close has run.
struct Archive {
    std::vector<uint8_t> bytes;
    ZipReader* reader = nullptr;
    explicit Archive(std::vector<uint8_t> b) : bytes(std::move(b)) {
        reader = ZipReader::OpenFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // Also reached with a null reader, when the open was refused.
    ~Archive() { ZipReader::Close(reader); }
};

// One ExtractItem call with a buffer of the given size, cut to what was produced. It does not
// loop: on ZIP_RESULT_MORE the next call with the same index returns the next piece.
std::string Extract(ZipReader* r, int index, uint32_t bufferSize, ZipResult* result) {
    std::string out(bufferSize, '\0');
    uint32_t produced = 0;
    *result = ZipReader::ExtractItem(r, index, out.data(), bufferSize, &produced);
    out.resize(produced);
    return out;
}

// The end record has to start within the last 65535 bytes. It is 22 bytes long, so a comment of
// 65513 just fits (22 + 65513 = 65535) and one byte more hides the record. An archive without
// items is refused as well.
TEST(ZipReader, OpensOrRefusesArchives) {
    const std::vector<ZipEntry> one = {{"a.txt", "hello"}};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool opens;
    } cases[] = {
        {"plain", BuildZip(one), true},
        {"comment of 65513 bytes", BuildZip(one, {"", std::string(65513, 'c')}), true},
        {"comment of 65514 bytes", BuildZip(one, {"", std::string(65514, 'c')}), false},
        {"stub in front", BuildZip(one, {std::string(3000, 'S')}), true},
        {"only an end record", BuildZip({}), false},
        {"item counts differ", BuildZip(one, {"", "", 1}), false},
        {"other disk", BuildZip(one, {"", "", 0, 1}), false},
        {"four bytes", {0x50, 0x4b, 0x05, 0x06}, false},
        {"garbage", std::vector<uint8_t>(5000, 0x50), false},
    };
    for (auto& c : cases) {
        Archive a(c.bytes);
        EXPECT_EQ(a.reader != nullptr, c.opens) << c.what;
    }
    EXPECT_EQ(ZipReader::OpenFromMemory(nullptr, 100), nullptr);
}

TEST(ZipReader, CentralDirectoryPastTheEndRecordIsRefused) {
    std::vector<uint8_t> bytes = BuildZip({{"a.txt", "hello"}});
    // In a 22-byte end record the directory offset is at 16. The directory's size stays as it was,
    // so its end now lies 10 bytes beyond the start of the end record.
    bytes[bytes.size() - 22 + 16] += 10;  // central directory offset points past the end record
    Archive a(bytes);
    EXPECT_EQ(a.reader, nullptr);
}

// Names come back unchanged, with their slashes and letter case. The directory flag follows the
// attribute bits, either the DOS bit 0x10 or the Unix directory mode in the upper half, and not a
// trailing slash, so "slash/" counts as a file.
TEST(ZipReader, ListsItemsWithNamesAsStoredAndDirectoryBits) {
    Archive a(BuildZip({{"Skin/Main.xml", "<a/>"},
                        {"skin\\main.xml", "<b/>"},
                        {"dos_dir", "", false, 0x10},
                        {"unix_dir", "", false, 0x40000000u},
                        {"slash/", "", false, 0}},
                       {std::string(100, 'x')}));
    ASSERT_NE(a.reader, nullptr);
    ZipItemInfo info{};
    // Index -1 asks for the number of items, returned in info.index; valid indexes then run from 0
    // to 4.
    ASSERT_EQ(ZipReader::GetItem(a.reader, -1, &info), ZIP_RESULT_OK);
    EXPECT_EQ(info.index, 5);
    EXPECT_EQ(ZipReader::GetItem(a.reader, 5, &info), ZIP_RESULT_BAD_ARGUMENT);
    EXPECT_EQ(ZipReader::GetItem(a.reader, -2, &info), ZIP_RESULT_BAD_ARGUMENT);
    EXPECT_EQ(ZipReader::GetItem(nullptr, 0, &info), ZIP_RESULT_BAD_ARGUMENT);

    const struct {
        const char16_t* name;
        bool directory;
    } expected[] = {{u"Skin/Main.xml", false},
                    {u"skin\\main.xml", false},
                    {u"dos_dir", true},
                    {u"unix_dir", true},
                    {u"slash/", false}};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(ZipReader::GetItem(a.reader, i, &info), ZIP_RESULT_OK) << i;
        EXPECT_EQ(std::u16string(info.name), expected[i].name);
        EXPECT_TRUE(info.attributes & FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ((info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, expected[i].directory) << i;
    }
    // Walking backwards restarts from the first header.
    ASSERT_EQ(ZipReader::GetItem(a.reader, 1, &info), ZIP_RESULT_OK);
    EXPECT_EQ(std::u16string(info.name), u"skin\\main.xml");
}

TEST(ZipReader, NamesAreReadInTheAnsiCodePageAndLongNamesAreCut) {
    vireola::SetAnsiCodePage(936);
    Archive a(BuildZip({{"\xD2\xF4\xC0\xD6.png", "x"}, {std::string(300, 'n'), "y"}, {"after", "z"}}));
    vireola::SetAnsiCodePage(0);
    ASSERT_NE(a.reader, nullptr);
    ZipItemInfo info{};
    // The archive was opened under code page 0, so the expected name depends on the code page in
    // force during GetItem. In 936 each pair of bytes is one character: D2 F4 is U+97F3, C0 D6 is
    // U+4E50.
    vireola::SetAnsiCodePage(936);
    ASSERT_EQ(ZipReader::GetItem(a.reader, 0, &info), ZIP_RESULT_OK);
    vireola::SetAnsiCodePage(0);
    EXPECT_EQ(std::u16string(info.name), u"\u97F3\u4E50.png");
    ASSERT_EQ(ZipReader::GetItem(a.reader, 1, &info), ZIP_RESULT_OK);
    EXPECT_EQ(std::u16string(info.name), std::u16string(kZipMaxNameChars, u'n'));
    // The cut shortens just the returned name; the step to the next header must still use the
    // stored length of 300, or this item would not be found.
    ASSERT_EQ(ZipReader::GetItem(a.reader, 2, &info), ZIP_RESULT_OK);
    EXPECT_EQ(std::u16string(info.name), u"after");
}

TEST(ZipReader, FindsItemsIgnoringLetterCase) {
    Archive a(BuildZip({{"images/Play.PNG", "p"}, {"images/stop.png", "s"}}));
    int32_t index = -1;
    ZipItemInfo info{};
    EXPECT_EQ(ZipReader::FindItem(a.reader, u"IMAGES/STOP.png", &index, &info), ZIP_RESULT_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(info.uncompressedSize, 1u);
    // Letter case is ignored but separators are not: a backslash does not match a slash.
    EXPECT_NE(ZipReader::FindItem(a.reader, u"images\\stop.png", &index, &info), ZIP_RESULT_OK);
}

// ZIP_RESULT_OK means the end of the item was seen, which takes room left in the buffer. For 100
// bytes a buffer of 101 ends at once, 60 gives 60 with MORE and then 40 with OK, and exactly 100
// gives MORE and then an empty OK. To finish in one call, pass the item's size plus one.
TEST(ZipReader, ExtractsInPiecesWithTheResultsOfEachBufferSize) {
    const std::string hundred(100, 'h');
    for (bool deflate : {false, true}) {
        Archive a(BuildZip({{"h", hundred, deflate}, {"empty", "", deflate}}));
        ASSERT_NE(a.reader, nullptr);
        ZipResult r;
        EXPECT_EQ(Extract(a.reader, 0, 101, &r), hundred);
        EXPECT_EQ(r, ZIP_RESULT_OK);
        // The previous call reached the end, so the same index starts again from the first byte.
        EXPECT_EQ(Extract(a.reader, 0, 60, &r), hundred.substr(0, 60));
        EXPECT_EQ(r, ZIP_RESULT_MORE);
        EXPECT_EQ(Extract(a.reader, 0, 60, &r), hundred.substr(60));
        EXPECT_EQ(r, ZIP_RESULT_OK);
        EXPECT_EQ(Extract(a.reader, 0, 100, &r).size(), 100u);
        EXPECT_EQ(r, ZIP_RESULT_MORE);
        EXPECT_EQ(Extract(a.reader, 0, 100, &r).size(), 0u);
        EXPECT_EQ(r, ZIP_RESULT_OK);
        EXPECT_TRUE(ZipReader::LastCrcMatched(a.reader));
        EXPECT_EQ(Extract(a.reader, 1, 1, &r), "");
        EXPECT_EQ(r, ZIP_RESULT_OK);
        // A buffer of zero bytes is an error even for a valid item, unlike the empty item above
        // with its one-byte buffer.
        EXPECT_EQ(Extract(a.reader, 0, 0, &r), "");
        EXPECT_EQ(r, ZIP_RESULT_INFLATE);
        EXPECT_EQ(Extract(a.reader, -1, 10, &r), "");
        EXPECT_EQ(r, ZIP_RESULT_BAD_ARGUMENT);
        EXPECT_EQ(Extract(a.reader, 2, 10, &r), "");
        EXPECT_EQ(r, ZIP_RESULT_BAD_ARGUMENT);
    }
}

TEST(ZipReader, InconsistentHeadersAreCorrupt) {
    ZipEntry method12{"m12", "data", false};
    method12.method = 12;
    ZipEntry sizeLie{"lie", "data", false};
    sizeLie.localUncompressed = 99;
    ZipEntry sizeLieWithDescriptor = sizeLie;
    // Flag 0x8 says that the sizes follow the data in a descriptor, so the local header's 99 is
    // not held against the central entry's 4.
    sizeLieWithDescriptor.flags = 0x8;
    Archive a(BuildZip({method12, sizeLie, sizeLieWithDescriptor}));
    ASSERT_NE(a.reader, nullptr);
    ZipItemInfo info{};
    ZipResult r;
    EXPECT_EQ(ZipReader::GetItem(a.reader, 0, &info), ZIP_RESULT_CORRUPT);
    EXPECT_EQ(Extract(a.reader, 0, 10, &r), "");
    EXPECT_EQ(r, ZIP_RESULT_INFLATE);
    EXPECT_EQ(ZipReader::GetItem(a.reader, 1, &info), ZIP_RESULT_CORRUPT);
    EXPECT_EQ(ZipReader::GetItem(a.reader, 2, &info), ZIP_RESULT_OK);
    EXPECT_EQ(Extract(a.reader, 2, 10, &r), "data");
    EXPECT_EQ(r, ZIP_RESULT_OK);
}

// Damaged data does not show in the result code: the call ends with OK and hands over what was
// decoded up to the fault. A caller that needs the whole item has to ask LastCrcMatched as well.
TEST(ZipReader, DamagedDeflateDataGivesWhatWasProduced) {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + "\n";
    ZipEntry damaged{"d", text};
    damaged.corruptDeflate = true;
    Archive a(BuildZip({damaged}));
    ASSERT_NE(a.reader, nullptr);
    ZipResult r;
    const std::string out = Extract(a.reader, 0, static_cast<uint32_t>(text.size() + 1), &r);
    EXPECT_EQ(r, ZIP_RESULT_OK);
    EXPECT_LT(out.size(), text.size() + 1);
    EXPECT_EQ(out.substr(0, 100), text.substr(0, 100));
}

TEST(ZipReader, OffsetsOutsideTheBlockFailInsteadOfReadingPastIt) {
    std::vector<uint8_t> bytes = BuildZip({{"a", "aaaa", false}, {"b", "bbbb", false}});
    // Point the second central header's local offset far outside the block.
    const size_t centralOffset = bytes[bytes.size() - 6] | (bytes[bytes.size() - 5] << 8);
    // A central header has 46 fixed bytes followed by the name, here one character; the local
    // header offset is its field at 42.
    const size_t second = centralOffset + 46 + 1;
    bytes[second + 42] = 0xFF;
    bytes[second + 43] = 0xFF;
    bytes[second + 44] = 0xFF;
    bytes[second + 45] = 0x7F;
    Archive a(bytes);
    ASSERT_NE(a.reader, nullptr);
    ZipItemInfo info{};
    // The open and the first item are unaffected, because an item's offset is checked when that
    // item is asked for.
    EXPECT_EQ(ZipReader::GetItem(a.reader, 0, &info), ZIP_RESULT_OK);
    EXPECT_EQ(ZipReader::GetItem(a.reader, 1, &info), ZIP_RESULT_CORRUPT);
    ZipResult r;
    Extract(a.reader, 1, 10, &r);
    EXPECT_EQ(r, ZIP_RESULT_INFLATE);
}

}  // namespace

namespace {

// Reads a little-endian value; at + 3 must lie inside the vector. The top byte is cast first so
// that its shift is done unsigned.
uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void Write32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One stored item under `entries` central headers that all point at it.
std::vector<uint8_t> EntriesOverOneItem(int entries) {
    std::vector<uint8_t> one = BuildZip({{"x", std::string(1000, 'x'), false}});
    // No comment was written, so the end record is the last 22 bytes and the central directory
    // stops right before it.
    const size_t end = one.size() - 22;
    const size_t central = Read32(one, end + 16);
    const std::vector<uint8_t> header(one.begin() + static_cast<std::ptrdiff_t>(central), one.begin() + end);
    std::vector<uint8_t> record(one.begin() + end, one.end());
    one.resize(central);
    for (int i = 0; i < entries; ++i)
        one.insert(one.end(), header.begin(), header.end());
    // The two item counts sit at 8 and 10. Just their low bytes are written, so entries must stay
    // below 256.
    record[8] = record[10] = static_cast<uint8_t>(entries);
    // The directory size at 12 grows with the copies; the offset at 16 stays right because the
    // directory still starts in the same place.
    Write32(record, 12, static_cast<uint32_t>(header.size() * entries));
    one.insert(one.end(), record.begin(), record.end());
    return one;
}

// Fifty entries over the same 1000 bytes would unpack to 50000. Each of them is refused, the first
// included, so no entry wins by coming earlier; the archive itself still opens and counts its
// items.
TEST(ZipReader, ItemsSharingBytesAreRefused) {
    Archive a(EntriesOverOneItem(50));
    ASSERT_NE(a.reader, nullptr);
    ZipItemInfo info{};
    info.index = -1;
    ASSERT_EQ(ZipReader::GetItem(a.reader, -1, &info), ZIP_RESULT_OK);
    ASSERT_EQ(info.index, 50);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(ZipReader::GetItem(a.reader, i, &info), ZIP_RESULT_CORRUPT) << i;
        ZipResult r;
        Extract(a.reader, i, 2000, &r);
        EXPECT_EQ(r, ZIP_RESULT_INFLATE) << i;
    }
    // Neighbours that merely touch are fine.
    Archive fine(BuildZip({{"a", "aaaa", false}, {"b", "bbbb", false}, {"c", "cccc"}}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ZipReader::GetItem(fine.reader, i, &info), ZIP_RESULT_OK) << i;
}

// Each case breaks one agreement between an item's local header, its central entry and the
// archive's layout. The archive opens every time, and the fault appears at GetItem.
TEST(ZipReader, LocalHeaderMustMatchTheCentralEntryWhole) {
    const std::vector<uint8_t> good = BuildZip({{"name", "data", false}, {"next", "more", false}});
    const size_t central = Read32(good, good.size() - 22 + 16);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"local name differs", good}, {"stored sizes differ", good}, {"data runs into the directory", good}};
    // Byte 30 is the first letter of the name, after the fixed local header. A change of case is
    // enough: this comparison is exact, although FindItem ignores case.
    cases[0].bytes[30] = 'N';
    // A stored item whose compressed size (both headers) differs from its uncompressed size.
    Write32(cases[1].bytes, 18, 3);
    // The headers agree on 3, but a stored item is not compressed, so its two sizes, 3 and 4, have
    // to be equal.
    Write32(cases[1].bytes, central + 20, 3);
    // The second item claims more data than lies before the central directory (both headers agree).
    const size_t second = 30 + 4 + 4;
    const size_t secondCentral = central + 46 + 4;
    // The second item's data starts at 38 + 30 + 4 = 72, so a claim of 100 ends at 172. That is
    // still inside the 198-byte block but beyond the directory's start at 76, so a check against
    // the block's size would miss it.
    for (size_t at : {second + 18, second + 22})
        Write32(cases[2].bytes, at, 100);
    for (size_t at : {secondCentral + 20, secondCentral + 24})
        Write32(cases[2].bytes, at, 100);
    for (const auto& c : cases) {
        Archive a(c.bytes);
        ASSERT_NE(a.reader, nullptr) << c.what;
        ZipItemInfo info{};
        // The loop variable must stay a reference for this address comparison to find the third
        // case, whose damaged item is the second one.
        const int index = &c == &cases[2] ? 1 : 0;
        EXPECT_EQ(ZipReader::GetItem(a.reader, index, &info), ZIP_RESULT_CORRUPT) << c.what;
    }
}

// The CRC flag belongs to the latest extraction, so it must be read before the next one. A search
// walks over the items that cannot be read and still finds the last; a name that is nowhere gives
// BAD_ARGUMENT, not the error of a damaged item passed on the way.
TEST(ZipReader, DamagedItemsAreReportedAndPassedOver) {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + "\n";
    ZipEntry damaged{"d", text};
    damaged.corruptDeflate = true;
    ZipEntry method12{"m12", "data", false};
    method12.method = 12;
    Archive a(BuildZip({{"good", "fine"}, damaged, method12, {"last.txt", "end"}}));
    ASSERT_NE(a.reader, nullptr);
    ZipResult r;
    // Five bytes for a four-byte item: the spare one lets the call reach the end, where the CRC
    // can be compared.
    EXPECT_EQ(Extract(a.reader, 0, 5, &r), "fine");
    EXPECT_TRUE(ZipReader::LastCrcMatched(a.reader));
    Extract(a.reader, 1, static_cast<uint32_t>(text.size() + 1), &r);
    EXPECT_FALSE(ZipReader::LastCrcMatched(a.reader));  // cut short: not the previous item's flag
    int32_t index = -1;
    ZipItemInfo info{};
    EXPECT_EQ(ZipReader::FindItem(a.reader, u"LAST.TXT", &index, &info), ZIP_RESULT_OK);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(ZipReader::FindItem(a.reader, u"nowhere", &index, &info), ZIP_RESULT_BAD_ARGUMENT);
}

}  // namespace
