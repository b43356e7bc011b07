#include "addins/vxa_asf/asf_context.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

VIREOLA_GUID_CONST(kHeaderObject, "75b22630-668e-11cf-a6d9-00aa0062ce6c");
VIREOLA_GUID_CONST(kFilePropertiesObject, "8cabdca1-a947-11cf-8ee4-00c00c205365");
VIREOLA_GUID_CONST(kStreamPropertiesObject, "b7dc0791-a9b7-11cf-8ee6-00c00c205365");
VIREOLA_GUID_CONST(kHeaderExtensionObject, "5fbf03b5-a92e-11cf-8ee3-00c00c205365");
VIREOLA_GUID_CONST(kExtendedStreamPropertiesObject, "14e6a5cb-c672-4332-8399-a96952065b5a");
VIREOLA_GUID_CONST(kCodecListObject, "86d15240-311d-11d0-a3a4-00a0c90348f6");
VIREOLA_GUID_CONST(kContentDescriptionObject, "75b22633-668e-11cf-a6d9-00aa0062ce6c");
VIREOLA_GUID_CONST(kExtendedContentDescriptionObject, "d2d0a440-e307-11d2-97f0-00a0c95ea850");
VIREOLA_GUID_CONST(kContentEncryptionObject, "2211b3fb-bd23-11d2-b4b7-00a0c955fc6e");
VIREOLA_GUID_CONST(kExtendedContentEncryptionObject, "298ae614-2622-4c17-b935-dae07ee9289c");
VIREOLA_GUID_CONST(kDataObject, "75b22636-668e-11cf-a6d9-00aa0062ce6c");
VIREOLA_GUID_CONST(kSimpleIndexObject, "33000890-e5b1-11cf-89f4-00a0c90349cb");
VIREOLA_GUID_CONST(kAudioMedia, "f8699e40-5b4d-11cf-a8fd-00805f5c442b");
VIREOLA_GUID_CONST(kVideoMedia, "bc19efc0-5b4d-11cf-a8fd-00805f5c442b");

// Description objects larger than this are passed over rather than kept.
constexpr ULONGLONG kMaxBodySize = 16 << 20;
// Bytes read at a time when the size of what is to be read comes from the file.
constexpr ULONG kReadChunk = 64 << 10;

WORD Le16(const BYTE* p) {
    return static_cast<WORD>(p[0] | p[1] << 8);
}
DWORD Le32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}
ULONGLONG Le64(const BYTE* p) {
    return ULONGLONG(Le32(p)) | ULONGLONG(Le32(p + 4)) << 32;
}
GUID GuidAt(const BYTE* p) {
    GUID id;
    id.Data1 = Le32(p);
    id.Data2 = Le16(p + 4);
    id.Data3 = Le16(p + 6);
    std::memcpy(id.Data4, p + 8, 8);
    return id;
}

// The bytes an object of this kind has before anything of variable length.
ULONGLONG FixedPart(const GUID& id) {
    if (id == kFilePropertiesObject)
        return 80;
    if (id == kStreamPropertiesObject)
        return 54;
    if (id == kHeaderExtensionObject)
        return 22;
    if (id == kExtendedStreamPropertiesObject)
        return 64;
    if (id == kCodecListObject)
        return 20;
    if (id == kContentDescriptionObject)
        return 10;
    if (id == kExtendedContentDescriptionObject)
        return 2;
    if (id == kExtendedContentEncryptionObject)
        return 4;
    if (id == kDataObject)
        return 26;
    if (id == kSimpleIndexObject)
        return 32;
    return 0;
}

