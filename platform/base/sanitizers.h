// Whether this build runs under AddressSanitizer or ThreadSanitizer: memory the program maps for itself
// (record blocks, window pixels) comes from the heap then, so that the sanitizers see each use.
#pragma once

// GCC names the sanitizers with macros, clang (the fuzz targets' compiler) answers __has_feature.
#if defined(__has_feature)
#define VIREOLA_HAS_FEATURE(name) __has_feature(name)
#else
#define VIREOLA_HAS_FEATURE(name) 0
#endif

namespace vireola {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    VIREOLA_HAS_FEATURE(address_sanitizer) || VIREOLA_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace vireola
