#include "addins/vxa_asf/asf_tag_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>

#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/com/objidl.h"
#include "platform/kernel/file.h"

namespace {

using Bytes = std::vector<BYTE>;
using GuidBytes = std::array<BYTE, 16>;

VIREOLA_GUID_CONST(kHeaderObject, "75b22630-668e-11cf-a6d9-00aa0062ce6c");
VIREOLA_GUID_CONST(kHeaderExtensionObject, "5fbf03b5-a92e-11cf-8ee3-00c00c205365");
VIREOLA_GUID_CONST(kContentDescriptionObject, "75b22633-668e-11cf-a6d9-00aa0062ce6c");
VIREOLA_GUID_CONST(kExtendedContentDescriptionObject, "d2d0a440-e307-11d2-97f0-00a0c95ea850");
VIREOLA_GUID_CONST(kPaddingObject, "1806d474-cadf-4509-a4ba-9aabcb96aae8");

constexpr size_t kMoveBlock = 8192;
// The longest text whose bytes with the zero character fit a 2-byte length.
constexpr size_t kMaxTextChars = 32766;
constexpr DWORD kOpenMode = STGM_READWRITE | STGM_SHARE_DENY_WRITE;  // 0x22

void Put(Bytes& b, ULONGLONG v, int n) {
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

void PutAt(Bytes& b, size_t at, ULONGLONG v, int n) {
    for (int i = 0; i < n; ++i)
        b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

ULONGLONG Le(const BYTE* p, int n) {
    ULONGLONG v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// A GUID in the file's byte order.
GuidBytes FileOrder(const GUID& id) {
    GuidBytes b{};
    Bytes out;
    Put(out, id.Data1, 4);
    Put(out, id.Data2, 2);
    Put(out, id.Data3, 2);
    std::copy(out.begin(), out.end(), b.begin());
    std::memcpy(b.data() + 8, id.Data4, 8);
    return b;
}

bool Is(const BYTE* head, const GUID& id) {
    const GuidBytes want = FileOrder(id);
    return std::memcmp(head, want.data(), 16) == 0;
}

void PutGuid(Bytes& b, const GUID& id) {
    const GuidBytes raw = FileOrder(id);
    b.insert(b.end(), raw.begin(), raw.end());
}

bool SeekTo(IStream* stream, ULONGLONG at) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(at);
    return SUCCEEDED(stream->Seek(to, STREAM_SEEK_SET, nullptr));
}

bool ReadExact(IStream* stream, BYTE* into, size_t n) {
    size_t total = 0;
    while (total < n) {
        ULONG got = 0;
        const HRESULT hr = stream->Read(into + total, static_cast<ULONG>(n - total), &got);
        if (FAILED(hr) || got == 0)
            return false;
        total += got;
    }
    return true;
}

bool WriteExact(IStream* stream, const BYTE* from, size_t n) {
    ULONG written = 0;
    return SUCCEEDED(stream->Write(from, static_cast<ULONG>(n), &written)) && written == n;
}

std::u16string Cut(std::u16string text) {
    if (text.size() > kMaxTextChars)
        text.resize(kMaxTextChars);
    return text;
}

// UTF-16 with its zero character; nothing for an empty text.
Bytes TextBytes(const std::u16string& text) {
    Bytes b;
    if (text.empty())
        return b;
    for (char16_t c : Cut(text))
        Put(b, c, 2);
    Put(b, 0, 2);
    return b;
}

// A name's value is its last entry's, as look-ups see it. The Content Description's five texts are
// one value each: their entries all go (a file's Extended Content Description often repeats them, and
// the old copy written back there would hide the new one from other readers).
std::u16string TakeAll(CTagProperties& tags, const std::string& name) {
    std::u16string value = tags.Value(name);
    while (tags.Remove(name)) {
    }
    return value;
}

// Descriptors of one name may repeat (several genres): each takes the first entry left of its name,
// so they keep their order and a change to the last one stays with the last.
std::u16string TakeFirst(std::vector<TagProperty>& tags, const std::string& name) {
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        if (CTagProperties::NamesEqual(it->name, name)) {
            std::u16string value = std::move(it->value);
            tags.erase(it);
            return value;
        }
    }
    return {};
}

// The leading decimal digits of a text, as a number (0 without any).
DWORD Number(const std::u16string& text) {
    DWORD n = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            break;
        n = n * 10 + static_cast<DWORD>(c - u'0');
    }
    return n;
}

class DescriptorList {
public:
    void Add(const std::u16string& name, WORD type, const Bytes& value) {
        if (value.size() > 0xFFFF || count_ == 0xFFFF)
            return;  // does not fit the 2-byte length or count
        const Bytes nameBytes = TextBytes(name);
        Put(bytes_, nameBytes.size(), 2);
        bytes_.insert(bytes_.end(), nameBytes.begin(), nameBytes.end());
        Put(bytes_, type, 2);
        Put(bytes_, value.size(), 2);
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        ++count_;
    }
    void AddText(const std::u16string& name, const std::u16string& value) { Add(name, 0, TextBytes(value)); }
    void AddNumber(const std::u16string& name, DWORD value) {
        Bytes b;
        Put(b, value, 4);
        Add(name, 3, b);
    }
    Bytes Object() const {
        Bytes b;
        PutGuid(b, kExtendedContentDescriptionObject);
        Put(b, 26 + bytes_.size(), 8);
        Put(b, count_, 2);
        b.insert(b.end(), bytes_.begin(), bytes_.end());
        return b;
    }

private:
    Bytes bytes_;
    size_t count_ = 0;
};

Bytes ContentDescription(CTagProperties& tags) {
    static const char* const kNames[5] = {"Title", "Artist", "Copyright", "Comment", "Rating"};
    Bytes lengths, texts;
    for (const char* name : kNames) {
        const Bytes text = TextBytes(TakeAll(tags, name));
        Put(lengths, text.size(), 2);
        texts.insert(texts.end(), text.begin(), text.end());
    }
    Bytes b;
    PutGuid(b, kContentDescriptionObject);
    Put(b, 24 + lengths.size() + texts.size(), 8);
    b.insert(b.end(), lengths.begin(), lengths.end());
    b.insert(b.end(), texts.begin(), texts.end());
    return b;
}

Bytes PictureValue(const AsfPicture& picture) {
    Bytes b{static_cast<BYTE>(picture.type)};
    Put(b, picture.data.size(), 4);
    for (const std::u16string* text : {&picture.mimeType, &picture.description}) {
        for (char16_t c : *text)
            Put(b, c, 2);
        Put(b, 0, 2);
    }
    b.insert(b.end(), picture.data.begin(), picture.data.end());
    return b;
}

Bytes ExtendedContentDescription(AsfTagChanges& changes) {
    DescriptorList list;
    std::vector<TagProperty> tags(changes.tags.begin(), changes.tags.end());
    for (const AsfDescriptor& d : *changes.fileDescriptors) {
        if (d.type == 0) {
            const char* common = CommonTagName(d.name);
            const std::u16string value =
                TakeFirst(tags, common ? std::string(common) : vireola::Utf16ToUtf8(d.name));
            if (!value.empty())
                list.AddText(d.name, value);
        } else if (d.type == 3 && SameAsciiName(d.name, u"WM/TrackNumber")) {
            if (const DWORD number = Number(TakeFirst(tags, "Tracknumber")))
                list.AddNumber(d.name, number);
        } else if (d.type == 1 && d.name == u"WM/Picture") {
            // the pictures follow
        } else {
            list.Add(d.name, d.type, d.value);
        }
    }
    for (const TagProperty& tag : tags) {
        if (tag.name.empty() || tag.value.empty())
            continue;
        const char16_t* paired = AsfTagName(tag.name);
        const std::u16string name = paired ? std::u16string(paired) : vireola::Utf8ToUtf16(tag.name);
        if (name == u"WM/TrackNumber") {
            // A track number that is no number is left out rather than written as track 0.
            if (const DWORD number = Number(tag.value))
                list.AddNumber(name, number);
        } else {
            list.AddText(name, tag.value);
        }
    }
    for (const auto& picture : *changes.pictures)
        list.Add(u"WM/Picture", 1, PictureValue(*picture));
    return list.Object();
}

// The Header Extension Object whose 24-byte head was just read, without its Padding Objects.
bool CopyExtension(IStream* stream, const BYTE* head, ULONGLONG size, Bytes* out) {
    BYTE fixed[22];
    if (size < 24 + 22 || !ReadExact(stream, fixed, 22))
        return false;
    const ULONGLONG dataSize = std::min<ULONGLONG>(Le(fixed + 18, 4), size - 24 - 22);
    Bytes inner(dataSize);
    if (!ReadExact(stream, inner.data(), inner.size()))
        return false;
    Bytes kept;
    for (size_t at = 0; at + 24 <= inner.size();) {
        const ULONGLONG objectSize = Le(inner.data() + at + 16, 8);
        if (objectSize < 24 || objectSize > inner.size() - at)
            return false;
        if (!Is(inner.data() + at, kPaddingObject))
            kept.insert(kept.end(), inner.begin() + at, inner.begin() + at + objectSize);
        at += objectSize;
    }
    out->insert(out->end(), head, head + 16);
    Put(*out, 24 + 22 + kept.size(), 8);
    out->insert(out->end(), fixed, fixed + 18);
    Put(*out, kept.size(), 4);
    out->insert(out->end(), kept.begin(), kept.end());
    return true;
}

}  // namespace