// A cursor over an object's body: every read is checked against what is left.
class Cursor {
public:
    explicit Cursor(const std::vector<BYTE>& body) : m_at(body.data()), m_left(body.size()) {}
    bool Skip(size_t n) {
        if (n > m_left)
            return false;
        m_at += n;
        m_left -= n;
        return true;
    }
    bool Word(WORD* v) {
        if (m_left < 2)
            return false;
        *v = Le16(m_at);
        return Skip(2);
    }
    bool Dword(DWORD* v) {
        if (m_left < 4)
            return false;
        *v = Le32(m_at);
        return Skip(4);
    }
    bool Bytes(size_t n, std::vector<BYTE>* out) {
        if (n > m_left)
            return false;
        out->assign(m_at, m_at + n);
        return Skip(n);
    }
    bool Text(size_t n, std::u16string* out) {
        if (n > m_left)
            return false;
        *out = AsfText(m_at, n);
        return Skip(n);
    }

private:
    const BYTE* m_at;
    size_t m_left;
};

}  // namespace

std::u16string AsfText(const BYTE* text, size_t bytes) {
    std::u16string out;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const char16_t c = static_cast<char16_t>(Le16(text + i));
        if (c == 0)
            break;
        out.push_back(c);
    }
    return out;
}

CAsfContext::CAsfContext(IStream* stream, bool network) : m_stream(stream), m_network(network) {}

// ---- stream access ----

ULONG CAsfContext::ReadSome(void* buffer, ULONG n) {
    ULONG total = 0;
    while (total < n) {
        ULONG got = 0;
        const HRESULT hr = m_stream->Read(static_cast<BYTE*>(buffer) + total, n - total, &got);
        if (hr == E_PENDING)
            m_pending = true;
        if (FAILED(hr) || got == 0)
            break;  // a failed read counts as nothing read
        total += got;
    }
    m_position += total;
    return total;
}

bool CAsfContext::ReadExact(void* buffer, ULONG n) {
    return ReadSome(buffer, n) == n;
}

bool CAsfContext::SeekTo(ULONGLONG position) {
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(position);
    if (position > ULONGLONG(INT64_MAX) || FAILED(m_stream->Seek(move, STREAM_SEEK_SET, nullptr)))
        return false;
    m_position = position;
    return true;
}

bool CAsfContext::Skip(ULONGLONG to) {
    if (to < m_position)
        return false;
    if (m_network && to - m_position <= 4096) {
        BYTE discard[4096];
        return ReadExact(discard, static_cast<ULONG>(to - m_position));
    }
    return to == m_position || SeekTo(to);
}

bool CAsfContext::ReadBody(ULONGLONG bodySize, std::vector<BYTE>* body) {
    body->clear();
    while (body->size() < bodySize) {
        const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(kReadChunk, bodySize - body->size()));
        const size_t at = body->size();
        body->resize(at + n);
        if (!ReadExact(body->data() + at, n))
            return false;
    }
    return true;
}

// ---- header ----

