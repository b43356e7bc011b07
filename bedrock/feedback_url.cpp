#include "bedrock/feedback_url.h"

#include "bedrock/machine_identity.h"
#include "common/win_http_request.h"
#include "interfaces/app_settings.h"
#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"

namespace vireola::bedrock {
namespace {

std::u16string TakeText(LPWSTR text) {
    std::u16string copy = text ? std::u16string(text) : std::u16string();
    CoTaskMemFree(text);
    return copy;
}

void ReadSettings(FeedbackIdentity* identity) {
    identity->signKey = kDefaultFeedbackSignKey;
    CComPtr<IAppSettings> settings;
    if (FAILED(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER)))
        return;
    CComPtr<IResourceSettings> resources;
    if (FAILED(settings->GetResourceSettings(&resources)) || !resources)
        return;
    LPWSTR text = nullptr;
    if (SUCCEEDED(resources->GetLanguage(&text)))
        identity->language = TakeText(text);
    text = nullptr;
    // S_FALSE: no such text (the key comes back instead).
    if (resources->GetText(kFeedbackSignKeyName, &text) == S_OK) {
        std::u16string key = TakeText(text);
        if (!key.empty())
            identity->signKey = key;
    } else if (text) {
        CoTaskMemFree(text);
    }
}

std::u16string Escaped(const std::u16string& value) {
    return EscapeUrlText(value.c_str());
}

}  // namespace

FeedbackIdentity ComputeFeedbackIdentity() {
    FeedbackIdentity identity;
    identity.clientId = ClientId(ReadNetworkAddress(), ReadDiskSerial());
    ReadSettings(&identity);
    identity.channelId = ReadChannelId();
    identity.processorId = ReadProcessorId();
    return identity;
}

const FeedbackIdentity& ProcessFeedbackIdentity() {
    static const FeedbackIdentity identity = ComputeFeedbackIdentity();  // initialised once, thread-safe
    return identity;
}

std::u16string FormatFeedbackTimeStamp(const _timeb& now) {
    std::string text = std::to_string(unsigned(now.millitm)) + std::to_string(uint32_t(now.time));
    return std::u16string(text.begin(), text.end());
}

std::u16string BuildFeedbackUrl(std::u16string_view baseUrl, const FeedbackIdentity& identity,
                                const _timeb& now) {
    std::u16string stamp = FormatFeedbackTimeStamp(now);
    std::u16string sign = Md5OfText(identity.clientId + identity.signKey + stamp);
    std::u16string url(baseUrl);
    url += u"pid=20000&url=&cht=" + Escaped(identity.language);
    url += u"&ver=1.0.6.40&ci=" + Escaped(identity.clientId);
    url += u"&cpi=" + Escaped(identity.processorId);
    url += u"&ref=client&channelid=" + Escaped(identity.channelId);
    url += u"&ms=" + stamp;
    url += u"&sign=" + sign;
    return url;
}

}  // namespace vireola::bedrock