bool MoveAsfContent(IStream* stream, LONGLONG delta) {
    STATSTG st{};
    if (FAILED(stream->Stat(&st, STATFLAG_NONAME)))
        return false;
    const ULONGLONG length = st.cbSize.QuadPart;
    Bytes block(kMoveBlock);
    if (delta > 0) {
        for (ULONGLONG at = length; at > 0;) {
            const size_t n = static_cast<size_t>(std::min<ULONGLONG>(kMoveBlock, at));
            at -= n;
            if (!SeekTo(stream, at) || !ReadExact(stream, block.data(), n) ||
                !SeekTo(stream, at + static_cast<ULONGLONG>(delta)) || !WriteExact(stream, block.data(), n))
                return false;
        }
    } else if (delta < 0) {
        const ULONGLONG back = static_cast<ULONGLONG>(-delta);
        ULARGE_INTEGER end{};
        if (back >= length) {
            LARGE_INTEGER zero{};
            if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &end)))
                return false;
        } else {
            for (ULONGLONG at = back; at < length;) {
                const size_t n = static_cast<size_t>(std::min<ULONGLONG>(kMoveBlock, length - at));
                if (!SeekTo(stream, at) || !ReadExact(stream, block.data(), n) ||
                    !SeekTo(stream, at - back) || !WriteExact(stream, block.data(), n))
                    return false;
                at += n;
            }
            end.QuadPart = length - back;
        }
        if (FAILED(stream->SetSize(end)))
            return false;
    }
    return SeekTo(stream, 0);
}