int CAsfContext::ParseHeader() {
    if (!m_stream)
        return ASF_E_ARGUMENT;
    try {
        // The file starts at the stream's start; where the stream cannot go there, where it stands.
        m_position = 0;
        SeekTo(0);
        ULARGE_INTEGER end{};
        LARGE_INTEGER zero{};
        if (!m_network && SUCCEEDED(m_stream->Seek(zero, STREAM_SEEK_END, &end)) && SeekTo(0))
            m_end = end.QuadPart;

        BYTE head[30];
        if (!ReadExact(head, 24))
            return ASF_E_HEAD;
        const ULONGLONG headerEnd = Le64(head + 16);
        if (GuidAt(head) != kHeaderObject || headerEnd < 30 || (m_end && headerEnd > m_end) ||
            !ReadExact(head + 24, 6) || head[29] != 2)
            return ASF_E_FORMAT;
        m_objectCount = Le32(head + 24);
        m_reserved2 = head[29];

        ULONGLONG extensionEnd = 0;
        for (;;) {
            const ULONGLONG start = m_position;
            BYTE object[24];
            if (!ReadExact(object, 24))
                break;
            const GUID id = GuidAt(object);
            const ULONGLONG size = Le64(object + 16);
            // Objects inside the header and its extension must lie inside them; those after it may
            // run past a file that was cut short.
            const ULONGLONG limit = start < extensionEnd ? extensionEnd : start < headerEnd ? headerEnd : 0;
            if (size < 24 + FixedPart(id) || (limit && size > limit - start))
                return ASF_E_FORMAT;
            bool stop = false;
            const int result = ReadObject(id, start, size, &extensionEnd, &stop);
            if (result < 0)
                return result;
            if (stop)
                break;
            if (id != kHeaderExtensionObject && !Skip(start + size)) {
                if (!m_dataFound)
                    return ASF_E_FORMAT;
                break;  // past the end of a file cut short
            }
        }

        if (!m_dataFound || m_dataSize == 0)
            return ASF_E_FORMAT;
        const DWORD packet = m_file.maxPacketSize;
        if (m_file.minPacketSize != packet || packet == 0 || packet > kAsfMaxPacketSize)
            return ASF_E_PACKET;
        // A file cut short keeps its whole packets, and its play time after the preroll shrinks with
        // them (the preroll itself is no part of the data).
        if (!m_network && m_end && m_end - std::min(m_end, m_dataStart) < m_dataSize) {
            const ULONGLONG present = m_end > m_dataStart ? (m_end - m_dataStart) / packet * packet : 0;
            const ULONGLONG play = m_file.playDuration;
            const ULONGLONG preroll = (m_file.flags & 1)              ? 0
                                      : m_file.preroll > play / 10000 ? play
                                                                      : m_file.preroll * 10000;
            m_file.playDuration =
                preroll +
                static_cast<ULONGLONG>(static_cast<unsigned __int128>(m_file.playDuration - preroll) *
                                       present / m_dataSize);
            m_dataSize = present;
        }
        if (!SeekTo(m_dataStart))
            return ASF_E_FORMAT;
        m_dataRead = 0;
        m_packet.assign(packet, 0);
    } catch (const std::bad_alloc&) {
        return ASF_E_MEMORY;
    }
    return m_drm ? ASF_DRM : ASF_OK;
}

int CAsfContext::ReadObject(const GUID& id, ULONGLONG start, ULONGLONG size, ULONGLONG* extensionEnd,
                            bool* stop) {
    const ULONGLONG body = size - 24;
    std::vector<BYTE> bytes;
    if (id == kFilePropertiesObject) {
        BYTE f[80];
        if (!ReadExact(f, 80))
            return ASF_E_FORMAT;
        m_file.present = true;
        m_file.fileSize = Le64(f + 16);
        m_file.dataPackets = Le64(f + 32);
        m_file.playDuration = Le64(f + 40);
        m_file.sendDuration = Le64(f + 48);
        m_file.preroll = Le64(f + 56);
        m_file.flags = Le32(f + 64);
        m_file.minPacketSize = Le32(f + 68);
        m_file.maxPacketSize = Le32(f + 72);
        m_file.maxBitrate = Le32(f + 76);
    } else if (id == kStreamPropertiesObject) {
        return ReadStreamProperties(body);
    } else if (id == kHeaderExtensionObject) {
        BYTE f[22];
        if (!ReadExact(f, 22) || Le32(f + 18) != body - 22)
            return ASF_E_FORMAT;
        *extensionEnd = start + size;
    } else if (id == kExtendedStreamPropertiesObject) {
        return ReadExtendedStreamProperties();
    } else if (id == kCodecListObject || id == kContentDescriptionObject ||
               id == kExtendedContentDescriptionObject) {
        if (body > kMaxBodySize)
            return ASF_OK;
        if (!ReadBody(body, &bytes))
            return ASF_E_FORMAT;
        if (id == kCodecListObject)
            ParseCodecList(bytes);
        else if (id == kContentDescriptionObject)
            ParseContentDescription(bytes);
        else
            ParseExtendedContent(bytes);
    } else if (id == kContentEncryptionObject) {
        m_drm = true;
    } else if (id == kExtendedContentEncryptionObject) {
        m_drm = true;
        if (body <= kMaxBodySize) {
            if (!ReadBody(body, &bytes))
                return ASF_E_FORMAT;
            const DWORD length = Le32(bytes.data());
            if (length <= bytes.size() - 4)
                m_encryptionData.assign(bytes.begin() + 4, bytes.begin() + 4 + length);
        }
    } else if (id == kDataObject) {
        BYTE f[26];
        if (!ReadExact(f, 26))
            return ASF_E_FORMAT;
        if (!m_dataFound) {
            m_dataFound = true;
            m_dataStart = m_position;
            m_dataSize = size - 50;
        }
        *stop = m_network && (!m_audio.empty() || !m_video.empty());
    } else if (id == kSimpleIndexObject) {
        return ReadIndex(body);
    }
    return ASF_OK;
}

