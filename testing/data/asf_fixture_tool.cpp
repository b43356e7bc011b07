// Adds to an ASF file what ffmpeg does not write:
//   asf_fixture_tool picture IN OUT IMAGE MIME DESCRIPTION TYPE
//       a "WM/Picture" descriptor in the Extended Content Description Object
//   asf_fixture_tool index IN OUT
//       a Simple Index Object (one entry a second, by the send times of the data packets)
// The header's, the description object's and the file's sizes are updated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kExtendedContent[16] = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                      0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                     0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t kSimpleIndex[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                  0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};

uint64_t Get(const Bytes& b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | b.at(at + i);
    return v;
}

void Put(Bytes& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

void Append(Bytes& b, uint64_t v, int n) {
    b.resize(b.size() + n);
    Put(b, b.size() - n, v, n);
}

void AppendText(Bytes& b, const std::string& ascii) {
    for (unsigned char c : ascii)
        Append(b, c, 2);  // the texts given here are ASCII
    Append(b, 0, 2);
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "asf_fixture_tool: %s\n", what);
    std::exit(1);
}

Bytes Load(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("cannot read input");
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Save(const char* path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!out)
        Fail("cannot write output");
}

// Offset of the header object with that identifier, or 0.
size_t FindInHeader(const Bytes& b, const uint8_t* id) {
    const size_t end = Get(b, 16, 8);
    for (size_t at = 30; at + 24 <= end;) {
        if (std::memcmp(&b[at], id, 16) == 0)
            return at;
        at += Get(b, at + 16, 8);
    }
    return 0;
}

void SetFileSize(Bytes& b) {
    const size_t fp = FindInHeader(b, kFileProperties);
    if (fp == 0)
        Fail("no File Properties Object");
    Put(b, fp + 24 + 16, b.size(), 8);
}

void AddPicture(Bytes& b, const char* imagePath, const std::string& mime, const std::string& description,
                int type) {
    const Bytes image = Load(imagePath);
    const size_t ecd = FindInHeader(b, kExtendedContent);
    if (ecd == 0)
        Fail("no Extended Content Description Object");
    Bytes value;
    Append(value, static_cast<uint64_t>(type), 1);
    Append(value, image.size(), 4);
    AppendText(value, mime);
    AppendText(value, description);
    value.insert(value.end(), image.begin(), image.end());
    Bytes descriptor;
    Append(descriptor, (std::strlen("WM/Picture") + 1) * 2, 2);
    AppendText(descriptor, "WM/Picture");
    Append(descriptor, 1, 2);  // byte array
    Append(descriptor, value.size(), 2);
    descriptor.insert(descriptor.end(), value.begin(), value.end());

    const size_t ecdSize = Get(b, ecd + 16, 8);
    Put(b, ecd + 24, Get(b, ecd + 24, 2) + 1, 2);
    Put(b, ecd + 16, ecdSize + descriptor.size(), 8);
    Put(b, 16, Get(b, 16, 8) + descriptor.size(), 8);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(ecd + ecdSize), descriptor.begin(), descriptor.end());
    SetFileSize(b);
}

// Bytes of a length field of the given type (0 to 3).
int FieldBytes(int type) {
    return type == 3 ? 4 : type;
}

void AddIndex(Bytes& b) {
    const size_t data = Get(b, 16, 8);
    const size_t fp = FindInHeader(b, kFileProperties);
    const uint32_t packet = static_cast<uint32_t>(Get(b, fp + 24 + 68, 4));
    const uint64_t packets = Get(b, data + 40, 8);
    const size_t first = data + 50;
    // Send time of each packet.
    std::vector<uint32_t> sendTimes;
    for (uint64_t i = 0; i < packets; ++i) {
        size_t at = first + i * packet;
        if (b.at(at) & 0x80)
            at += 1 + (b[at] & 0x0F);
        const uint8_t flags = b.at(at);
        at += 2 + FieldBytes((flags >> 5) & 3) + FieldBytes((flags >> 1) & 3) + FieldBytes((flags >> 3) & 3);
        sendTimes.push_back(static_cast<uint32_t>(Get(b, at, 4)));
    }
    const uint32_t last = sendTimes.empty() ? 0 : sendTimes.back();
    Bytes index(kSimpleIndex, kSimpleIndex + 16);
    Append(index, 0, 8);  // size, set below
    index.insert(index.end(), b.begin() + static_cast<std::ptrdiff_t>(fp + 24),
                 b.begin() + static_cast<std::ptrdiff_t>(fp + 40));  // the file id
    Append(index, 10000000, 8);                                      // one second
    Append(index, 1, 4);
    const uint32_t entries = last / 1000 + 1;
    Append(index, entries, 4);
    for (uint32_t e = 0; e < entries; ++e) {
        // The last packet that starts at or before the entry's time.
        uint32_t found = 0;
        for (uint32_t i = 0; i < sendTimes.size(); ++i)
            if (sendTimes[i] <= e * 1000)
                found = i;
        Append(index, found, 4);
        Append(index, 1, 2);
    }
    Put(index, 16, index.size(), 8);
    b.insert(b.end(), index.begin(), index.end());
    SetFileSize(b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 8 && std::strcmp(argv[1], "picture") == 0) {
        Bytes b = Load(argv[2]);
        AddPicture(b, argv[4], argv[5], argv[6], std::atoi(argv[7]));
        Save(argv[3], b);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "index") == 0) {
        Bytes b = Load(argv[2]);
        AddIndex(b);
        Save(argv[3], b);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: asf_fixture_tool picture IN OUT IMAGE MIME DESCRIPTION TYPE | index IN OUT\n");
    return 2;
}
