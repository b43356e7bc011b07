#include "UILibs/ui_base/bkres/bk_res_manager.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "UILibs/ui_base/utility/execute_time.h"
#include "common/d_trace.h"
#include "platform/atl/atlbase.h"
#include "platform/com/streams.h"

namespace {

std::unordered_map<std::u16string, CComPtr<IStream>>& Cache() {
    static auto* cache = new std::unordered_map<std::u16string, CComPtr<IStream>>;
    return *cache;
}

void TraceMissing(int line, const char* function, LPCWSTR name) {
    CDTrace& trace = CDTrace::GetDefault();
    // The name is data: it is written as an argument, never used as a format.
    if (trace.IsTagEnabled(u"Info"))
        trace.BeginLine("bkresutil", line, function).WriteLine(u"%s", name);
}

std::vector<std::u16string>& LeftOut() {
    static auto* names = new std::vector<std::u16string>;
    return *names;
}

IStream* Find(LPCWSTR name) {
    auto it = Cache().find(name);
    return it == Cache().end() ? nullptr : it->second.p;
}

// A memory stream that owns a copy of exactly the produced bytes.
CComPtr<IStream> MakeStream(const BYTE* data, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
    if (block == nullptr)
        return nullptr;
    if (size > 0)
        std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    CComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return nullptr;
    }
    return stream;
}

}  // namespace

bool BkResManager::_CacheAllZipItems(ZipReader* reader) {
    CExecuteTime timer(u"BkResManager::_CacheAllZipItems");
    if (reader == nullptr)
        return false;
    ClearCache();
    const uint64_t budget =
        std::min<uint64_t>(kMaxPackageBytes, kMaxPackageRatio * ZipReader::GetBlockSize(reader));
    uint64_t cached = 0;
    auto leftOut = [](const char16_t* why, LPCWSTR name) {
        LeftOut().push_back(name);
        CDTrace& trace = CDTrace::GetDefault();
        if (trace.IsTagEnabled(u"Info"))
            trace.BeginLine("bkresutil", 0, "BkResManager::_CacheAllZipItems").WriteLine(u"%s %s", why, name);
    };
    std::vector<BYTE> buffer;
    for (int32_t index = 0;; ++index) {
        ZipItemInfo info{};
        if (ZipReader::GetItem(reader, index, &info) != ZIP_RESULT_OK)
            break;
        if (info.attributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        if (info.uncompressedSize > kMaxItemBytes || cached + info.uncompressedSize > budget) {
            leftOut(u"item too large for the package", info.name);
            continue;
        }
        const uint32_t size = info.uncompressedSize + 1;
        buffer.assign(size, 0);
        uint32_t produced = 0;
        if (ZipReader::ExtractItem(reader, index, buffer.data(), size, &produced) != ZIP_RESULT_OK) {
            leftOut(u"item that cannot be decompressed", info.name);
            continue;
        }
        // An item cut short by damaged data would show as a broken image or a half layout.
        if (!ZipReader::LastCrcMatched(reader)) {
            leftOut(u"damaged item", info.name);
            continue;
        }
        CComPtr<IStream> stream = MakeStream(buffer.data(), produced);
        if (stream) {
            Cache()[info.name] = stream;
            cached += produced;
        }
    }
    return true;
}

void BkResManager::ClearCache() {
    Cache().clear();
    LeftOut().clear();
}

const std::vector<std::u16string>& BkResManager::LeftOutItems() {
    return LeftOut();
}

bool BkResManager::LoadResourceXml(LPCWSTR name, std::string& text) {
    CComPtr<IStream> stream = name ? Find(name) : nullptr;
    if (!stream) {
        TraceMissing(234, "BkResManager::LoadResourceXml", name ? name : u"");
        return false;
    }
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    if (FAILED(stream->Seek(zero, STREAM_SEEK_END, &end)) ||
        FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) {
        text.clear();
        return false;
    }
    text.assign(static_cast<size_t>(end.QuadPart), '\0');
    ULONG read = 0;
    HRESULT hr =
        end.QuadPart == 0 ? S_OK : stream->Read(text.data(), static_cast<ULONG>(end.QuadPart), &read);
    if (FAILED(hr) || read != end.QuadPart) {
        text.clear();
        return false;
    }
    return true;
}

bool BkResManager::LoadResourceImage(LPCWSTR name, Gdiplus::Image** image) {
    if (name == nullptr || image == nullptr)
        return false;
    IStream* stream = Find(name);
    if (stream == nullptr) {
        TraceMissing(256, "BkResManager::LoadResourceImage", name);
        return false;
    }
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    // A skin names many more images than a window shows: each is decoded when first drawn.
    *image = Gdiplus::Image::FromStreamDecodedOnUse(stream);
    return true;
}
