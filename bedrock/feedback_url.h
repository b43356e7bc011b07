// The common part of every usage-report URL: product, machine, language and moment, signed.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/wintime.h"

namespace vireola::bedrock {

// Values fixed for the life of the process.
struct FeedbackIdentity {
    std::u16string clientId;
    std::u16string language;
    std::u16string channelId;
    std::u16string processorId;
    std::u16string signKey;  // the constant shared with the service
};

// The key of the signing constant in the Settings library's texts, and the value used when the
// Settings library has none.
inline constexpr char16_t kFeedbackSignKeyName[] = u"feedback_sign_key";
inline constexpr char16_t kDefaultFeedbackSignKey[] = u"Vr7Qx";

// Computed on the first call (the Settings library, the registry, the disks and the network
// adapter are asked then) and kept until the process ends; safe to call from any thread.
const FeedbackIdentity& ProcessFeedbackIdentity();
// As ProcessFeedbackIdentity computes it, without keeping it.
FeedbackIdentity ComputeFeedbackIdentity();

// Milliseconds (no padding) directly followed by the seconds since 1970 (low 32 bits).
std::u16string FormatFeedbackTimeStamp(const _timeb& now);

// baseUrl + "pid=20000&url=&cht=..&ver=1.0.6.40&ci=..&cpi=..&ref=client&channelid=..&ms=..&sign=..",
// every value escaped; sign is the MD5 text of client id + sign key + time stamp.
std::u16string BuildFeedbackUrl(std::u16string_view baseUrl, const FeedbackIdentity& identity,
                                const _timeb& now);

}  // namespace vireola::bedrock
