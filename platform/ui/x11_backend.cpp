#include "platform/ui/backend.h"
namespace vireola::ui {
std::unique_ptr<Backend> MakeX11Backend(const char*) { return nullptr; }
}