int CAsfContext::ReadStreamProperties(ULONGLONG bodySize) {
    BYTE f[54];
    if (!ReadExact(f, 54))
        return ASF_E_FORMAT;
    const DWORD typeLength = Le32(f + 40), correctionLength = Le32(f + 44);
    if (ULONGLONG(typeLength) + correctionLength > bodySize - 54)
        return ASF_E_FORMAT;
    const WORD flags = Le16(f + 48);
    const BYTE number = flags & 0x7F;
    if (flags & 0x8000)
        m_drm = true;
    if (number == 0)
        return ASF_OK;
    AsfStreamProperties& stream = m_streams[number];
    if (!ReadBody(typeLength, &stream.typeData))
        return ASF_E_FORMAT;
    stream.present = true;
    stream.streamType = GuidAt(f);
    stream.errorCorrectionType = GuidAt(f + 16);
    stream.timeOffset = Le64(f + 32);
    stream.flags = flags;
    std::vector<BYTE>* list = stream.streamType == kAudioMedia   ? &m_audio
                              : stream.streamType == kVideoMedia ? &m_video
                                                                 : nullptr;
    if (list && std::find(list->begin(), list->end(), number) == list->end())
        list->push_back(number);
    m_highestStream = std::max(m_highestStream, number);
    return ASF_OK;
}

int CAsfContext::ReadExtendedStreamProperties() {
    BYTE f[64];
    if (!ReadExact(f, 64))
        return ASF_E_FORMAT;
    const WORD number = Le16(f + 48);
    if (number >= 1 && number <= 31) {
        AsfStreamProperties& stream = m_streams[number];
        stream.extended = true;
        std::memcpy(stream.extendedFields.data(), f, 64);
        stream.maxObjectSize = Le32(f + 40);
    }
    return ASF_OK;
}

int CAsfContext::ReadIndex(ULONGLONG bodySize) {
    BYTE f[32];
    if (m_indexRead || !ReadExact(f, 32))
        return ASF_OK;  // a second index, or one cut short, is passed over
    m_indexRead = true;
    m_indexInterval = Le64(f + 16);
    // The count is believed only as far as the object and the stream hold entries.
    const ULONGLONG count = std::min<ULONGLONG>(Le32(f + 28), (bodySize - 32) / 6);
    BYTE chunk[6 * 4096];
    while (m_index.size() < count) {
        const ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(4096, count - m_index.size())) * 6;
        const ULONG got = ReadSome(chunk, want);
        for (ULONG at = 0; at + 6 <= got; at += 6)
            m_index.push_back({Le32(chunk + at), Le16(chunk + at + 4)});
        if (got < want)
            break;
    }
    return ASF_OK;
}

void CAsfContext::ParseCodecList(const std::vector<BYTE>& body) {
    Cursor c(body);
    DWORD count = 0;
    if (!c.Skip(16) || !c.Dword(&count))
        return;
    for (DWORD i = 0; i < count; ++i) {
        AsfCodecEntry entry;
        WORD nameLength = 0, descriptionLength = 0, informationLength = 0;
        if (!c.Word(&entry.type) || !c.Word(&nameLength) || !c.Text(nameLength * 2u, &entry.name) ||
            !c.Word(&descriptionLength) || !c.Text(descriptionLength * 2u, &entry.description) ||
            !c.Word(&informationLength) || !c.Bytes(informationLength, &entry.information))
            return;
        m_codecs.push_back(std::move(entry));
    }
}

