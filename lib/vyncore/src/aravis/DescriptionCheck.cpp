#include "aravis/DescriptionCheck.h"

#include <arv.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

namespace vyncore {

namespace {

// References a read of a node's value never evaluates; every other reference, one a later Aravis adds included,
// counts as one the read follows, so that a reference forgotten here refuses a camera rather than crashing on it.
// A limit, lock, availability or implemented reference is no part of a value read: reading it is one read of its
// node's value, which is checked as every node's is. A category's features and a selector's selected features are
// not read through the node that names them, and an invalidator only compares its target's count of changes.
bool isNeverEvaluated(ArvGcPropertyNodeType type)
{
    switch (type) {
    case ARV_GC_PROPERTY_NODE_TYPE_P_MINIMUM:
    case ARV_GC_PROPERTY_NODE_TYPE_P_MAXIMUM:
    case ARV_GC_PROPERTY_NODE_TYPE_P_INCREMENT:
    case ARV_GC_PROPERTY_NODE_TYPE_P_IS_LOCKED:
    case ARV_GC_PROPERTY_NODE_TYPE_P_IS_AVAILABLE:
    case ARV_GC_PROPERTY_NODE_TYPE_P_IS_IMPLEMENTED:
    case ARV_GC_PROPERTY_NODE_TYPE_P_FEATURE:
    case ARV_GC_PROPERTY_NODE_TYPE_P_SELECTED:
    case ARV_GC_PROPERTY_NODE_TYPE_P_INVALIDATOR:
        return true;
    default:
        return false;
    }
}

// Whether a node inside another is read by a read of the one that holds it, as a register reads a formula inside
// it for its address. The description and its groups only hold their nodes, an enumeration compares its value with
// its entries' constants, and a struct register's entries read the register rather than it them. All of these are
// final types, told by a plain comparison where a type check would walk the type's ancestors.
struct Nesting {
    const GType description = ARV_TYPE_GC_REGISTER_DESCRIPTION_NODE, group = ARV_TYPE_GC_GROUP_NODE,
                category = ARV_TYPE_GC_CATEGORY, enumEntry = ARV_TYPE_GC_ENUM_ENTRY,
                structEntry = ARV_TYPE_GC_STRUCT_ENTRY_NODE;

