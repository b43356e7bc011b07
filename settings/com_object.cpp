/*
 * Keeps one atomic count for the whole library, so objects on different threads can come and go
 * together.
 */
#include "settings/com_object.h"

namespace vireola::settings {
namespace {
std::atomic<long> g_module_count{0};
}  // namespace

void ModuleCount::Add() {
    g_module_count.fetch_add(1);
}
void ModuleCount::Remove() {
    g_module_count.fetch_sub(1);
}
long ModuleCount::Get() {
    return g_module_count.load();
}

}  // namespace vireola::settings
