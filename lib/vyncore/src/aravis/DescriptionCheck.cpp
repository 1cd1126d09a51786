#include "aravis/DescriptionCheck.h"

#include <arv.h>

#include <algorithm>
#include <span>
#include <vector>

namespace vyncore {

namespace {

// References that a read of the node's value follows: its value, the register it is read from (address, index,
// length, port), a formula's variables, the indexed values and the default of a selected value, a command's
// value. A limit, lock, availability or implemented reference is not part of a value read: reading it is one read
// of its node's value, which follows no limit or lock of that node, and is bounded as every node's value read is.
// (A limit a node leaves to its value's node goes down that node's value chain, which its own value read follows
// already.) Nor are a category's features, a selector's selected features or an invalidator's targets read
// through the node that names them.
bool isFollowed(ArvGcPropertyNodeType type)
{
    switch (type) {
    case ARV_GC_PROPERTY_NODE_TYPE_P_VALUE:
    case ARV_GC_PROPERTY_NODE_TYPE_P_ADDRESS:
    case ARV_GC_PROPERTY_NODE_TYPE_P_INDEX:
    case ARV_GC_PROPERTY_NODE_TYPE_P_LENGTH:
    case ARV_GC_PROPERTY_NODE_TYPE_P_PORT:
    case ARV_GC_PROPERTY_NODE_TYPE_P_VARIABLE:
    case ARV_GC_PROPERTY_NODE_TYPE_P_VALUE_INDEXED:
    case ARV_GC_PROPERTY_NODE_TYPE_P_VALUE_DEFAULT:
    case ARV_GC_PROPERTY_NODE_TYPE_P_COMMAND_VALUE:
        return true;
    default:
        return false;
    }
}

// The description's nodes and the value references between them, repeats kept (a formula naming one node twice
// reads it twice).
struct Graph {
    std::vector<ArvGcNode*> nodes;
    std::vector<int> targets; // the references of node i: targets[first[i]] .. targets[first[i + 1]]
    std::vector<size_t> first;

    explicit Graph(ArvGc* gc)
    {
        // Every named node, enumeration entries and nodes inside groups included, without recursion: a
        // description nests as deep as its author liked.
        std::vector<ArvDomNode*> pending;
        if (ArvDomElement* top = arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(gc)))
            pending.push_back(ARV_DOM_NODE(top));
        while (!pending.empty()) {
            ArvDomNode* n = pending.back();
            pending.pop_back();
            if (ARV_IS_GC_FEATURE_NODE(n))
                nodes.push_back(ARV_GC_NODE(n));
            for (ArvDomNode* c = arv_dom_node_get_first_child(n); c; c = arv_dom_node_get_next_sibling(c))
                if (ARV_IS_DOM_ELEMENT(c) && !ARV_IS_GC_PROPERTY_NODE(c))
                    pending.push_back(c);
        }
        // A node's index by its address: a sorted list, which a description of 100 000 nodes fills and searches
        // in a fraction of the time a hash map of as many entries takes to fill.
        std::vector<std::pair<ArvGcNode*, int>> byAddress(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i)
            byAddress[i] = {nodes[i], int(i)};
        std::sort(byAddress.begin(), byAddress.end());
        first.reserve(nodes.size() + 1);
        for (ArvGcNode* node : nodes) {
            first.push_back(targets.size());
            for (ArvDomNode* c = arv_dom_node_get_first_child(ARV_DOM_NODE(node)); c;
                 c = arv_dom_node_get_next_sibling(c)) {
                if (!ARV_IS_GC_PROPERTY_NODE(c) ||
                    !isFollowed(arv_gc_property_node_get_node_type(ARV_GC_PROPERTY_NODE(c))))
                    continue;
                ArvGcNode* linked = arv_gc_property_node_get_linked_node(ARV_GC_PROPERTY_NODE(c));
                auto at = std::lower_bound(byAddress.begin(), byAddress.end(), std::pair{linked, 0},
                                           [](const auto& a, const auto& b) { return a.first < b.first; });
                if (at != byAddress.end() && at->first == linked)
                    targets.push_back(at->second);
            }
        }
        first.push_back(targets.size());
    }

    std::span<const int> references(int i) const { return {targets.data() + first[i], first[i + 1] - first[i]}; }

    std::string name(int i) const
    {
        const char* n = arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(nodes[i]));
        return n ? n : "?";
    }
};

// The names along a circle of references, its first node once more at the end; a long circle shortened.
std::string circleText(const Graph& g, const std::vector<int>& circle)
{
    constexpr size_t kShown = 8;
    std::string text;
    for (size_t k = 0; k < circle.size(); ++k) {
        if (k == kShown && circle.size() > kShown + 1) {
            text += " -> ... (" + std::to_string(circle.size()) + " nodes)";
            break;
        }
        text += (k ? " -> " : "") + g.name(circle[k]);
    }
    return text + " -> " + g.name(circle.front());
}

} // namespace

std::string descriptionProblem(ArvGc* gc)
{
    if (!gc)
        return {};
    const Graph g(gc);
    const int n = int(g.nodes.size());
    enum class Mark : uint8_t { Unseen, OnPath, Done };
    std::vector<Mark> mark(size_t(n), Mark::Unseen);
    std::vector<uint64_t> evaluations(size_t(n), 0); // nodes one read of the node evaluates, itself included
    std::vector<int> depth(size_t(n), 0);            // the longest chain of references it follows, itself included
    struct Step {
        int node;
        size_t next; // the next reference to follow
    };
    std::vector<Step> path;
    const std::string prefix = "The camera's description cannot be evaluated: ";
    for (int start = 0; start < n; ++start) {
        if (mark[start] != Mark::Unseen)
            continue;
        path.push_back({start, 0});
        mark[start] = Mark::OnPath;
        while (!path.empty()) {
            Step& s = path.back();
            const std::span<const int> refs = g.references(s.node);
            if (s.next < refs.size()) {
                const int to = refs[s.next++];
                if (mark[to] == Mark::OnPath) {
                    std::vector<int> circle;
                    auto from = std::find_if(path.begin(), path.end(), [&](const Step& p) { return p.node == to; });
                    for (auto it = from; it != path.end(); ++it)
                        circle.push_back(it->node);
                    return prefix + "its features refer to each other in a circle: " + circleText(g, circle);
                }
                if (mark[to] == Mark::Unseen) {
                    mark[to] = Mark::OnPath;
                    path.push_back({to, 0});
                }
                continue;
            }
            uint64_t count = 1;
            int longest = 0;
            for (int to : refs) {
                count = std::min(count + evaluations[to], kMaxNodeEvaluations + 1);
                longest = std::max(longest, depth[to]);
            }
            evaluations[s.node] = count;
            depth[s.node] = longest + 1;
            mark[s.node] = Mark::Done;
            if (count > kMaxNodeEvaluations)
                return prefix + "reading " + g.name(s.node) + " would evaluate more than " +
                       std::to_string(kMaxNodeEvaluations) + " nodes";
            if (depth[s.node] > kMaxReferenceDepth)
                return prefix + "reading " + g.name(s.node) + " follows a chain of more than " +
                       std::to_string(kMaxReferenceDepth) + " references";
            path.pop_back();
        }
    }
    return {};
}

} // namespace vyncore
