// Whether a camera's GenICam description can be evaluated at all. Aravis reads a node's value by following its
// value references (pValue, pAddress, pIndex and its pOffset, formula variables, a formula inside a register, the
// struct register of an entry, ...) by plain recursion and caches no computed value: a description whose value
// references come back to where they started never ends (it overflows the stack of the thread that reads it), and
// one whose references fan out again at every step takes exponential work for one read. Both are told from the
// description alone, before any of its features is read. Every reference is taken for a value reference but those
// a value read never evaluates: limits, locks and availability (pMin, pMax, pIsLocked, pIsAvailable, ...) are each
// one read of the value of the node they name, so features may limit and lock each other, as real cameras' do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

typedef struct _ArvGc ArvGc;

namespace vyncore {

// How much one read of a feature's value may take: the nodes it may evaluate, counted with repeats, and the
// longest chain of references it follows (each one a few frames of Aravis's recursion).
constexpr uint64_t kMaxNodeEvaluations = 100000;
constexpr int kMaxReferenceDepth = 1000;

// Why the description cannot be evaluated, naming the features concerned; empty when it can. xml is the text gc was
// made from, for the references Aravis keeps out of its tree. Reads no feature and takes time in proportion to the
// description's size.
std::string descriptionProblem(ArvGc* gc, std::string_view xml);

} // namespace vyncore
