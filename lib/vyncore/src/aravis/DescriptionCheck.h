// Whether a camera's GenICam description can be evaluated at all. Aravis follows a node's references (pValue,
// pMin, pMax, pIndex, formula variables, ...) by plain recursion and caches no computed value: a description whose
// references come back to where they started never ends (it overflows the stack of the thread that reads it), and
// one whose references fan out again at every step takes exponential work for one read. Both are told from the
// description alone, before any of its features is read.
#pragma once

#include <cstdint>
#include <string>

typedef struct _ArvGc ArvGc;

namespace vyncore {

// How much one read of a feature may take: the nodes it may evaluate, counted with repeats, and the longest chain
// of references it follows (each one a few frames of Aravis's recursion).
constexpr uint64_t kMaxNodeEvaluations = 100000;
constexpr int kMaxReferenceDepth = 1000;

// Why the description cannot be evaluated, naming the features concerned; empty when it can. Reads no feature and
// takes time in proportion to the description's size.
std::string descriptionProblem(ArvGc* gc);

} // namespace vyncore
