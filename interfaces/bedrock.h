// The Bedrock type library: the song record (ISongInfo, IPersistXML) and the usage-report sender
// (IFeedbackMgr, IFeedbacker), served by libbedrock.so through the manifest.
//
// Texts going in are LPCWSTR; texts coming out are allocated with CoTaskMemAlloc and freed by the
// caller with CoTaskMemFree.
#pragma once

#include "platform/com/unknwn.h"

// Fixed 32-bit types: a record stores whatever number it is given.
typedef enum SongFileSourceEnum : LONG {
    FILE_SOURCE_UNKNOWN = 0,
    FILE_SOURCE_LOCAL = 1,
    FILE_SOURCE_HTTP = 2,
    FILE_SOURCE_P2P = 3,
} SongFileSourceEnum;

typedef enum SongFileStatusEnum : LONG {
    FILE_STATUS_UNKNOWN_ERROR = -1,
    FILE_STATUS_OK = 0,
    FILE_STATUS_FORMAT_CANNOT_PLAY = 1,
    FILE_STATUS_LOCAL_FILE_NOT_FOUND = 2,
    FILE_STATUS_NET_FILE_CANNOT_CONNECT = 3,
    FILE_STATUS_NET_FILE_CANNOT_CONNECT_NOT80KB = 4,
} SongFileStatusEnum;

// One song. Every put stores a copy and answers S_OK; every get answers S_OK with a copy (a text
// get gives null when memory is short). A null text or out-pointer answers E_POINTER.
struct ISongInfo : IUnknown {
    // A new, independent record with every value of this one (TimeOutTime included). E_POINTER for a
    // null `another`; the creation's failure code when no record can be made.
    virtual HRESULT GetClone(ISongInfo** another) = 0;

    virtual HRESULT put_SongFileSource(SongFileSourceEnum value) = 0;
    virtual HRESULT get_SongFileSource(SongFileSourceEnum* value) = 0;
    virtual HRESULT put_SongFileStatus(SongFileStatusEnum value) = 0;
    virtual HRESULT get_SongFileStatus(SongFileStatusEnum* value) = 0;
    virtual HRESULT put_LocalFilePath(LPCWSTR value) = 0;
    virtual HRESULT get_LocalFilePath(LPWSTR* value) = 0;
    virtual HRESULT put_SongID(LPCWSTR value) = 0;
    virtual HRESULT get_SongID(LPWSTR* value) = 0;
    virtual HRESULT put_SongFileID(LPCWSTR value) = 0;
    virtual HRESULT get_SongFileID(LPWSTR* value) = 0;
    virtual HRESULT put_SongURL(LPCWSTR value) = 0;
    virtual HRESULT get_SongURL(LPWSTR* value) = 0;
    virtual HRESULT put_LyricURL(LPCWSTR value) = 0;
    virtual HRESULT get_LyricURL(LPWSTR* value) = 0;
    virtual HRESULT put_AlbumImageURL(LPCWSTR value) = 0;
    virtual HRESULT get_AlbumImageURL(LPWSTR* value) = 0;
    virtual HRESULT put_Lyricist(LPCWSTR value) = 0;
    virtual HRESULT get_Lyricist(LPWSTR* value) = 0;
    virtual HRESULT put_Composer(LPCWSTR value) = 0;
    virtual HRESULT get_Composer(LPWSTR* value) = 0;
    // File extension without the dot ("mp3").
    virtual HRESULT put_FileFormat(LPCWSTR value) = 0;
    virtual HRESULT get_FileFormat(LPWSTR* value) = 0;
    virtual HRESULT put_FileSize(ULONG value) = 0;  // bytes
    virtual HRESULT get_FileSize(ULONG* value) = 0;
    virtual HRESULT put_DurationMsec(ULONG value) = 0;
    virtual HRESULT get_DurationMsec(ULONG* value) = 0;
    virtual HRESULT put_Bitrate(ULONG value) = 0;  // kbit/s
    virtual HRESULT get_Bitrate(ULONG* value) = 0;
    virtual HRESULT put_IsVBR(LONG value) = 0;
    virtual HRESULT get_IsVBR(LONG* value) = 0;
    virtual HRESULT put_SongTitle(LPCWSTR value) = 0;
    virtual HRESULT get_SongTitle(LPWSTR* value) = 0;
    virtual HRESULT put_SongArtists(LPCWSTR value) = 0;
    virtual HRESULT get_SongArtists(LPWSTR* value) = 0;
    virtual HRESULT put_SongAlbum(LPCWSTR value) = 0;
    virtual HRESULT get_SongAlbum(LPWSTR* value) = 0;
    virtual HRESULT put_SongVersion(LPCWSTR value) = 0;
    virtual HRESULT get_SongVersion(LPWSTR* value) = 0;
    // Where the song came from ("radio", "favorites", "online").
    virtual HRESULT put_SourcePage(LPCWSTR value) = 0;
    virtual HRESULT get_SourcePage(LPWSTR* value) = 0;
    // Seconds since 1970 (UTC) at which the link in SongURL stops being valid; not part of the XML.
    virtual HRESULT put_TimeOutTime(ULONG value) = 0;
    virtual HRESULT get_TimeOutTime(ULONG* value) = 0;
    virtual HRESULT put_ShareUrl(LPCWSTR value) = 0;
    virtual HRESULT get_ShareUrl(LPWSTR* value) = 0;
    // Non-zero: the service allows a download. 1 in a new record.
    virtual HRESULT put_EnableDownload(LONG value) = 0;
    virtual HRESULT get_EnableDownload(LONG* value) = 0;
};
VIREOLA_DEFINE_UUID(ISongInfo, "a9a157d8-03df-4965-8e24-9b50c3790ab1");

