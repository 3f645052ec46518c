#pragma once
#if defined(__SSE__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define KIT_HAS_MXCSR 1
#endif

namespace kit {

// Sets flush-to-zero and denormals-are-zero for the current scope and restores the caller's mode when
// it ends: denormal arithmetic is slow, but the plug-in must not change its host thread's float mode
// behind its back. A no-op where the processor has no such control.
class ScopedFlushDenormals {
public:
#ifdef KIT_HAS_MXCSR
    static constexpr unsigned kFlushToZero = 0x8000;       // MXCSR bit 15
    static constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR bit 6
    ScopedFlushDenormals() : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | kFlushToZero | kDenormalsAreZero); }
    ~ScopedFlushDenormals() { _mm_setcsr(mSaved); }
    // The current control word, for tests.
    static unsigned Current() { return _mm_getcsr(); }
#else
    ScopedFlushDenormals() {}  // user-provided, so that a scope's guard is no unused variable
    static constexpr unsigned kFlushToZero = 0;
    static constexpr unsigned kDenormalsAreZero = 0;
    static unsigned Current() { return 0; }
#endif
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
#ifdef KIT_HAS_MXCSR
    unsigned mSaved;
#endif
};

}  // namespace kit
