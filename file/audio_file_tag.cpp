#include "file/audio_file_tag.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <sys/stat.h>

#include "file/tag_strings.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/streams.h"
#include "platform/com/task_text.h"
#include "playback/file_rewrite.h"
#include "playback/stream_io.h"

namespace {

// The ID3v2 tag a file holds in memory (read, or made for writing), of the file types that keep one.
TagLib::ID3v2::Tag* Id3v2TagOf(TagLib::File& file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file))
        return mpeg->ID3v2Tag();
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file))
        return wav->ID3v2Tag();
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file))
        return aiff->tag();
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file))
        return flac->ID3v2Tag();
    if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(&file))
        return tta->ID3v2Tag();
    return nullptr;
}

// The tag the fields are read from. A WAV file's tag() is its ID3v2 tag alone; where that holds
// nothing, the RIFF INFO list is what the file says.
TagLib::Tag* ReadableTag(TagLib::File& file) {
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) {
        TagLib::ID3v2::Tag* id3v2 = wav->ID3v2Tag();
        TagLib::RIFF::Info::Tag* info = wav->InfoTag();
        if ((!id3v2 || id3v2->isEmpty()) && info && !info->isEmpty())
            return info;
    }
    return file.tag();
}

// The RIFF INFO list of a WAV file that has one: changes go there too, so that it never tells
// another title than the ID3v2 tag after a save.
TagLib::RIFF::Info::Tag* InfoListOf(TagLib::File& file) {
    auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file);
    return wav && wav->hasInfoTag() ? wav->InfoTag() : nullptr;
}

// Runs a change on every tag of the file that is written.
template <class Change>
void ChangeTags(TagLib::File& file, Change change) {
    change(*file.tag());
    if (TagLib::RIFF::Info::Tag* info = InfoListOf(file))
        change(*info);
}

// The tags of a file that can write a track number as "number/total" text or pair.
struct TrackTags {
    TagLib::ID3v2::Tag* id3v2 = nullptr;
    TagLib::APE::Tag* ape = nullptr;
    TagLib::Ogg::XiphComment* xiph = nullptr;
    TagLib::MP4::Tag* mp4 = nullptr;
    TagLib::RIFF::Info::Tag* info = nullptr;
};

TrackTags TrackTagsOf(TagLib::File& file) {
    TrackTags tags;
    tags.id3v2 = Id3v2TagOf(file);
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file))
        tags.ape = mpeg->APETag();
    else if (auto* wavPack = dynamic_cast<TagLib::WavPack::File*>(&file))
        tags.ape = wavPack->APETag();
    else if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(&file))
        tags.ape = mpc->APETag();
    else if (auto* ape = dynamic_cast<TagLib::APE::File*>(&file))
        tags.ape = ape->APETag();
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file))
        tags.xiph = flac->xiphComment();
    else
        tags.xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file.tag());
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file))
        tags.mp4 = mp4->tag();
    tags.info = InfoListOf(file);
    return tags;
}

// "/12" of "3/12"; empty without a total.
TagLib::String TotalOf(const TagLib::String& track) {
    const int slash = track.find("/");
    return slash < 0 || track.substr(slash + 1).stripWhiteSpace().isEmpty() ? TagLib::String()
                                                                            : track.substr(slash);
}

// Sets the track number in every tag of the file; a total that a tag held stays with the new
// number (setTrack alone writes the bare number). Number 0 removes the field, total included.
void SetTrackKeepingTotal(TagLib::File& file, unsigned int value) {
    const TrackTags tags = TrackTagsOf(file);
    TagLib::String id3v2Total, apeTotal, xiphTotal, infoTotal;
    int mp4Total = 0;
    if (tags.id3v2 && !tags.id3v2->frameList("TRCK").isEmpty())
        id3v2Total = TotalOf(tags.id3v2->frameList("TRCK").front()->toString());
    if (tags.ape && tags.ape->itemListMap().contains("TRACK"))
        apeTotal = TotalOf(tags.ape->itemListMap()["TRACK"].toString());
    if (tags.xiph && tags.xiph->contains("TRACKNUMBER"))
        xiphTotal = TotalOf(tags.xiph->fieldListMap()["TRACKNUMBER"].front());
    if (tags.mp4 && tags.mp4->contains("trkn"))
        mp4Total = tags.mp4->item("trkn").toIntPair().second;
    if (tags.info)
        infoTotal = TotalOf(tags.info->fieldText("IPRT"));

    ChangeTags(file, [value](TagLib::Tag& tag) { tag.setTrack(value); });
    if (value == 0)
        return;
    const TagLib::String number = TagLib::String::number(static_cast<int>(value));
    if (!id3v2Total.isEmpty() && !tags.id3v2->frameList("TRCK").isEmpty())
        tags.id3v2->frameList("TRCK").front()->setText(number + id3v2Total);
    if (!apeTotal.isEmpty())
        tags.ape->addValue("TRACK", number + apeTotal, true);
    if (!xiphTotal.isEmpty())
        tags.xiph->addField("TRACKNUMBER", number + xiphTotal, true);
    if (mp4Total > 0)
        tags.mp4->setItem("trkn", TagLib::MP4::Item(static_cast<int>(value), mp4Total));
    if (!infoTotal.isEmpty())
        tags.info->setFieldText("IPRT", number + infoTotal);
}

