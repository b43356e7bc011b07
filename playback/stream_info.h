// CStreamInfo: what a reader and its tag part keep of their stream.
#pragma once

#include <string>

#include "interfaces/sound_addin.h"

class CStreamInfo {
public:
    CStreamInfo() = default;
    ~CStreamInfo();
    CStreamInfo(const CStreamInfo&) = delete;
    CStreamInfo& operator=(const CStreamInfo&) = delete;

    // Drops the previous stream; with a stream, keeps a reference, its Stat name and grfMode, and
    // sets SOUND_ACCESS_REMOTE (name present but not an absolute path; "x://..." is remote) and
    // SOUND_ACCESS_SEEKABLE (a Seek by 0 from the current position succeeds). A failed Stat leaves
    // name and mode empty.
    void Attach(IStream* stream);

    // Unless remote, sets SOUND_ACCESS_WRITABLE from the file's read-only attribute; when the
    // attributes cannot be read the flag keeps its value. Returns the flags.
    DWORD GetAccessFlags();

    IStream* GetStream() const { return m_stream; }
    // Null when the stream has no name.
    LPCWSTR GetName() const { return m_hasName ? m_name.c_str() : nullptr; }
    DWORD GetMode() const { return m_mode; }
    DWORD GetFlags() const { return m_flags; }

private:
    IStream* m_stream = nullptr;
    std::u16string m_name;
    bool m_hasName = false;
    DWORD m_mode = 0;
    DWORD m_flags = 0;
};

// True when the name is a local file: an absolute '/' path. A name containing "://" is remote.
bool IsLocalStreamName(LPCWSTR name);
