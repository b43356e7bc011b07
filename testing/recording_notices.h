// The notice strip's class for the scope's life: records the notices the program shows.
#pragma once

#include <string>
#include <vector>

#include "interfaces/vireola.h"
#include "platform/com/object.h"
#include "testing/fixed_class_object.h"

namespace vireola::testing {

class RecordingNotices final : public vireola::com::ScopedObject<IStripeTipCtrl> {
public:
    HRESULT TipMessage(LPWSTR message) override {
        shown.emplace_back(message ? message : u"");
        return S_OK;
    }
    std::vector<std::u16string> shown;

private:
    vireola::player::testing::ScopedFixedClass m_class{CLSID_StripeTipCtrl, this};
};

}  // namespace vireola::testing
