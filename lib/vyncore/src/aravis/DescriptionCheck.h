// Whether a camera's GenICam description can be evaluated at all. Aravis reads a node's value by following its
// value references (pValue, pAddress, pIndex, formula variables, ...) by plain recursion and caches no computed
// value: a description whose value references come back to where they started never ends (it overflows the stack
// of the thread that reads it), and one whose references fan out again at every step takes exponential work for
// one read. Both are told from the description alone, before any of its features is read. Limits, locks and
// availability (pMin, pMax, pIsLocked, pIsAvailable, ...) are no part of a value read: each is one read of the
// value of the node it names, so features may limit and lock each other, as real cameras' do.
#pragma once

#include <cstdint>
#include <string>

typedef struct _ArvGc ArvGc;

namespace vyncore {

// How much one read of a feature's value may take: the nodes it may evaluate, counted with repeats, and the
// longest chain of references it follows (each one a few frames of Aravis's recursion).
constexpr uint64_t kMaxNodeEvaluations = 100000;
constexpr int kMaxReferenceDepth = 1000;

// Why the description cannot be evaluated, naming the features concerned; empty when it can. Reads no feature and
// takes time in proportion to the description's size.
std::string descriptionProblem(ArvGc* gc);

} // namespace vyncore
