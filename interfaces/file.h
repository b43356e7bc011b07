// The File type library (QuilFileLib): tags and the first picture of local audio files
// (AudioFileTag) and song records made from local files (AudioFileInfo), served by libfile.so
// through the manifest.
//
// Texts going in are LPCWSTR; texts coming out are allocated with CoTaskMemAlloc and freed by the
// caller with CoTaskMemFree.
#pragma once

#include "interfaces/bedrock.h"
#include "platform/com/objidl.h"

// The common tag fields of one local file. Apartment-threaded: one thread at a time.
struct IAudioFileTag : IUnknown {
    // Reads the file's tags (the file type is chosen by the name's extension). E_INVALIDARG when the
    // file cannot be read as an audio file with a tag; the object then has no file.
    virtual HRESULT Load(LPCWSTR filePath) = 0;
    // Writes the fields put since Load into the file (through a temporary copy and a rename, so a
    // failure leaves the file as it was). E_FAIL without a file or when writing fails.
    virtual HRESULT Save() = 0;
    // The first attached picture of an MP3 file's ID3v2 tag as a stream at its start, with its MIME
    // type. E_POINTER for a null out-pointer; E_FAIL for another file type, no ID3v2 tag or no
    // picture.
    virtual HRESULT GetFirstAttachedPicture(LPWSTR* mimeType, IStream** stream) = 0;

    // put: in memory until Save. get: E_FAIL without a file, E_POINTER for a null out-pointer; a
    // missing value is the empty text.
    virtual HRESULT put_Title(LPCWSTR value) = 0;
    virtual HRESULT get_Title(LPWSTR* value) = 0;
    virtual HRESULT put_Artist(LPCWSTR value) = 0;
    virtual HRESULT get_Artist(LPWSTR* value) = 0;
    virtual HRESULT put_Album(LPCWSTR value) = 0;
    virtual HRESULT get_Album(LPWSTR* value) = 0;
    virtual HRESULT put_Comment(LPCWSTR value) = 0;
    virtual HRESULT get_Comment(LPWSTR* value) = 0;
    virtual HRESULT put_Genre(LPCWSTR value) = 0;
    virtual HRESULT get_Genre(LPWSTR* value) = 0;
    // 0: no year.
    virtual HRESULT put_Year(int value) = 0;
    virtual HRESULT get_Year(int* value) = 0;
    // 0: no track number.
    virtual HRESULT put_Track(unsigned int value) = 0;
    virtual HRESULT get_Track(unsigned int* value) = 0;
};

// Song records of local files. Neutral: any thread, one call at a time.
struct IAudioFileInfo : IUnknown {
    // Builds a new song record for the file: E_FAIL when the sound core plays no file of its kind
    // (then no record is kept); the creation failure of the sound core or the record otherwise.
    virtual HRESULT Parse(LPCWSTR filePath) = 0;
    // A new tag object loaded with the path of the last Parse; the failure of its Load unchanged.
    virtual HRESULT GetFileTag(IAudioFileTag** tag) = 0;
    // The record of the last successful Parse with a new reference; S_OK with null when there is none.
    virtual HRESULT GetSongInfo(ISongInfo** songInfo) = 0;
};

VIREOLA_DEFINE_UUID(IAudioFileTag, "1a6c94f7-b4e9-4933-a7dc-4e4a8df132f6");
VIREOLA_DEFINE_UUID(IAudioFileInfo, "bc903efd-2463-407c-a97c-a49205183936");

struct AudioFileTag;
struct AudioFileInfo;
VIREOLA_DEFINE_UUID(AudioFileTag, "75fb44c8-e616-4ff7-86d3-de7a7d68386b");
VIREOLA_DEFINE_UUID(AudioFileInfo, "e4be640e-7f70-47be-a6d6-2d209cba4dfc");

VIREOLA_GUID_CONST(LIBID_QuilFileLib, "ff45e008-2637-4d3b-a3d2-4b633f0aca54");
VIREOLA_GUID_CONST(CLSID_AudioFileTag, "75fb44c8-e616-4ff7-86d3-de7a7d68386b");
VIREOLA_GUID_CONST(CLSID_AudioFileInfo, "e4be640e-7f70-47be-a6d6-2d209cba4dfc");
VIREOLA_GUID_CONST(IID_IAudioFileTag, "1a6c94f7-b4e9-4933-a7dc-4e4a8df132f6");
VIREOLA_GUID_CONST(IID_IAudioFileInfo, "bc903efd-2463-407c-a97c-a49205183936");
