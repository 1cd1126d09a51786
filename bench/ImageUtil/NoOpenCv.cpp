// Without OpenCV the rotation benchmarks run alone.
#include "RotateBench.h"

namespace rotate_bench {
void register_opencv(Format, Size) {}
} // namespace rotate_bench
