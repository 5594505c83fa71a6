#pragma once
// Whether this program is built with a sanitizer, whose allocator stands in
// for the C library's heap: that heap's figures (mallinfo2) and settings
// (mallopt) then say nothing of the program's memory.

namespace varnel::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizerHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool sanitizerHeap = true;
#else
constexpr bool sanitizerHeap = false;
#endif
#else
constexpr bool sanitizerHeap = false;
#endif

}  // namespace varnel::test