bool WriteAsfHeader(IStream* stream, AsfTagChanges changes) {
    if (!stream || !changes.fileDescriptors || !changes.pictures)
        return false;
    BYTE top[30];
    if (!SeekTo(stream, 0) || !ReadExact(stream, top, 30) || !Is(top, kHeaderObject) || top[29] != 2)
        return false;
    const ULONGLONG oldSize = Le(top + 16, 8);
    const ULONGLONG objects = Le(top + 24, 4);
    if (oldSize < 30)
        return false;

    Bytes header;
    try {
        header.assign(top, top + 30);
        const Bytes content = ContentDescription(changes.tags);
        const Bytes extended = ExtendedContentDescription(changes);
        header.insert(header.end(), content.begin(), content.end());
        header.insert(header.end(), extended.begin(), extended.end());
        ULONGLONG count = objects;
        ULONGLONG at = 30;
        for (ULONGLONG i = 0; i < objects; ++i) {
            BYTE head[24];
            if (!SeekTo(stream, at) || !ReadExact(stream, head, 24))
                return false;
            const ULONGLONG size = Le(head + 16, 8);
            // An object must lie inside the header.
            if (size < 24 || size > oldSize - at)
                return false;
            if (Is(head, kHeaderExtensionObject)) {
                if (!CopyExtension(stream, head, size, &header))
                    return false;
            } else if (Is(head, kContentDescriptionObject) || Is(head, kExtendedContentDescriptionObject) ||
                       Is(head, kPaddingObject)) {
                --count;
            } else {
                const size_t start = header.size();
                header.insert(header.end(), head, head + 24);
                header.resize(start + size);
                if (!ReadExact(stream, header.data() + start + 24, size - 24))
                    return false;
            }
            at += size;
        }
        count += 2;
        ULONGLONG newSize = header.size();
        if (oldSize >= newSize + 24) {
            PutGuid(header, kPaddingObject);
            Put(header, oldSize - newSize, 8);
            header.resize(oldSize, 0);
            ++count;
            newSize = oldSize;
        } else if (!MoveAsfContent(stream, static_cast<LONGLONG>(newSize - oldSize))) {
            return false;
        }
        PutAt(header, 16, newSize, 8);
        PutAt(header, 24, count, 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return SeekTo(stream, 0) && WriteExact(stream, header.data(), header.size());
}

HRESULT WriteAsfTagsToFile(LPCWSTR path, PFN_CreateStreamOnFile open, AsfTagChanges changes) {
    if (!path || !open)
        return E_INVALIDARG;
    std::u16string folder(path);
    const size_t slash = folder.find_last_of(u'/');
    folder = slash == std::u16string::npos ? u"." : folder.substr(0, slash + 1);
    WCHAR copy[MAX_PATH] = {};
    if (!GetTempFileNameW(folder.c_str(), u"vxa", 0, copy))
        return HRESULT_FROM_WIN32(GetLastError());
    HRESULT hr = S_OK;
    if (!CopyFileW(path, copy, FALSE)) {
        hr = HRESULT_FROM_WIN32(GetLastError());
    } else {
        IStream* stream = nullptr;
        hr = open(copy, kOpenMode, &stream);
        if (SUCCEEDED(hr) && !stream)
            hr = E_FAIL;
        if (SUCCEEDED(hr)) {
            const bool written = WriteAsfHeader(stream, std::move(changes));
            // The copy is closed before it replaces the file.
            stream->Release();
            if (!written)
                hr = E_FAIL;
            else if (!MoveFileExW(copy, path, MOVEFILE_REPLACE_EXISTING))
                hr = HRESULT_FROM_WIN32(GetLastError());
        }
    }
    if (FAILED(hr))
        DeleteFileW(copy);
    return hr;
}
