// The OLE drop-target interface and drop effects, as windows that accept drops implement them.
//
// Differs from Windows: IDataObject is only declared here; the drag-and-drop layer defines it with
// the data formats it carries.
#pragma once

#include "platform/com/unknwn.h"

#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4
#define DROPEFFECT_SCROLL 0x80000000

typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL, *PPOINTL;

struct IDataObject;

struct IDropTarget : IUnknown {
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;
};
VIREOLA_DEFINE_UUID(IDropTarget, "00000122-0000-0000-C000-000000000046");