void CAsfContext::ParseContentDescription(const std::vector<BYTE>& body) {
    Cursor c(body);
    WORD lengths[5];
    for (WORD& length : lengths)
        if (!c.Word(&length))
            return;
    for (int i = 0; i < 5; ++i)
        if (!c.Text(lengths[i], &m_content[i]))
            return;
}

void CAsfContext::ParseExtendedContent(const std::vector<BYTE>& body) {
    Cursor c(body);
    WORD count = 0;
    if (!c.Word(&count))
        return;
    for (WORD i = 0; i < count; ++i) {
        AsfDescriptor d;
        WORD nameLength = 0, valueLength = 0;
        if (!c.Word(&nameLength) || !c.Text(nameLength, &d.name) || !c.Word(&d.type) ||
            !c.Word(&valueLength) || !c.Bytes(valueLength, &d.value))
            return;
        m_descriptors.push_back(std::move(d));
    }
}

// ---- packets ----

CAsfContext::StreamState* CAsfContext::StateOf(BYTE number) {
    if (number == 0)
        return nullptr;
    if (number == m_selected[0])
        return &m_state[0];
    return number == m_selected[1] ? &m_state[1] : nullptr;
}

int CAsfContext::Select(BYTE audio, BYTE video) {
    if ((audio && !Stream(audio).present) || (video && !Stream(video).present))
        return ASF_E_ARGUMENT;
    m_selected[0] = audio & 0x7F;
    m_selected[1] = video & 0x7F;
    ResetStreams();
    return ASF_OK;
}

void CAsfContext::ResetStreams() {
    for (StreamState& s : m_state) {
        s.queue.clear();
        s.spare.clear();
        s.collected = 0;
    }
}

DWORD CAsfContext::ObjectTime(DWORD presentation) const {
    return presentation > m_file.preroll ? static_cast<DWORD>(presentation - m_file.preroll) : 0;
}

int CAsfContext::ReadPacket() {
    const DWORD size = PacketSize();
    if (m_packet.size() != size || size == 0)
        return ASF_E_ARGUMENT;
    if (m_dataRead >= m_dataSize || m_dataSize - m_dataRead < size)
        return ASF_E_END;
    const ULONGLONG at = m_position;
    m_pending = false;
    if (!ReadExact(m_packet.data(), size)) {
        // Data that has not arrived yet is asked for again from the packet's start.
        if (m_pending && SeekTo(at))
            return ASF_E_PENDING;
        return ASF_E_END;
    }
    m_dataRead += size;
    ++m_seekPackets;
    return ParsePacket();
}

