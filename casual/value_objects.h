// The value objects of the online requests: one radio channel and one favourite list. Free to use
// from any thread; each value is read and written under the object's lock.
#pragma once

#include <string>

#include "interfaces/casual.h"
#include "platform/atl/atlcom.h"

namespace vireola::casual {

class ATL_NO_VTABLE CQuilChannelInfo : public CComObjectRootEx<CComMultiThreadModel>,
                                       public CComCoClass<CQuilChannelInfo, &CLSID_QuilChannelInfo>,
                                       public IQuilChannelInfo {
public:
    BEGIN_COM_MAP(CQuilChannelInfo)
    COM_INTERFACE_ENTRY(IQuilChannelInfo)
    END_COM_MAP()

    HRESULT put_ChannelId(LPCWSTR value) override;
    HRESULT get_ChannelId(LPWSTR* value) override;
    HRESULT put_ChannelName(LPCWSTR value) override;
    HRESULT get_ChannelName(LPWSTR* value) override;
    HRESULT put_ChannelImage(LPCWSTR value) override;
    HRESULT get_ChannelImage(LPWSTR* value) override;
    HRESULT put_SongCount(ULONG value) override;
    HRESULT get_SongCount(ULONG* value) override;
    HRESULT put_SongPn(ULONG value) override;
    HRESULT get_SongPn(ULONG* value) override;
    HRESULT put_CurRequestOffset(ULONG value) override;
    HRESULT get_CurRequestOffset(ULONG* value) override;
    HRESULT put_CurRequestCount(ULONG value) override;
    HRESULT get_CurRequestCount(ULONG* value) override;

private:
    std::u16string m_id, m_name, m_image;
    ULONG m_songCount = 0xFFFFFFFF;
    ULONG m_songPn = 1;
    ULONG m_offset = 0xFFFFFFFF;
    ULONG m_count = 1;
};

class ATL_NO_VTABLE CQuilFavoriteInfo : public CComObjectRootEx<CComMultiThreadModel>,
                                        public CComCoClass<CQuilFavoriteInfo, &CLSID_QuilFavoriteInfo>,
                                        public IQuilFavoriteInfo {
public:
    BEGIN_COM_MAP(CQuilFavoriteInfo)
    COM_INTERFACE_ENTRY(IQuilFavoriteInfo)
    END_COM_MAP()

    HRESULT put_FavoriteId(LPCWSTR value) override;
    HRESULT get_FavoriteId(LPWSTR* value) override;
    HRESULT put_FavoriteName(LPCWSTR value) override;
    HRESULT get_FavoriteName(LPWSTR* value) override;
    HRESULT put_SongCount(ULONG value) override;
    HRESULT get_SongCount(ULONG* value) override;

private:
    std::u16string m_id, m_name;
    ULONG m_songCount = 0xFFFFFFFF;
};

// A new value object; null when memory is short.
CComPtr<IQuilChannelInfo> NewChannelInfo();
CComPtr<IQuilFavoriteInfo> NewFavoriteInfo();

}  // namespace vireola::casual
