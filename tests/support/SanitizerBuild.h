#pragma once
// DV_TEST_SANITIZED is defined in an AddressSanitizer or ThreadSanitizer
// build (GCC or clang): a test that bounds a peer's work widens that bound
// there, where the peer runs many times slower.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DV_TEST_SANITIZED 1
#endif
#endif
