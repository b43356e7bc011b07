// ISoundPictures: the pictures attached to a file, reached by QueryInterface on the reader of the
// Windows Media audio add-in beside its ISoundContent.
#pragma once

#include "platform/com/unknwn.h"

// One picture. Texts and data belong to whoever made the record; the reader's own record stays
// valid while the reader lives and the picture is not changed.
struct SoundPicture {
    DWORD cbSize;  // sizeof(SoundPicture)
    LPWSTR mimeType;
    LPWSTR description;
    DWORD dataLength;  // bytes at data
    BYTE* data;
    DWORD pictureType;  // only the low byte is kept in files; 3 (front cover) for a new picture
};

// The parts ISoundPictures::Set copies.
#define SOUND_PICTURE_MIME_TYPE 0x1
#define SOUND_PICTURE_DESCRIPTION 0x2
#define SOUND_PICTURE_TYPE 0x4
#define SOUND_PICTURE_DATA 0x8

// A null out-pointer, a null record or an index outside the list gives E_FAIL.
struct ISoundPictures : IUnknown {
    virtual HRESULT GetCount(LONG* count) = 0;
    // The largest picture data, in bytes.
    virtual HRESULT GetMaxSize(LONG* bytes) = 0;
    virtual HRESULT GetMaxCount(LONG* count) = 0;
    virtual HRESULT Get(LONG index, SoundPicture** picture) = 0;
    // Copies the parts named by SOUND_PICTURE_* flags.
    virtual HRESULT Set(LONG index, const SoundPicture* picture, DWORD flags) = 0;
    // E_FAIL when the list is full or the data is larger than the maximum.
    virtual HRESULT Add(const SoundPicture* picture) = 0;
    virtual HRESULT Remove(LONG index) = 0;
};
VIREOLA_DEFINE_UUID(ISoundPictures, "b5e770af-dfb0-43e5-9b0c-3ee98e7b6248");
VIREOLA_GUID_CONST(IID_ISoundPictures, "b5e770af-dfb0-43e5-9b0c-3ee98e7b6248");