// An object as an XML text (a song record, a play list).
struct IPersistXML : IUnknown {
    // E_INVALIDARG for a null `xml`.
    virtual HRESULT SaveToXML(LPWSTR* xml) = 0;
    // E_INVALIDARG for a null text or one without the object's element; E_FAIL when the text is not
    // well-formed XML. Nothing changes on failure.
    virtual HRESULT LoadFromXML(LPCWSTR xml) = 0;
};
VIREOLA_DEFINE_UUID(IPersistXML, "47aecd96-6e29-45a6-be00-847a2c4a8a0b");

// The same XML text in UTF-8, with the same results and errors: a list is made of its songs' texts
// and kept in that form, so megabytes need not be widened and narrowed on the way.
struct IPersistXMLUtf8 : IUnknown {
    // The text in task memory (CoTaskMemFree), terminated; `length` in bytes, without the terminator.
    virtual HRESULT SaveToXMLUtf8(char** xml, ULONG* length) = 0;
    // `length` bytes of text, which need no terminator.
    virtual HRESULT LoadFromXMLUtf8(const char* xml, ULONG length) = 0;
};
VIREOLA_DEFINE_UUID(IPersistXMLUtf8, "c3d4b1f2-5a8e-4f6b-9d27-81e0a6f4c913");

// A song's record read where it stands in a list's text: the list need not find where each record
// ends before the record reads itself.
struct ISongRecordUtf8 : IUnknown {
    // Reads the record at the start of `xml` when it is in the form a list writes (the text of
    // SaveToXMLUtf8 with each field on a line indented by a tab, and a line feed after the record) and
    // gives its length in `used`; S_FALSE, with nothing changed, when the text does not start so (the
    // caller then reads the record another way).
    virtual HRESULT LoadRecordFromXMLUtf8(const char* xml, ULONG length, ULONG* used) = 0;
};
VIREOLA_DEFINE_UUID(ISongRecordUtf8, "9c6b0a85-4e1e-4a6b-8629-96a7b03921f2");

// One usage report, called on the sender's thread.
struct IFeedbacker : IUnknown {
    // Non-zero once the report is complete and may be sent.
    virtual LONG IsReadyToCommitFeedbackContent() = 0;
    // The report's own query fragment, beginning with "&", its values escaped.
    virtual HRESULT GetFeedbackContent(LPWSTR* content) = 0;
};
VIREOLA_DEFINE_UUID(IFeedbacker, "7b77497c-8a94-4a60-9edb-79fe496636f6");

// The process-wide usage-report sender: every creation in a process gives the same object while
// somebody holds it.
struct IFeedbackMgr : IUnknown {
    // The base of every report URL, ending where the query begins ("https://host/report?"). Until it
    // is set (non-empty) reporters are dropped.
    virtual HRESULT ConfigFeedbackUrl(LPCWSTR feedbackURL) = 0;
    // Queues the reporter (one reference kept) while a base URL is set; drops it otherwise. S_OK in
    // both cases; E_POINTER for null.
    virtual HRESULT AddFeedbackObject(IFeedbacker* feedbacker) = 0;
    // The base URL with the common query keys of a report, as the sender would send it now.
    virtual HRESULT GetFeedbackTemplate(LPWSTR* url) = 0;
};
VIREOLA_DEFINE_UUID(IFeedbackMgr, "50c84b90-eec4-44c1-b2f4-5c7809514b78");

struct SongInfo;     // the coclass of song records
struct FeedbackMgr;  // the coclass of the usage-report sender
VIREOLA_DEFINE_UUID(SongInfo, "484c6391-f18c-4fe6-a17c-3ce987bd18d0");
VIREOLA_DEFINE_UUID(FeedbackMgr, "e01731d8-6c7b-475a-ab59-e8a7e5bef792");

VIREOLA_GUID_CONST(LIBID_QuilBedrockLib, "4c5fc45c-33e2-4387-ab1a-85a2685cf07c");
VIREOLA_GUID_CONST(CLSID_SongInfo, "484c6391-f18c-4fe6-a17c-3ce987bd18d0");
VIREOLA_GUID_CONST(CLSID_FeedbackMgr, "e01731d8-6c7b-475a-ab59-e8a7e5bef792");
VIREOLA_GUID_CONST(IID_ISongInfo, "a9a157d8-03df-4965-8e24-9b50c3790ab1");
VIREOLA_GUID_CONST(IID_IPersistXML, "47aecd96-6e29-45a6-be00-847a2c4a8a0b");
VIREOLA_GUID_CONST(IID_IPersistXMLUtf8, "c3d4b1f2-5a8e-4f6b-9d27-81e0a6f4c913");
VIREOLA_GUID_CONST(IID_ISongRecordUtf8, "9c6b0a85-4e1e-4a6b-8629-96a7b03921f2");
VIREOLA_GUID_CONST(IID_IFeedbacker, "7b77497c-8a94-4a60-9edb-79fe496636f6");
VIREOLA_GUID_CONST(IID_IFeedbackMgr, "50c84b90-eec4-44c1-b2f4-5c7809514b78");
