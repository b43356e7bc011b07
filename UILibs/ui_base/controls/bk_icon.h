// The "icon" element: the shell's icon of a file (from the desktop's icon theme), cached for the
// process by the file's full path, or an icon handle that code hands over, stretched to the element.
#pragma once

#include <memory>
#include <string>

#include "UILibs/ui_base/core/bk_wnd.h"

class IBkIcon {
public:
    // The shell icon of the file at path (shared through the cache; null when there is none).
    virtual void SetIconFromPath(LPCWSTR path) = 0;
    // owned: the element (and its clones) destroy the icon once none of them uses it.
    virtual void SetIcon(HICON icon, BOOL owned) = 0;

protected:
    ~IBkIcon() = default;
};

class CBkIcon : public CBkWnd, public IBkIcon {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "icon"; }
    // The element's attributes, then "src" (a local file: an absolute path, or one relative to the
    // program's folder; network paths and URLs give no icon) and "size"; E_FAIL for other names.
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    // A copy that shares the icon: an owned icon lives until the last of them lets it go.
    IBkWnd* Clone() override;
    int GetDesiredSize(SIZE* size) override;
    void DrawContent(HDC dc) override;

    void SetIconFromPath(LPCWSTR path) override;
    void SetIcon(HICON icon, BOOL owned) override;
    void SetDrawWithGdiPlus(BOOL gdiPlus) { m_bGdiPlus = gdiPlus; }
    HICON GetIcon() const { return m_hIcon; }

    // The cached shell icon of a local file, null for a missing file, a network path or a URL (a
    // later request looks again). The cache keeps its icons until the process ends.
    static HICON ShellIcon(const std::string& utf8Path);

private:
    void Take(HICON icon, BOOL owned);

    HICON m_hIcon = nullptr;
    std::shared_ptr<void> m_owned;  // set while the icon is owned; destroys it with the last holder
    BOOL m_bGdiPlus = FALSE;
    int m_nSize = 16;
};
