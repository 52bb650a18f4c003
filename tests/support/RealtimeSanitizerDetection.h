#pragma once

// KESTRANE_REALTIME_SANITIZER is 1 in the RealtimeSanitizer build
// (bash scripts/test-sanitized.sh realtime), where the tests run processing in
// [[clang::nonblocking]] functions.
#if defined(__has_feature)
    #if __has_feature(realtime_sanitizer)
        #define KESTRANE_REALTIME_SANITIZER 1
    #endif
#endif
