#pragma once

// Marks a hot loop to be compiled twice, for AVX2 and for any x86-64, with the loader picking
// one by the processor. The loader runs that choice before any sanitizer runtime has started;
// ThreadSanitizer instruments the choosing code and crashes there, so its builds keep the
// plain version only. clang 14 emits no clones of a function its own file never calls, so its
// builds (the fuzz targets) keep the plain version too.
#if defined(__SANITIZE_THREAD__) || defined(__clang__)
#define ZOKA_AVX2_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZOKA_AVX2_CLONES
#endif
#endif
#ifndef ZOKA_AVX2_CLONES
#define ZOKA_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif
