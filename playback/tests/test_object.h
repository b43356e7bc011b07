// Reference counting and QueryInterface for test objects: Base is the class to complete, Interface
// the one interface it answers besides IUnknown.
#pragma once

#include "platform/com/object.h"

template <class Base, class Interface = Base>
using TestObject = vireola::com::Counted<Base, Interface>;
