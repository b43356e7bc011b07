// Icons: made from bitmaps or pixels, loaded from image files, drawn with alpha. Included by winuser.h.
//
// Differs from Windows:
// - A module's resources are image files in a folder beside it: LoadImageW(module, id, type, ...)
//   reads "<module file>.res/<icon|bitmap|cursor>/<id or name>" with the extension .png, .ico or
//   .svg (the first that exists). LR_LOADFROMFILE takes a path to any image gdk-pixbuf reads.
// - Icons keep 32-bit straight-alpha pixels; an icon made from a colour bitmap without alpha takes
//   its transparency from the mask (white = transparent). Icon sizes are limited to 1024 pixels.
// - DestroyIcon leaves icons loaded with LR_SHARED alive (they belong to the process).
#pragma once

#include "platform/base/wintypes.h"

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2

#define LR_DEFAULTCOLOR 0x00000000
#define LR_LOADFROMFILE 0x00000010
#define LR_LOADTRANSPARENT 0x00000020
#define LR_DEFAULTSIZE 0x00000040
#define LR_CREATEDIBSECTION 0x00002000
#define LR_SHARED 0x00008000

#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_DEFAULTSIZE 0x0008

#define ICON_SMALL 0
#define ICON_BIG 1

typedef struct _ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

// Null when the image cannot be found or read; cx, cy 0 take the image's size (the system icon size
// with LR_DEFAULTSIZE).
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
HICON CreateIconIndirect(PICONINFO info);
// New bitmaps the caller deletes: a 32-bit colour bitmap and a mask (black where the icon shows).
BOOL GetIconInfo(HICON icon, PICONINFO info);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