int CAsfContext::ParsePacket() {
    const BYTE* p = m_packet.data();
    DWORD limit = static_cast<DWORD>(m_packet.size());
    DWORD at = 0;
    auto var = [&](int type, DWORD* value) {
        const DWORD n = type == 3 ? 4 : static_cast<DWORD>(type);
        if (limit - at < n)
            return false;
        *value = n == 0 ? 0 : n == 1 ? p[at] : n == 2 ? Le16(p + at) : Le32(p + at);
        at += n;
        return true;
    };
    if (p[0] & 0x80) {
        if (p[0] & 0x60)
            return ASF_OK;  // error correction data of another kind: the packet is passed over
        at = 1 + (p[0] & 0x0F);
    }
    if (limit - std::min(at, limit) < 2)
        return ASF_E_END;
    const BYTE lengthFlags = p[at], propertyFlags = p[at + 1];
    at += 2;
    DWORD packetLength = 0, sequence = 0, padding = 0;
    if (!var((lengthFlags >> 5) & 3, &packetLength) || !var((lengthFlags >> 1) & 3, &sequence) ||
        !var((lengthFlags >> 3) & 3, &padding) || limit - at < 6)
        return ASF_E_END;
    at += 6;  // send time and duration
    ULONGLONG pad = padding;
    if (((lengthFlags >> 5) & 3) && packetLength < limit)
        pad += limit - packetLength;  // a packet shorter than the fixed size is padded
    if (pad > limit - at)
        return ASF_E_END;
    limit -= static_cast<DWORD>(pad);

    DWORD count = 1;
    int payloadLengthType = 0;
    const bool multiple = lengthFlags & 1;
    if (multiple) {
        if (limit - at < 1)
            return ASF_E_END;
        count = p[at] & 0x3F;
        payloadLengthType = p[at] >> 6;
        ++at;
    }
    for (DWORD i = 0; i < count; ++i) {
        DWORD objectNumber = 0, offset = 0, replicatedLength = 0, length = 0;
        if (limit - at < 1)
            return ASF_E_END;
        const BYTE streamByte = p[at++];
        if (!var((propertyFlags >> 4) & 3, &objectNumber) || !var((propertyFlags >> 2) & 3, &offset) ||
            !var(propertyFlags & 3, &replicatedLength) || limit - at < replicatedLength)
            return ASF_E_END;
        const BYTE* replicated = p + at;
        at += replicatedLength;
        if (multiple) {
            if (!var(payloadLengthType, &length))
                return ASF_E_END;
        } else {
            length = limit - at;
        }
        if (length > limit - at)
            return ASF_OK;  // a payload running past the packet ends the packet
        AddPayload(streamByte, offset, replicated, replicatedLength, p + at, length);
        at += length;
    }
    return ASF_OK;
}

void CAsfContext::AddPayload(BYTE streamByte, DWORD objectOffset, const BYTE* replicated,
                             DWORD replicatedLength, const BYTE* payload, DWORD length) {
    const BYTE number = streamByte & 0x7F;
    StreamState* s = StateOf(number);
    if (!s || length == 0)
        return;
    if (replicatedLength == 1) {
        // Compressed: sub-payloads of one length byte each, all at the presentation time that stands
        // in the offset field.
        const DWORD time = ObjectTime(objectOffset);
        for (DWORD at = 0; at < length;) {
            const DWORD n = payload[at++];
            if (n > length - at)
                break;
            if (n)
                Queue(number, payload + at, n, time, streamByte);
            at += n;
        }
        return;
    }
    const DWORD objectSize = replicatedLength >= 8 ? Le32(replicated) : length;
    if (objectOffset == 0) {
        // A new object; an unfinished one before it lost a piece and is dropped.
        s->collected = 0;
        s->objectSize = objectSize;
        s->objectTime = ObjectTime(replicatedLength >= 8 ? Le32(replicated + 4) : 0);
        s->streamByte = streamByte;
    } else if (objectOffset != s->collected || s->collected == 0) {
        return;  // a piece whose predecessors were not seen
    }
    if (s->objectSize > kAsfMaxObjectSize || length > s->objectSize - s->collected || s->objectSize == 0) {
        s->collected = 0;
        return;
    }
    if (s->collected == 0 && length == s->objectSize) {
        Queue(number, payload, length, s->objectTime, s->streamByte);
        return;
    }
    if (s->assembly.size() < s->collected + length)
        s->assembly.resize(s->collected + length);
    std::memcpy(s->assembly.data() + s->collected, payload, length);
    s->collected += length;
    if (s->collected == s->objectSize) {
        Queue(number, s->assembly.data(), s->collected, s->objectTime, s->streamByte);
        s->collected = 0;
    }
}

