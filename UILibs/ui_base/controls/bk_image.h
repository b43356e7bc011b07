// Picture elements: a skin picture ("img", animated for GIF skins), an image registered by the code
// that owns it ("memimage"), a horizontal rule ("hr") and a row of skin pictures ("imglisth").
#pragma once

#include <string>
#include <unordered_map>

#include "UILibs/ui_base/core/bk_wnd.h"

class IBkImage {
public:
    virtual void SetSubImage(int index) = 0;

protected:
    ~IBkImage() = default;
};

class CBkImageWnd : public CBkWnd, public IBkImage {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "img"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    BOOL OnDestroy() override;
    int GetDesiredSize(SIZE* size) override;
    void DrawContent(HDC dc) override;
    void OnShowWindow(BOOL bShown) override;
    BOOL CreateInContainer(HWND host) override;
    IBkWnd* Clone() override;
    void OnElementTimer() override;

    virtual void SetSkin(CBkSkinBase* skin);
    virtual CBkSkinBase* GetSkin() { return m_pSkin; }
    void SetSubImage(int index) override;

    int GetCurrentFrame() const { return m_nFrame; }

private:
    class CBkGifSkin* Gif();
    void StartAnimation();
    void StopAnimation();

    CBkSkinBase* m_pSkin = nullptr;
    int m_nSub = -1;
    int m_nFrame = 0;
};

// Images that code of this process owns, registered under a key so that a layout can name them.
// A layout never gives an address: an unknown key draws nothing.
void BkRegisterMemoryImage(const std::string& key, Gdiplus::Image* image);
void BkUnregisterMemoryImage(const std::string& key);
Gdiplus::Image* BkFindMemoryImage(const std::string& key);

class CBkMemoryImage : public CBkWnd {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "memimage"; }
    // "mempointer" names the registered image's key.
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    void DrawContent(HDC dc) override;

private:
    std::string m_strKey;
    int m_nAutoSize = 1;
    int m_nAlpha = 256;
    int m_nFlip = 0;
};

class CBkLine : public CBkWnd {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "hr"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    void DrawContent(HDC dc) override;

private:
    int m_nDashStyle = 0;
    int m_nWidth = 1;
};

class CBkImageListHWnd : public CBkWnd {
public:
    // Most pictures a row draws; a larger "imagecount" is cut to it (traced).
    static constexpr int kMaxImages = 1024;

    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "imglisth"; }
    BOOL Load(TiXmlElement* node) override;
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    int GetDesiredSize(SIZE* size) override;
    void DrawContent(HDC dc) override;

private:
    void ParseList(const std::string& value, bool skins);

    int m_nSub = -1;
    CBkSkinBase* m_pSkin = nullptr;
    int m_nCount = 0;
    std::string m_strSkinList;
    std::string m_strSubList;
    std::unordered_map<std::string, CBkSkinBase*> m_skins;
    std::unordered_map<std::string, int> m_subs;
};