    bool isReadByHolder(GType holder, GType nested) const
    {
        return holder != description && holder != group && holder != category && nested != enumEntry &&
               nested != structEntry;
    }
};

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A tag's or an attribute's name without its namespace prefix.
std::string_view localName(std::string_view name)
{
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A pIndex's pOffset as the description's text has it: the offset's name and the node holding the index, by its
// name or, for a node without one (a struct register), as the parent of the first named node inside it.
struct IndexOffset {
    std::string_view holder;
    bool holderIsParent;
    std::string_view offset;
};

// Whether the text has the word "pOffset" at all. Found by its capital, which memchr finds many bytes at a time
// and a description has far fewer of than of the word's first letter: a fraction of the time a search for the
// whole word takes over a description of 100 000 features.
bool mentionsOffset(std::string_view xml)
{
    constexpr std::string_view word = "pOffset";
    for (size_t at = xml.find('O', 1); at != std::string_view::npos; at = xml.find('O', at + 1))
        if (xml.substr(at - 1, word.size()) == word)
            return true;
    return false;
}

// Whether a tag's name, namespace prefix and all, is pIndex.
bool isIndex(std::string_view tag)
{
    constexpr std::string_view index = "pIndex";
    return tag.ends_with(index) && (tag.size() == index.size() || tag[tag.size() - index.size() - 1] == ':');
}

// The description's tags in order, comments, character data, declarations and processing instructions passed
// over. Only a tag's name is read: its attributes are read where they are wanted (attributesOf).
class TagScanner {
public:
    enum Kind { Start, End, Empty, Done };
    struct Tag {
        Kind kind;
        size_t at;             // of its '<'
        std::string_view name; // with its namespace prefix, if any
    };

    TagScanner(std::string_view xml, size_t from) : xml_(xml), i_(from) {}

    Tag next()
    {
        const size_t n = xml_.size();
        while ((i_ = xml_.find('<', i_)) != std::string_view::npos) {
            const size_t at = i_;
            const char second = at + 1 < n ? xml_[at + 1] : '\0';
            if (second == '!' || second == '?') {
                const std::string_view rest = xml_.substr(at);
                skipPast(rest.starts_with("<!--")        ? "-->"
                         : rest.starts_with("<![CDATA[") ? "]]>"
                         : second == '?'                 ? "?>"
                                                         : ">");
                continue;
            }
            if (second == '/') {
                skipPast(">");
                return {End, at, {}};
            }
            size_t k = at + 1;
            while (k < n && !isXmlSpace(xml_[k]) && xml_[k] != '>' && xml_[k] != '/')
                ++k;
            const std::string_view name = xml_.substr(at + 1, k - at - 1);
            // To the tag's '>', past any in its quoted values.
            char quote = 0;
            for (; k < n; ++k) {
                const char c = xml_[k];
                if (quote)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }
            i_ = std::min(k + 1, n);
            return {k < n && xml_[k - 1] == '/' ? Empty : Start, at, name};
        }
        return {Done, n, {}};
    }

private:
    void skipPast(std::string_view end)
    {
        const size_t found = xml_.find(end, i_);
        i_ = found == std::string_view::npos ? xml_.size() : found + end.size();
    }

    std::string_view xml_;
    size_t i_;
};

// The Name and pOffset attributes of the start tag at i.
std::pair<std::string_view, std::string_view> attributesOf(std::string_view xml, size_t i)
{
    const size_t n = xml.size();
    size_t k = i + 1;
    while (k < n && !isXmlSpace(xml[k]) && xml[k] != '>' && xml[k] != '/')
        ++k;
    std::string_view name, offset;
    while (k < n && xml[k] != '>' && xml[k] != '/') {
        if (isXmlSpace(xml[k])) {
            ++k;
            continue;
        }
        const size_t a = k;
        while (k < n && xml[k] != '=' && !isXmlSpace(xml[k]) && xml[k] != '>' && xml[k] != '/')
            ++k;
        const std::string_view attribute = localName(xml.substr(a, k - a));
        while (k < n && isXmlSpace(xml[k]))
            ++k;
        if (k >= n || xml[k] != '=')
            continue;
        ++k;
        while (k < n && isXmlSpace(xml[k]))
            ++k;
        if (k >= n || (xml[k] != '"' && xml[k] != '\''))
            continue;
        const char quote = xml[k++];
        size_t end = xml.find(quote, k);
        if (end == std::string_view::npos)
            end = n;
        std::string_view value = xml.substr(k, end - k);
        while (!value.empty() && isXmlSpace(value.front()))
            value.remove_prefix(1);
        while (!value.empty() && isXmlSpace(value.back()))
            value.remove_suffix(1);
        k = std::min(end + 1, n);
        if (attribute == "Name")
            name = value;
        else if (attribute == "pOffset")
            offset = value;
    }
    return {name, offset};
}

// The Name of the first named element directly inside the one whose start tag is at i; empty when none has one.
std::string_view firstNamedChild(std::string_view xml, size_t i)
{
    TagScanner scan(xml, i);
    if (scan.next().kind != TagScanner::Start)
        return {};
    int depth = 0;
    for (TagScanner::Tag t = scan.next(); t.kind != TagScanner::Done; t = scan.next()) {
        if (t.kind == TagScanner::End) {
            if (depth-- == 0)
                return {};
            continue;
        }
        if (depth == 0)
            if (const std::string_view name = attributesOf(xml, t.at).first; !name.empty())
                return name;
        if (t.kind == TagScanner::Start)
            ++depth;
    }
    return {};
}

// Each pIndex's pOffset. Aravis keeps the offset where its tree does not show it (an index node answers no
// attribute), so it is read from the description's text; a text without the word costs one search.
std::vector<IndexOffset> indexOffsets(std::string_view xml)
{
    std::vector<IndexOffset> found;
    if (!mentionsOffset(xml))
        return found;
    struct Open {
        size_t at;                             // of its start tag
        std::vector<std::string_view> offsets; // of the pIndex elements directly inside
    };
    std::vector<Open> open;
    const auto close = [&] {
        if (open.back().offsets.empty()) {
            open.pop_back();
            return;
        }
        Open o = std::move(open.back());
        open.pop_back();
        std::string_view holder = attributesOf(xml, o.at).first;
        const bool holderIsParent = holder.empty();
        if (holderIsParent)
            holder = firstNamedChild(xml, o.at);
        if (!holder.empty()) {
            for (std::string_view offset : o.offsets)
                found.push_back({holder, holderIsParent, offset});
        } else if (!open.empty()) // an element between the index and its node
            open.back().offsets.insert(open.back().offsets.end(), o.offsets.begin(), o.offsets.end());
    };
    TagScanner scan(xml, 0);
    for (TagScanner::Tag t = scan.next(); t.kind != TagScanner::Done; t = scan.next()) {
        if (t.kind == TagScanner::End) {
            if (!open.empty())
                close();
            continue;
        }
        if (isIndex(t.name) && !open.empty())
            if (const std::string_view offset = attributesOf(xml, t.at).second; !offset.empty())
                open.back().offsets.push_back(offset);
        if (t.kind == TagScanner::Start)
            open.push_back({t.at, {}});
    }
    while (!open.empty())
        close();
    return found;
}

// The description's nodes and the value references between them, repeats kept (a formula naming one node twice
// reads it twice).
struct Graph {
    std::vector<ArvGcNode*> nodes;
    std::vector<int> targets; // the references of node i: targets[first[i]] .. targets[first[i + 1]]
    std::vector<size_t> first;

    Graph(ArvGc* gc, std::string_view xml)
    {
        // Every named node, enumeration entries and nodes inside groups included, without recursion: a
        // description nests as deep as its author liked. Each with the node it is inside, for the references
        // between the two.
        const Nesting nesting;
        std::vector<std::pair<int, int>> extra; // references that are no pointer of the node they start from
        std::vector<std::pair<ArvDomNode*, int>> pending;
        if (ArvDomElement* top = arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(gc)))
            pending.emplace_back(ARV_DOM_NODE(top), -1);
        while (!pending.empty()) {
            auto [n, holder] = pending.back();
            pending.pop_back();
            if (ARV_IS_GC_FEATURE_NODE(n)) {
                const int i = int(nodes.size());
                nodes.push_back(ARV_GC_NODE(n));
                if (holder >= 0) {
                    const GType type = G_TYPE_FROM_INSTANCE(n);
                    if (nesting.isReadByHolder(G_TYPE_FROM_INSTANCE(nodes[holder]), type))
                        extra.emplace_back(holder, i);
                    // An entry is read from its struct register, with all of the register's own references.
                    if (type == nesting.structEntry)
                        extra.emplace_back(i, holder);
                }
                holder = i;
            }
            for (ArvDomNode* c = arv_dom_node_get_first_child(n); c; c = arv_dom_node_get_next_sibling(c))
                if (ARV_IS_DOM_ELEMENT(c) && !ARV_IS_GC_PROPERTY_NODE(c))
                    pending.emplace_back(c, holder);
        }
        // A node's index by its address: a sorted list, which a description of 100 000 nodes fills and searches
        // in a fraction of the time a hash map of as many entries takes to fill.
        std::vector<std::pair<ArvGcNode*, int>> byAddress(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i)
            byAddress[i] = {nodes[i], int(i)};
        std::sort(byAddress.begin(), byAddress.end());
        const auto indexOf = [&](gpointer node) {
            auto at = std::lower_bound(byAddress.begin(), byAddress.end(), std::pair{static_cast<ArvGcNode*>(node), 0},
                                       [](const auto& a, const auto& b) { return a.first < b.first; });
            return at != byAddress.end() && at->first == node ? at->second : -1;
        };
        for (const IndexOffset& o : indexOffsets(xml)) {
            gpointer holder = arv_gc_get_node(gc, std::string(o.holder).c_str());
            if (holder && o.holderIsParent)
                holder = arv_dom_node_get_parent_node(ARV_DOM_NODE(holder));
            const int from = indexOf(holder);
            const int to = indexOf(arv_gc_get_node(gc, std::string(o.offset).c_str()));
            if (from >= 0 && to >= 0)
                extra.emplace_back(from, to);
        }
        std::sort(extra.begin(), extra.end());
        auto more = extra.begin();
        first.reserve(nodes.size() + 1);
        for (int i = 0; i < int(nodes.size()); ++i) {
            first.push_back(targets.size());
            for (ArvDomNode* c = arv_dom_node_get_first_child(ARV_DOM_NODE(nodes[i])); c;
                 c = arv_dom_node_get_next_sibling(c)) {
                if (!ARV_IS_GC_PROPERTY_NODE(c))
                    continue;
                const ArvGcPropertyNodeType type = arv_gc_property_node_get_node_type(ARV_GC_PROPERTY_NODE(c));
                if (type > ARV_GC_PROPERTY_NODE_TYPE_P_UNKNONW && !isNeverEvaluated(type))
                    if (const int to = indexOf(arv_gc_property_node_get_linked_node(ARV_GC_PROPERTY_NODE(c))); to >= 0)
                        targets.push_back(to);
            }
            for (; more != extra.end() && more->first == i; ++more)
                targets.push_back(more->second);
        }
        first.push_back(targets.size());
    }

    std::span<const int> references(int i) const { return {targets.data() + first[i], first[i + 1] - first[i]}; }

    // Its name, or for a node without one (a struct register) its kind in brackets.
    std::string name(int i) const
    {
        if (const char* n = arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(nodes[i])))
            return n;
        const char* kind = arv_dom_node_get_node_name(ARV_DOM_NODE(nodes[i]));
        return std::string("(") + (kind ? kind : "?") + ")";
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

std::string descriptionProblem(ArvGc* gc, std::string_view xml)
{
    if (!gc)
        return {};
    const Graph g(gc, xml);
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
