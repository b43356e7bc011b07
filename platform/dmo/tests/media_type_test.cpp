#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/objbase.h"
#include "platform/dmo/dmo.h"
#include "platform/dmo/tests/tag_subtype.h"

namespace {

TEST(DmoMediaType, CreateCopyAndDelete) {
    DMO_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(S_OK, MoCreateMediaType(&type, 18));
    EXPECT_EQ(18u, type->cbFormat);
    ASSERT_NE(nullptr, type->pbFormat);
    EXPECT_EQ(0, type->pbFormat[17]);
    type->majortype = MEDIATYPE_Audio;
    type->pbFormat[3] = 7;

    DMO_MEDIA_TYPE* copy = nullptr;
    ASSERT_EQ(S_OK, MoDuplicateMediaType(&copy, type));
    EXPECT_EQ(MEDIATYPE_Audio, copy->majortype);
    EXPECT_NE(type->pbFormat, copy->pbFormat);
    EXPECT_EQ(7, copy->pbFormat[3]);
    EXPECT_EQ(S_OK, MoDeleteMediaType(copy));

    EXPECT_EQ(S_OK, MoFreeMediaType(type));
    EXPECT_EQ(nullptr, type->pbFormat);
    EXPECT_EQ(0u, type->cbFormat);
    EXPECT_EQ(S_OK, MoDeleteMediaType(type));

    DMO_MEDIA_TYPE empty;
    EXPECT_EQ(S_OK, MoInitMediaType(&empty, 0));
    EXPECT_EQ(nullptr, empty.pbFormat);
    EXPECT_EQ(E_POINTER, MoCreateMediaType(nullptr, 4));
}

// The class ids an enumeration yields.
std::vector<CLSID> Enumerate(const GUID& category, const GUID& in, const GUID& out) {
    const DMO_PARTIAL_MEDIATYPE inType{MEDIATYPE_Audio, in}, outType{MEDIATYPE_Audio, out};
    IEnumDMO* found = nullptr;
    EXPECT_EQ(S_OK, DMOEnum(category, 0, 1, &inType, 1, &outType, &found));
    std::vector<CLSID> ids;
    CLSID id;
    LPWSTR name = nullptr;
    while (found && found->Next(1, &id, &name, nullptr) == S_OK) {
        ids.push_back(id);
        EXPECT_NE(nullptr, name);
        CoTaskMemFree(name);
    }
    if (found)
        found->Release();
    return ids;
}

TEST(DmoRegistration, AudioDecodersAreFoundByTheirTypes) {
    const std::vector<CLSID> wma{CLSID_CWMADecMediaObject};
    EXPECT_EQ(wma, Enumerate(DMOCATEGORY_AUDIO_DECODER, TagSubtype(0x160), MEDIASUBTYPE_PCM));
    EXPECT_EQ(wma, Enumerate(DMOCATEGORY_AUDIO_DECODER, TagSubtype(0x161), MEDIASUBTYPE_IEEE_FLOAT));
    EXPECT_EQ(wma, Enumerate(GUID_NULL, GUID_NULL, MEDIASUBTYPE_PCM));
    EXPECT_TRUE(Enumerate(DMOCATEGORY_AUDIO_DECODER, TagSubtype(0x55), MEDIASUBTYPE_PCM).empty());
    EXPECT_TRUE(Enumerate(DMOCATEGORY_AUDIO_DECODER, TagSubtype(0x161), TagSubtype(0x55)).empty());

    IEnumDMO* all = nullptr;
    ASSERT_EQ(S_OK, DMOEnum(GUID_NULL, 0, 0, nullptr, 0, nullptr, &all));
    CLSID ids[2];
    DWORD fetched = 9;
    EXPECT_EQ(S_FALSE, all->Next(2, ids, nullptr, &fetched));
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(S_OK, all->Reset());
    EXPECT_EQ(S_FALSE, all->Skip(2));
    EXPECT_EQ(S_FALSE, all->Next(1, ids, nullptr, &fetched));
    EXPECT_EQ(0u, fetched);
    all->Release();
    EXPECT_EQ(E_POINTER, DMOEnum(GUID_NULL, 0, 1, nullptr, 0, nullptr, &all));

    DMO_PARTIAL_MEDIATYPE inputs[4], outputs[1];
    ULONG inCount = 0, outCount = 0;
    EXPECT_EQ(S_OK, DMOGetTypes(CLSID_CWMADecMediaObject, 4, &inCount, inputs, 1, &outCount, outputs));
    EXPECT_EQ(2u, inCount);
    EXPECT_EQ(1u, outCount);
    EXPECT_EQ(TagSubtype(0x161), inputs[1].subtype);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, DMOGetTypes(GUID_NULL, 4, &inCount, inputs, 1, &outCount, outputs));
}

}  // namespace
