#include "casual/value_objects.h"

#include "casual/answer_xml.h"

namespace vireola::casual {

namespace {

template <class Object>
HRESULT PutText(Object* object, std::u16string& field, LPCWSTR value) {
    typename Object::ObjectLock lock(object);
    field = TextArg(value);
    return S_OK;
}

template <class Object>
HRESULT GetText(Object* object, const std::u16string& field, LPWSTR* value) {
    typename Object::ObjectLock lock(object);
    return CopyOut(field, value);
}

template <class Object>
HRESULT PutNumber(Object* object, ULONG& field, ULONG value) {
    typename Object::ObjectLock lock(object);
    field = value;
    return S_OK;
}

template <class Object>
HRESULT GetNumber(Object* object, const ULONG& field, ULONG* value) {
    if (!value)
        return E_POINTER;
    typename Object::ObjectLock lock(object);
    *value = field;
    return S_OK;
}

}  // namespace

#define VALUE_TEXT(Class, Name, field)         \
    HRESULT Class::put_##Name(LPCWSTR value) { \
        return PutText(this, field, value);    \
    }                                          \
    HRESULT Class::get_##Name(LPWSTR* value) { \
        return GetText(this, field, value);    \
    }
#define VALUE_NUMBER(Class, Name, field)      \
    HRESULT Class::put_##Name(ULONG value) {  \
        return PutNumber(this, field, value); \
    }                                         \
    HRESULT Class::get_##Name(ULONG* value) { \
        return GetNumber(this, field, value); \
    }

VALUE_TEXT(CQuilChannelInfo, ChannelId, m_id)
VALUE_TEXT(CQuilChannelInfo, ChannelName, m_name)
VALUE_TEXT(CQuilChannelInfo, ChannelImage, m_image)
VALUE_NUMBER(CQuilChannelInfo, SongCount, m_songCount)
VALUE_NUMBER(CQuilChannelInfo, SongPn, m_songPn)
VALUE_NUMBER(CQuilChannelInfo, CurRequestOffset, m_offset)
VALUE_NUMBER(CQuilChannelInfo, CurRequestCount, m_count)
VALUE_TEXT(CQuilFavoriteInfo, FavoriteId, m_id)
VALUE_TEXT(CQuilFavoriteInfo, FavoriteName, m_name)
VALUE_NUMBER(CQuilFavoriteInfo, SongCount, m_songCount)

CComPtr<IQuilChannelInfo> NewChannelInfo() {
    CComPtr<IQuilChannelInfo> object;
    CQuilChannelInfo::CreateInstance(&object);
    return object;
}

CComPtr<IQuilFavoriteInfo> NewFavoriteInfo() {
    CComPtr<IQuilFavoriteInfo> object;
    CQuilFavoriteInfo::CreateInstance(&object);
    return object;
}

OBJECT_ENTRY_AUTO(CLSID_QuilChannelInfo, CQuilChannelInfo)
OBJECT_ENTRY_AUTO(CLSID_QuilFavoriteInfo, CQuilFavoriteInfo)

}  // namespace vireola::casual
