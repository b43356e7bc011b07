#include "playback/stream_info.h"

#include "platform/com/objbase.h"
#include "platform/kernel/file.h"

bool IsLocalStreamName(LPCWSTR name) {
    if (!name || name[0] != u'/')
        return false;
    return std::u16string_view(name).find(u"://") == std::u16string_view::npos;
}

CStreamInfo::~CStreamInfo() {
    Attach(nullptr);
}

void CStreamInfo::Attach(IStream* stream) {
    if (m_stream)
        m_stream->Release();
    m_stream = nullptr;
    m_name.clear();
    m_hasName = false;
    m_mode = 0;
    m_flags = 0;
    if (!stream)
        return;
    stream->AddRef();
    m_stream = stream;
    STATSTG st{};
    if (SUCCEEDED(stream->Stat(&st, STATFLAG_DEFAULT))) {
        m_mode = st.grfMode;
        if (st.pwcsName) {
            m_name = st.pwcsName;
            m_hasName = true;
            CoTaskMemFree(st.pwcsName);
        }
    }
    // A stream with a name that is not a local path comes from the network.
    if (m_hasName && !IsLocalStreamName(m_name.c_str()))
        m_flags |= SOUND_ACCESS_REMOTE;
    LARGE_INTEGER zero{};
    if (SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, nullptr)))
        m_flags |= SOUND_ACCESS_SEEKABLE;
}

DWORD CStreamInfo::GetAccessFlags() {
    if (!(m_flags & SOUND_ACCESS_REMOTE) && m_hasName) {
        DWORD attributes = GetFileAttributesW(m_name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (attributes & FILE_ATTRIBUTE_READONLY)
                m_flags &= ~SOUND_ACCESS_WRITABLE;
            else
                m_flags |= SOUND_ACCESS_WRITABLE;
        }
    }
    return m_flags;
}
