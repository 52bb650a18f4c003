#pragma once

// KESTRANE_TEST_SANITIZED is 1 in the AddressSanitizer and ThreadSanitizer
// builds (bash scripts/test-sanitized.sh address|thread), whose instrumented
// code runs several times slower: bounds on time either widen there or give
// way to what those builds check instead.
#if defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define KESTRANE_TEST_SANITIZED 1
    #endif
#endif