// TagLib writes the comment block of an Ogg FLAC stream without the flag that marks the last
// metadata block, and then cannot read the file again. The block is written here with the flag it
// had. False, with nothing written, for a stream without a comment block.
bool SaveOggFlac(TagLib::Ogg::FLAC::File& file) {
    TagLib::Ogg::XiphComment* comment = file.tag();
    if (!comment)
        return false;
    // The packets after the stream header are metadata blocks up to the first audio frame (0xFF).
    for (unsigned int i = 1;; ++i) {
        const TagLib::ByteVector packet = file.packet(i);
        const auto head = packet.isEmpty() ? 0xFFu : static_cast<unsigned char>(packet[0]);
        if (head == 0xFF)
            return false;
        if ((head & 0x7F) != 4) {
            if (head & 0x80)
                return false;
            continue;
        }
        const TagLib::ByteVector data = comment->render(false);
        if (data.size() > 0xFFFFFF)
            return false;
        TagLib::ByteVector block = TagLib::ByteVector::fromUInt(data.size());
        block[0] = static_cast<char>((head & 0x80) | 4);
        block.append(data);
        file.setPacket(i, block);
        return file.TagLib::Ogg::File::save();
    }
}

bool IsAscii(const TagLib::String& text) {
    for (wchar_t c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// An ISO-8859-1 frame is read back in the ANSI code page, so text beyond ASCII goes into frames
// of a Unicode encoding instead.
void KeepUnicodeFrames(TagLib::File& file, const char* frameId) {
    TagLib::ID3v2::Tag* tag = Id3v2TagOf(file);
    if (!tag)
        return;
    for (TagLib::ID3v2::Frame* frame : tag->frameList(frameId)) {
        if (IsAscii(frame->toString()))
            continue;
        if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
            if (text->textEncoding() == TagLib::String::Latin1)
                text->setTextEncoding(TagLib::String::UTF16);
        } else if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame)) {
            if (comment->textEncoding() == TagLib::String::Latin1)
                comment->setTextEncoding(TagLib::String::UTF16);
        }
    }
}

// The bytes of a file in memory, named like the file so that TagLib picks the same file type.
class CNamedByteStream : public TagLib::ByteVectorStream {
public:
    CNamedByteStream(const TagLib::ByteVector& data, std::string name)
        : TagLib::ByteVectorStream(data), m_name(std::move(name)) {}
    TagLib::FileName name() const override { return m_name.c_str(); }

private:
    std::string m_name;
};

}  // namespace

// An open stream as TagLib reads a file, named like the file so that TagLib picks the same file type;
// never written.
class CAudioFileTag::CStreamReader : public TagLib::IOStream {
public:
    CStreamReader(IStream* stream, std::string name) : m_stream(stream), m_name(std::move(name)) {}
    TagLib::FileName name() const override { return m_name.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override {
        TagLib::ByteVector block(static_cast<unsigned int>(length), '\0');
        ULONG read = 0;
        if (length && FAILED(m_stream->Read(block.data(), static_cast<ULONG>(length), &read)))
            read = 0;
        block.resize(read);
        return block;
    }
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position p) override {
        LARGE_INTEGER move;
        move.QuadPart = offset;
        m_stream->Seek(move,
                       p == Beginning ? STREAM_SEEK_SET
                       : p == Current ? STREAM_SEEK_CUR
                                      : STREAM_SEEK_END,
                       nullptr);
    }
    long tell() const override {
        ULARGE_INTEGER position{};
        LARGE_INTEGER zero{};
        return SUCCEEDED(m_stream->Seek(zero, STREAM_SEEK_CUR, &position))
                   ? static_cast<long>(position.QuadPart)
                   : -1;
    }
    long length() override { return static_cast<long>(GetStreamSize(m_stream)); }
    void truncate(long) override {}

private:
    CComPtr<IStream> m_stream;
    std::string m_name;
};

