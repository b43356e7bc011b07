// CAsfContext: the ASF demuxer of the add-in. It walks the header objects of a file (the objects
// of the Header Extension Object as if they followed it), keeps what the reader and the tags need,
// cuts the fixed-size data packets into payloads and reassembles the media objects of the selected
// streams into queues, and seeks by time.
//
// Every length read from the file is checked against its enclosing object and packet before it is
// used; allocations are bounded by the bytes actually present.
#pragma once

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "platform/com/objidl.h"

// Results of the context's functions (negative: failures).
#define ASF_OK 0
#define ASF_DRM 1            // parsed; the file carries a DRM mark
#define ASF_E_FORMAT (-1)    // not ASF, a required object missing or malformed, a short read, a failed seek
#define ASF_E_PACKET (-2)    // minimum and maximum packet sizes differ, or the size is 0 or too large
#define ASF_E_END (-3)       // end of the data: no whole packet left
#define ASF_E_HEAD (-4)      // the first 24 bytes could not be read
#define ASF_E_ARGUMENT (-5)  // a missing argument
#define ASF_E_PENDING (-6)   // the stream has no data yet; the same call may be repeated
#define ASF_E_MEMORY (-7)

// UTF-16LE text of `bytes` bytes up to its first zero character; never reads beyond them.
std::u16string AsfText(const BYTE* text, size_t bytes);

// Largest packet size accepted, and largest media object reassembled.
constexpr DWORD kAsfMaxPacketSize = 1 << 20;
constexpr DWORD kAsfMaxObjectSize = 16 << 20;

struct AsfFileProperties {
    bool present = false;
    ULONGLONG fileSize = 0;
    ULONGLONG dataPackets = 0;
    ULONGLONG playDuration = 0;  // 100-ns units, preroll included
    ULONGLONG sendDuration = 0;
    ULONGLONG preroll = 0;  // milliseconds
    DWORD flags = 0;        // bit 0: broadcast
    DWORD minPacketSize = 0;
    DWORD maxPacketSize = 0;
    DWORD maxBitrate = 0;
};

struct AsfStreamProperties {
    bool present = false;
    GUID streamType{};
    GUID errorCorrectionType{};
    ULONGLONG timeOffset = 0;
    WORD flags = 0;
    std::vector<BYTE> typeData;  // for an audio stream a WAVEFORMATEX with its extra bytes
    bool extended = false;       // the Extended Stream Properties fields below were read
    std::array<BYTE, 64> extendedFields{};
    DWORD maxObjectSize = 0;
};

struct AsfCodecEntry {
    WORD type = 0;  // 1 video, 2 audio
    std::u16string name;
    std::u16string description;
    std::vector<BYTE> information;
};

struct AsfDescriptor {
    std::u16string name;
    WORD type = 0;  // 0 text, 1 bytes, 2 boolean, 3 DWORD, 4 QWORD, 5 WORD
    std::vector<BYTE> value;
};

struct AsfIndexEntry {
    DWORD packet = 0;
    WORD count = 0;
};

struct AsfMediaObject {
    std::vector<BYTE> data;  // capacity kept when the node is reused
    DWORD length = 0;
    DWORD delivered = 0;  // bytes already handed out of a large object
    DWORD time = 0;       // milliseconds after the preroll
    BYTE streamByte = 0;  // stream number, bit 7 set for a key frame
};

class CAsfContext {
public:
    // The stream is not owned and must outlive the context. On a network stream short skips read
    // instead of seeking, and the walk stops at the data.
    CAsfContext(IStream* stream, bool network);

    // Walks the header from the stream's start to the data. ASF_OK, ASF_DRM or a failure.
    int ParseHeader();

    // Reads packets until stream `number` has a complete media object. ASF_OK or a failure.
    int FillQueue(BYTE number);
    // The first queued object of the stream, or null.
    AsfMediaObject* Front(BYTE number);
    // Takes the first queued object off (its node is kept for reuse).
    void PopFront(BYTE number);

    // Moves to the packet holding the audio near `wanted` ms (duration: the play time in ms).
    // *reached gets the time from which the data now runs. S_OK-like ASF_OK, or a failure.
    int Seek(DWORD wanted, DWORD duration, DWORD* reached);

    // Chooses the streams whose media objects are queued (0: none). ASF_E_ARGUMENT for a stream
    // without properties.
    int Select(BYTE audio, BYTE video);

