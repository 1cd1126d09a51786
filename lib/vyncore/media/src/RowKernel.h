// Row kernels written for the auto-vectoriser are also built for AVX2 on x86-64 and picked when the processor has
// it (one build runs everywhere; the integer results are identical): mark them VYN_ROW_KERNEL.
// ThreadSanitizer instruments the clone resolvers, which run before it is set up: no clones in such builds.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VYN_NO_CLONES
#endif
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__) && !defined(VYN_NO_CLONES)
#define VYN_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define VYN_ROW_KERNEL
#endif