void CAsfContext::Queue(BYTE number, const BYTE* data, DWORD length, DWORD time, BYTE streamByte) {
    StreamState* s = StateOf(number);
    AsfMediaObject node;
    if (!s->spare.empty()) {
        node.data = std::move(s->spare.back());
        s->spare.pop_back();
    }
    if (node.data.size() < length)
        node.data.resize(length);
    std::memcpy(node.data.data(), data, length);
    node.length = length;
    node.time = time;
    node.streamByte = streamByte;
    s->queue.push_back(std::move(node));
}

int CAsfContext::FillQueue(BYTE number) {
    StreamState* s = StateOf(number);
    if (!s)
        return ASF_E_ARGUMENT;
    try {
        while (s->queue.empty()) {
            const int result = ReadPacket();
            if (result < 0)
                return result;
        }
    } catch (const std::bad_alloc&) {
        return ASF_E_MEMORY;
    }
    return ASF_OK;
}

AsfMediaObject* CAsfContext::Front(BYTE number) {
    StreamState* s = StateOf(number);
    return s && !s->queue.empty() ? &s->queue.front() : nullptr;
}

void CAsfContext::PopFront(BYTE number) {
    StreamState* s = StateOf(number);
    if (!s || s->queue.empty())
        return;
    try {
        s->spare.push_back(std::move(s->queue.front().data));
    } catch (const std::bad_alloc&) {
        // the node's buffer is simply freed
    }
    s->queue.pop_front();
}

// ---- seeking ----

int CAsfContext::Seek(DWORD wanted, DWORD duration, DWORD* reached) {
    const BYTE number = m_selected[0] ? m_selected[0] : m_selected[1];
    const ULONGLONG packet = PacketSize();
    if (!reached || !number || m_dataSize < packet || packet == 0 || duration == 0)
        return ASF_E_ARGUMENT;
    ResetStreams();
    auto seekData = [&](ULONGLONG offset) {
        m_dataRead = offset;
        return SeekTo(m_dataStart + offset);
    };

    ULONGLONG offset = m_dataSize;
    if (!m_index.empty() && m_indexInterval) {
        const ULONGLONG entry = ULONGLONG(wanted) * 10000 / m_indexInterval;
        if (entry < m_index.size())
            offset = ULONGLONG(m_index[entry].packet) * packet;
    }
    if (offset >= m_dataSize) {
        const unsigned __int128 scaled = static_cast<unsigned __int128>(wanted) * m_dataSize * 2 + duration;
        offset = static_cast<ULONGLONG>(scaled / (2 * ULONGLONG(duration))) / packet * packet;
    }
    // The last whole packet at most.
    offset = std::min(offset, (m_dataSize / packet - 1) * packet);
    if (!seekData(offset))
        return ASF_E_FORMAT;
    if (offset == 0) {
        *reached = 0;
        return ASF_OK;
    }

    // Refine by the times of the objects read: find the last object before the wanted time. The
    // packets read are bounded by twice the data, so a file whose objects never complete still ends.
    const ULONGLONG budget = 2 * (m_dataSize / packet) + 64;
    m_seekPackets = 0;
    ULONGLONG mark = offset;
    DWORD earlier = wanted;
    bool seenEarlier = false, seenLater = false;
    for (;;) {
        ResetStreams();
        const int result = FillQueue(number);
        if (result == ASF_E_END) {
            ResetStreams();
            *reached = wanted;
            return ASF_OK;
        }
        if (result < 0)
            return result;
        const DWORD t = Front(number)->time;
        if (t < wanted) {
            earlier = t;
            seenEarlier = true;
            mark = m_dataRead;
            if (mark >= m_dataSize || seenLater)
                break;
        } else if (t > wanted) {
            seenLater = true;
            if (seenEarlier || mark < packet)
                break;
            mark -= packet;
            if (mark == 0 || !seekData(mark))
                break;
        } else {
            earlier = t;
            break;
        }
        if (m_seekPackets > budget)
            break;
    }
    ResetStreams();
    if (!seekData(mark >= packet ? mark - packet : mark))
        return ASF_E_FORMAT;
    *reached = earlier;
    return ASF_OK;
}