    const AsfFileProperties& FileProperties() const { return m_file; }
    const AsfStreamProperties& Stream(BYTE number) const { return m_streams[number & 0x7F]; }
    const std::vector<BYTE>& AudioStreams() const { return m_audio; }
    const std::vector<BYTE>& VideoStreams() const { return m_video; }
    const std::vector<AsfCodecEntry>& Codecs() const { return m_codecs; }
    // Title, author, copyright, description, rating.
    const std::array<std::u16string, 5>& ContentDescription() const { return m_content; }
    const std::vector<AsfDescriptor>& Descriptors() const { return m_descriptors; }
    ULONGLONG IndexInterval() const { return m_indexInterval; }
    const std::vector<AsfIndexEntry>& Index() const { return m_index; }
    ULONGLONG DataStart() const { return m_dataStart; }
    ULONGLONG DataSize() const { return m_dataSize; }
    DWORD PacketSize() const { return m_file.maxPacketSize; }
    bool HasDrm() const { return m_drm; }
    // Packets read since the last Seek began refining its position.
    ULONGLONG SeekPacketsRead() const { return m_seekPackets; }

private:
    struct StreamState {
        std::vector<BYTE> assembly;  // the media object being collected
        DWORD collected = 0;
        DWORD objectSize = 0;
        DWORD objectTime = 0;
        BYTE streamByte = 0;
        std::deque<AsfMediaObject> queue;
        std::vector<std::vector<BYTE>> spare;  // buffers of nodes taken off the queue
    };

    // Reads exactly n bytes; false on a short or failed read (m_pending tells E_PENDING apart).
    bool ReadExact(void* buffer, ULONG n);
    ULONG ReadSome(void* buffer, ULONG n);
    bool SeekTo(ULONGLONG position);
    bool Skip(ULONGLONG to);

    int ReadObject(const GUID& id, ULONGLONG start, ULONGLONG size, ULONGLONG* extensionEnd, bool* stop);
    int ReadStreamProperties(ULONGLONG bodySize);
    int ReadExtendedStreamProperties();
    int ReadIndex(ULONGLONG bodySize);
    // Reads `bodySize` bytes, growing the buffer only as bytes arrive.
    bool ReadBody(ULONGLONG bodySize, std::vector<BYTE>* body);
    void ParseCodecList(const std::vector<BYTE>& body);
    void ParseContentDescription(const std::vector<BYTE>& body);
    void ParseExtendedContent(const std::vector<BYTE>& body);

    int ReadPacket();
    int ParsePacket();
    void AddPayload(BYTE streamByte, DWORD objectOffset, const BYTE* replicated, DWORD replicatedLength,
                    const BYTE* payload, DWORD length);
    void Queue(BYTE number, const BYTE* data, DWORD length, DWORD time, BYTE streamByte);
    void ResetStreams();
    StreamState* StateOf(BYTE number);
    DWORD ObjectTime(DWORD presentation) const;

    IStream* m_stream;
    bool m_network;
    bool m_pending = false;
    ULONGLONG m_position = 0;
    ULONGLONG m_end = 0;  // the stream's length; 0 when unknown
    DWORD m_objectCount = 0;
    BYTE m_reserved2 = 0;
    AsfFileProperties m_file;
    std::array<AsfStreamProperties, 128> m_streams;
    std::vector<BYTE> m_audio;
    std::vector<BYTE> m_video;
    BYTE m_highestStream = 0;
    std::vector<AsfCodecEntry> m_codecs;
    std::array<std::u16string, 5> m_content;
    std::vector<AsfDescriptor> m_descriptors;
    ULONGLONG m_indexInterval = 0;
    std::vector<AsfIndexEntry> m_index;
    bool m_indexRead = false;
    std::vector<BYTE> m_encryptionData;
    bool m_drm = false;
    bool m_dataFound = false;
    ULONGLONG m_dataStart = 0;
    ULONGLONG m_dataSize = 0;
    ULONGLONG m_dataRead = 0;  // offset of the next packet from the data start
    std::vector<BYTE> m_packet;
    BYTE m_selected[2] = {0, 0};  // audio, video
    StreamState m_state[2];       // of the selected audio and video stream
    ULONGLONG m_seekPackets = 0;
};
