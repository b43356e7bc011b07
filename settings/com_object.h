// The base of the library's COM objects, and the count that tells
// DllCanUnloadNow whether anything of the library is still in use.
#pragma once

#include "platform/com/object.h"

namespace vireola::settings {

// Live objects plus LockServer locks of the library.
class ModuleCount {
public:
    static void Add();
    static void Remove();
    static long Get();
};

// An object answering IUnknown and Interface, made with one reference held by the maker; it
// counts in ModuleCount while it lives.
template <class Interface>
class ComObject : public com::Object<Interface> {
public:
    ComObject() { ModuleCount::Add(); }
    ~ComObject() override { ModuleCount::Remove(); }
};

}  // namespace vireola::settings
