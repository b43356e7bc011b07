// OLE drag and drop: data objects, drop targets and sources, the modal drag loop (DoDragDrop) and
// dropped-file lists (CF_HDROP, DragQueryFileW), with Windows' names and values.
//
// Differs from Windows:
// - DoDragDrop drags only between windows of this process (drags leaving them end in no target);
//   files dragged from other programs arrive through the display system as CF_HDROP data objects.
// - A window registered with RegisterDragDrop is released from its registration when it is
//   destroyed, so a forgotten RevokeDragDrop leaves no dangling target.
// - A drop from another program is always a copy to that program, whatever effect the target
//   answers (a file manager never deletes what was dropped here).
// - Only HGLOBAL media (and release objects) are duplicated and released; other storage kinds are
//   passed through untouched.
#pragma once

#include <string>
#include <vector>

#include "platform/com/unknwn.h"
#include "platform/ui/winuser.h"

typedef WORD CLIPFORMAT;
#ifndef CF_HDROP
#define CF_HDROP 15
#endif
DECLARE_HANDLE(HDROP);

#define DVASPECT_CONTENT 1
#define DATADIR_GET 1
#define DATADIR_SET 2

#define TYMED_NULL 0
#define TYMED_HGLOBAL 1
#define TYMED_FILE 2
#define TYMED_ISTREAM 4
#define TYMED_ISTORAGE 8
#define TYMED_GDI 16
#define TYMED_MFPICT 32
#define TYMED_ENHMF 64

#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4
#define DROPEFFECT_SCROLL 0x80000000u

#define DRAGDROP_S_DROP ((HRESULT)0x00040100L)
#define DRAGDROP_S_CANCEL ((HRESULT)0x00040101L)
#define DRAGDROP_S_USEDEFAULTCURSORS ((HRESULT)0x00040102L)
#define DRAGDROP_E_NOTREGISTERED ((HRESULT)0x80040100L)
#define DRAGDROP_E_ALREADYREGISTERED ((HRESULT)0x80040101L)
#define DRAGDROP_E_INVALIDHWND ((HRESULT)0x80040102L)
#define DV_E_FORMATETC ((HRESULT)0x80040064L)
#define DV_E_TYMED ((HRESULT)0x80040069L)
#define DV_E_CLIPFORMAT ((HRESULT)0x8004006AL)
#define DV_E_DVASPECT ((HRESULT)0x8004006BL)
#define DATA_S_SAMEFORMATETC ((HRESULT)0x00040130L)
#define OLE_E_ADVISENOTSUPPORTED ((HRESULT)0x80040003L)

typedef struct tagDVTARGETDEVICE {
    DWORD tdSize;
    WORD tdDriverNameOffset;
    WORD tdDeviceNameOffset;
    WORD tdPortNameOffset;
    WORD tdExtDevmodeOffset;
    BYTE tdData[1];
} DVTARGETDEVICE;

typedef struct tagFORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
} FORMATETC, *LPFORMATETC;

struct IStream;
struct IStorage;
typedef struct tagSTGMEDIUM {
    DWORD tymed;
    union {
        HBITMAP hBitmap;
        HGLOBAL hGlobal;
        LPOLESTR lpszFileName;
        IStream* pstm;
        IStorage* pstg;
    };
    IUnknown* pUnkForRelease;
} STGMEDIUM, *LPSTGMEDIUM;

typedef struct _DROPFILES {
    DWORD pFiles;  // offset of the file list from the start of this record
    POINT pt;
    BOOL fNC;
    BOOL fWide;
} DROPFILES, *LPDROPFILES;

#ifndef _POINTL_DEFINED
#define _POINTL_DEFINED
typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL;
#endif

struct IEnumFORMATETC : IUnknown {
    virtual HRESULT Next(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC** ppenum) = 0;
};
VIREOLA_DEFINE_UUID(IEnumFORMATETC, "00000103-0000-0000-c000-000000000046");

struct IAdviseSink;
struct IEnumSTATDATA;

struct IDataObject : IUnknown {
    virtual HRESULT GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* pformatetc) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) = 0;
    virtual HRESULT SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) = 0;
    virtual HRESULT EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) = 0;
    virtual HRESULT DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink,
                            DWORD* pdwConnection) = 0;
    virtual HRESULT DUnadvise(DWORD dwConnection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** ppenumAdvise) = 0;
};
VIREOLA_DEFINE_UUID(IDataObject, "0000010e-0000-0000-c000-000000000046");

struct IDropSource : IUnknown {
    virtual HRESULT QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState) = 0;
    virtual HRESULT GiveFeedback(DWORD dwEffect) = 0;
};
VIREOLA_DEFINE_UUID(IDropSource, "00000121-0000-0000-c000-000000000046");

struct IDropTarget : IUnknown {
    virtual HRESULT DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
    virtual HRESULT DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
};
VIREOLA_DEFINE_UUID(IDropTarget, "00000122-0000-0000-c000-000000000046");

VIREOLA_GUID_CONST(IID_IEnumFORMATETC, "00000103-0000-0000-c000-000000000046");
VIREOLA_GUID_CONST(IID_IDataObject, "0000010e-0000-0000-c000-000000000046");
VIREOLA_GUID_CONST(IID_IDropSource, "00000121-0000-0000-c000-000000000046");
VIREOLA_GUID_CONST(IID_IDropTarget, "00000122-0000-0000-c000-000000000046");

// The target gets DragEnter/DragOver/DragLeave/Drop for drags over hwnd and its children (the
// innermost registered window under the pointer wins). E_INVALIDARG for a null target,
// DRAGDROP_E_INVALIDHWND for a dead window, DRAGDROP_E_ALREADYREGISTERED when one is registered.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
// DRAGDROP_E_NOTREGISTERED when the window has no target; the target is released.
HRESULT RevokeDragDrop(HWND hwnd);
// The modal drag loop: follows the mouse until the source says drop or cancel (Escape, buttons up);
// returns DRAGDROP_S_DROP with the effect the target chose (limited to okEffects) or
// DRAGDROP_S_CANCEL with DROPEFFECT_NONE. E_INVALIDARG for null arguments.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect);
// Frees what the medium holds (GlobalFree for HGLOBAL unless a release object is given, which is
// released instead) and empties it.
void ReleaseStgMedium(STGMEDIUM* medium);
// A copy of a global memory block (other handle kinds: null).
HANDLE OleDuplicateData(HANDLE source, CLIPFORMAT format, UINT flags);
// With index 0xFFFFFFFF: the number of files. Otherwise copies file index (cut to size - 1
// characters, terminated) and returns its length without the terminator, or the length the buffer
// needs when buffer is null; 0 for a bad block or index. drop is the block's HGLOBAL.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);
void DragFinish(HDROP drop);

namespace vireola::ui {
// A data object holding files as CF_HDROP (TYMED_HGLOBAL), as dropped from other programs.
// Returns it with one reference; null when files is empty.
IDataObject* MakeFileDataObject(const std::vector<std::u16string>& files, POINT dropPoint);
// Every name of a dropped-file block in one pass (DragQueryFileW walks the block on each call, so a
// reader of many long names asks for them all at once); empty for a bad block.
std::vector<std::u16string> DroppedFileNames(HDROP drop);
}  // namespace vireola::ui