CAudioFileTag::CAudioFileTag() = default;
CAudioFileTag::~CAudioFileTag() = default;

HRESULT CAudioFileTag::LoadForReading(IStream* stream, const std::u16string& filePath) {
    UseAnsiCodePageFor8BitTags();
    m_edits.clear();
    m_file = TagLib::FileRef();
    m_path = vireola::PathToBytes(filePath);
    m_reader = std::make_unique<CStreamReader>(stream, m_path);
    // Only the tags: the stream's length and rate are the sound core's to tell.
    m_file = TagLib::FileRef(m_reader.get(), false);
    if (m_file.isNull() || !m_file.tag()) {
        m_file = TagLib::FileRef();
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CAudioFileTag::Load(LPCWSTR filePath) {
    UseAnsiCodePageFor8BitTags();
    m_edits.clear();
    m_file = TagLib::FileRef();
    m_reader.reset();
    if (!filePath)
        return E_INVALIDARG;
    m_path = vireola::PathToBytes(filePath);
    // Only a regular file (TagLib would also open a folder on this system).
    struct stat info;
    m_file = ::stat(m_path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? TagLib::FileRef(m_path.c_str())
                                                                         : TagLib::FileRef();
    if (m_file.isNull() || !m_file.tag()) {
        m_file = TagLib::FileRef();
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CAudioFileTag::Save() {
    if (m_file.isNull())
        return E_FAIL;
    std::u16string path = vireola::PathFromBytes(m_path);
    CComPtr<IStream> original;
    if (FAILED(SHCreateStreamOnFileW(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, &original)))
        return E_FAIL;
    HRESULT hr =
        RewriteThroughTempFile(original, path.c_str(), [this](IStream* copy) { return SaveInto(copy); });
    original.Release();
    if (FAILED(hr))
        return E_FAIL;
    // The file now holds the changes; read it again so the object describes the file as it is.
    m_edits.clear();
    m_file = TagLib::FileRef(m_path.c_str());
    m_reader.reset();
    if (m_file.isNull() || !m_file.tag())
        m_file = TagLib::FileRef();
    return S_OK;
}

HRESULT CAudioFileTag::SaveInto(IStream* copy) const {
    ULONGLONG size = GetStreamSize(copy);
    if (size > 0x7FFFFFFF)
        return E_OUTOFMEMORY;  // TagLib's streams count in long
    TagLib::ByteVector bytes(static_cast<unsigned int>(size), '\0');
    if (!StreamSeek(copy, 0) || !StreamReadExact(copy, bytes.data(), bytes.size()))
        return E_FAIL;
    CNamedByteStream stream(bytes, m_path);
    TagLib::FileRef file(&stream, false);
    if (file.isNull() || !file.tag())
        return E_FAIL;
    for (const Edit& edit : m_edits)
        edit(*file.file());
    auto* oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File*>(file.file());
    if (!(oggFlac ? SaveOggFlac(*oggFlac) : file.save()))
        return E_FAIL;
    const TagLib::ByteVector& result = *stream.data();
    if (!StreamSeek(copy, 0) || !StreamWriteAll(copy, result.data(), result.size()) ||
        !StreamTruncateHere(copy))
        return E_FAIL;
    return S_OK;
}

HRESULT CAudioFileTag::GetFirstAttachedPicture(LPWSTR* mimeType, IStream** stream) {
    if (!mimeType || !stream)
        return E_POINTER;
    *mimeType = nullptr;
    *stream = nullptr;
    auto* mpeg = m_file.isNull() ? nullptr : dynamic_cast<TagLib::MPEG::File*>(m_file.file());
    if (!mpeg || !mpeg->hasID3v2Tag())
        return E_FAIL;
    const TagLib::ID3v2::AttachedPictureFrame* picture = nullptr;
    for (TagLib::ID3v2::Frame* frame : mpeg->ID3v2Tag()->frameList("APIC")) {
        picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture)
            break;
    }
    if (!picture)
        return E_FAIL;
    CComPtr<IStream> memory;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &memory);
    if (FAILED(hr))
        return hr;
    const TagLib::ByteVector& bytes = picture->picture();
    if (!StreamWriteAll(memory, bytes.data(), bytes.size()) || !StreamSeek(memory, 0))
        return STG_E_WRITEFAULT;
    LPWSTR mime = vireola::TaskTextCopy(TagTextToWide(picture->mimeType()));
    if (!mime)
        return E_OUTOFMEMORY;
    *mimeType = mime;
    *stream = memory.Detach();
    return S_OK;
}

TagLib::Tag* CAudioFileTag::GetTag() const {
    return m_file.isNull() ? nullptr : m_file.tag();
}

bool CAudioFileTag::GetSongTexts(std::u16string* title, std::u16string* artist, std::u16string* album) const {
    if (!GetTag())
        return false;
    TagLib::Tag& tag = *ReadableTag(*m_file.file());
    *title = TagTextToWide(tag.title());
    *artist = TagTextToWide(tag.artist());
    *album = TagTextToWide(tag.album());
    return true;
}

HRESULT CAudioFileTag::PutText(LPCWSTR value, const char* id3v2Frame,
                               void (TagLib::Tag::*setter)(const TagLib::String&)) {
    if (!GetTag())
        return E_FAIL;
    TagLib::String text = WideToTagText(value ? std::u16string_view(value) : std::u16string_view());
    Edit edit = [text, id3v2Frame, setter](TagLib::File& file) {
        ChangeTags(file, [&](TagLib::Tag& tag) { (tag.*setter)(text); });
        KeepUnicodeFrames(file, id3v2Frame);
    };
    edit(*m_file.file());
    m_edits.push_back(std::move(edit));
    return S_OK;
}

HRESULT CAudioFileTag::PutNumber(unsigned int value, void (TagLib::Tag::*setter)(unsigned int)) {
    if (!GetTag())
        return E_FAIL;
    Edit edit = [value, setter](TagLib::File& file) {
        ChangeTags(file, [&](TagLib::Tag& tag) { (tag.*setter)(value); });
    };
    edit(*m_file.file());
    m_edits.push_back(std::move(edit));
    return S_OK;
}

template <class Out, class Read>
HRESULT CAudioFileTag::GetField(Out* value, Read read) const {
    if (!GetTag())
        return E_FAIL;
    TagLib::Tag* tag = ReadableTag(*m_file.file());
    if (!value)
        return E_POINTER;
    *value = read(*tag);
    return S_OK;
}

// A getter's text in task memory; out of memory gives a null text with S_OK.
#define TAG_TEXT_FIELD(Name, getter, id3v2Frame)                                                          \
    HRESULT CAudioFileTag::put_##Name(LPCWSTR value) {                                                    \
        return PutText(value, id3v2Frame, &TagLib::Tag::set##Name);                                       \
    }                                                                                                     \
    HRESULT CAudioFileTag::get_##Name(LPWSTR* value) {                                                    \
        return GetField(value,                                                                            \
                        [](TagLib::Tag& t) { return vireola::TaskTextCopy(TagTextToWide(t.getter())); }); \
    }
TAG_TEXT_FIELD(Title, title, "TIT2")
TAG_TEXT_FIELD(Artist, artist, "TPE1")
TAG_TEXT_FIELD(Album, album, "TALB")
TAG_TEXT_FIELD(Comment, comment, "COMM")
TAG_TEXT_FIELD(Genre, genre, "TCON")
#undef TAG_TEXT_FIELD

HRESULT CAudioFileTag::put_Year(int value) {
    // A year before 0 is no year.
    return PutNumber(value > 0 ? static_cast<unsigned int>(value) : 0u, &TagLib::Tag::setYear);
}
HRESULT CAudioFileTag::get_Year(int* value) {
    return GetField(value, [](TagLib::Tag& tag) { return static_cast<int>(tag.year()); });
}
HRESULT CAudioFileTag::put_Track(unsigned int value) {
    if (!GetTag())
        return E_FAIL;
    Edit edit = [value](TagLib::File& file) { SetTrackKeepingTotal(file, value); };
    edit(*m_file.file());
    m_edits.push_back(std::move(edit));
    return S_OK;
}
HRESULT CAudioFileTag::get_Track(unsigned int* value) {
    return GetField(value, [](TagLib::Tag& tag) { return tag.track(); });
}

OBJECT_ENTRY_AUTO(CLSID_AudioFileTag, CAudioFileTag)
