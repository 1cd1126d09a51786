#pragma once
#include "vyn/PropCategory.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyn::ui {

// Every feature of a category's tree with what the tree's filter asks of it, read once: the tree reads a
// category's features only when the category is shown, the search looks at all of them.
struct FeatureNameList {
    struct Entry {
        QString name;
        QString displayName;
        int32_t type = 0;
        int32_t visibility = 0;
        bool available = true;       // when the list was read
        int parent = -1;             // the entry of its category; the top category has none
        bool ownDisplayName = false; // the display name differs from the name
        // Where the names case-folded are in folded, for a search of plain text; the display name only where it
        // differs.
        int foldedName = 0, foldedNameSize = 0;
        int foldedDisplayName = 0, foldedDisplayNameSize = 0;
    };
    // Depth first, every category before what it holds, as the tree places them: a feature placed in two
    // categories is there twice, a category inside itself is left out.
    std::vector<Entry> entries;
    // The features that were not available.
    QSet<QString> unavailable;
    // An entry of each name: a feature's names match wherever it is placed.
    QHash<QString, int> entryOf;
    // Every entry's names case-folded, one after the other: each key of a search reads them all, and a string of
    // its own per name was a cache miss per name.
    std::u16string folded;

    std::u16string_view foldedName(const Entry& e) const { return view(e.foldedName, e.foldedNameSize); }
    std::u16string_view foldedDisplayName(const Entry& e) const
    {
        return view(e.foldedDisplayName, e.foldedDisplayNameSize);
    }

    // Reads the category's tree, with every feature's availability (over the network for a GigE Vision camera);
    // stopped() is asked between features, and an interrupted read gives nothing.
    static std::shared_ptr<const FeatureNameList> read(const vyn::PropCategory& top,
                                                       const std::function<bool()>& stopped = {});

private:
    std::u16string_view view(int at, int size) const
    {
        return std::u16string_view(folded).substr(static_cast<size_t>(at), static_cast<size_t>(size));
    }
};

// What the filter shows of a name list at a visibility level for a search expression: the features that match,
// and the categories that hold a feature that matches at the level. Built a slice at a time.
class FeatureSearch {
public:
    FeatureSearch(std::shared_ptr<const FeatureNameList> names, QRegularExpression expression, int level);

    // Continues until done or the deadline; true when done.
    bool advance(std::chrono::steady_clock::time_point deadline);
    bool done() const { return next_ < 0; }

    const QRegularExpression& expression() const { return expression_; }
    int level() const { return level_; }
    // Whether the feature's names match the expression.
    bool matches(const QString& name) const { return matchedAt(entryOf(name)); }
    // The same by the feature's entry in names() (-1: not listed), for a caller that keeps it.
    bool matchedAt(int entry) const
    {
        return everything_ ? valid_ : entry >= 0 && matched_[static_cast<size_t>(entry)] != 0;
    }
    int entryOf(const QString& name) const { return names_->entryOf.value(name, -1); }
    const FeatureNameList* names() const { return names_.get(); }
    // Whether the category holds a feature shown at the level that matches (available when the list was read),
    // and how many of its rows then show.
    bool shows(const QString& category) const { return shownRows_.contains(category); }
    int rowsShown(const QString& category) const { return shownRows_.value(category); }
    // Whether both searches, done, show the same rows of the same names at the same level (a longer search text
    // that still matches the same features): the filter then has nothing to change.
    bool showsTheSameAs(const FeatureSearch& other) const;

private:
    bool matchesEntry(const FeatureNameList::Entry& e) const;

    std::shared_ptr<const FeatureNameList> names_;
    QRegularExpression expression_;
    bool everything_; // an empty expression
    // Asked once: the expression answers it under a lock of its own, and every row's filter asks.
    bool valid_;
    bool matchesEmpty_ = false; // the expression matches an empty name
    // The text of an expression that is plain text, matched without the expression's engine: a hundred thousand
    // names are matched at every key of a search.
    std::optional<std::u16string> literal_; // case-folded
    int level_;
    int next_;                      // the entry to look at next, from the last to the first; -1 when done
    std::vector<int> held_;         // by entry: the rows of a category that show
    std::vector<uint8_t> matched_;  // by entry: the names match (not kept for an empty expression)
    QHash<QString, int> shownRows_; // by category, those with a row that shows
};

} // namespace vyn::ui
