#include "vyn_ui/FeatureNameList.h"

#include <algorithm>

namespace vyn::ui {

std::shared_ptr<const FeatureNameList> FeatureNameList::read(const vyn::PropCategory& top,
                                                             const std::function<bool()>& stopped)
{
    auto list = std::make_shared<FeatureNameList>();
    auto& ignore = vyn::Error::ignoreError();
    list->entries.push_back({QString::fromStdString(top.name(ignore)), QString::fromStdString(top.displayName(ignore)),
                             7, static_cast<int32_t>(top.visibility(ignore)), true, -1});
    // The categories being read, outermost first, without recursion: a description nests as deep as its author
    // liked.
    struct Reading {
        std::vector<vyn::Property> features;
        size_t next = 0;
        int entry;
    };
    std::vector<Reading> reading;
    reading.push_back({top.features(ignore), 0, 0});
    while (!reading.empty()) {
        if (stopped && stopped())
            return {};
        Reading& r = reading.back();
        if (r.next == r.features.size()) {
            reading.pop_back();
            continue;
        }
        const vyn::Property& feature = r.features[r.next++];
        const int code = static_cast<int>(feature.type(ignore));
        if (code < 1 || code > 7)
            continue;
        FeatureNameList::Entry e{QString::fromStdString(feature.name(ignore)),
                                 QString::fromStdString(feature.displayName(ignore)),
                                 code,
                                 static_cast<int32_t>(feature.visibility(ignore)),
                                 code == 7 || feature.isAvailable(ignore),
                                 r.entry};
        if (code == 7) {
            // As the tree does: a category listed inside itself is left out there.
            bool enclosing = false;
            for (int p = r.entry; p >= 0 && !enclosing; p = list->entries[p].parent)
                enclosing = list->entries[p].name == e.name;
            if (enclosing)
                continue;
        }
        const auto fold = [&list](const QString& text, int& at, int& size) {
            const QString folded = text.toCaseFolded();
            at = static_cast<int>(list->folded.size());
            size = static_cast<int>(folded.size());
            list->folded.append(reinterpret_cast<const char16_t*>(folded.utf16()), folded.size());
        };
        fold(e.name, e.foldedName, e.foldedNameSize);
        e.ownDisplayName = e.displayName != e.name;
        if (e.ownDisplayName)
            fold(e.displayName, e.foldedDisplayName, e.foldedDisplayNameSize);
        if (!e.available)
            list->unavailable.insert(e.name);
        list->entryOf.insert(e.name, static_cast<int>(list->entries.size()));
        list->entries.push_back(std::move(e));
        if (code == 7) {
            const int entry = static_cast<int>(list->entries.size()) - 1;
            reading.push_back({feature.castToCategory(ignore).features(ignore), 0, entry});
        }
    }
    return list;
}

FeatureSearch::FeatureSearch(std::shared_ptr<const FeatureNameList> names, QRegularExpression expression, int level)
    : names_(std::move(names)), expression_(std::move(expression)), everything_(expression_.pattern().isEmpty()),
      valid_(expression_.isValid()), level_(level), next_(static_cast<int>(names_->entries.size()) - 1),
      held_(names_->entries.size(), 0)
{
    if (!everything_)
        matched_.assign(names_->entries.size(), 0);
    matchesEmpty_ = valid_ && expression_.match(QString()).hasMatch();
    const QString pattern = expression_.pattern();
    if (!everything_ && expression_.patternOptions() == QRegularExpression::CaseInsensitiveOption &&
        std::none_of(pattern.begin(), pattern.end(), [](QChar c) {
            return c.unicode() > 127 || c.isSpace() || QStringView(u"\\^$.|?*+()[]{}").contains(c);
        })) {
        const QString folded = pattern.toCaseFolded();
        literal_.emplace(reinterpret_cast<const char16_t*>(folded.utf16()), folded.size());
    }
}

bool FeatureSearch::matchesEntry(const FeatureNameList::Entry& e) const
{
    // An unfinished pattern ("[") matches nothing.
    if (!valid_)
        return false;
    const auto match = [this](const QString& text, std::u16string_view folded) {
        return literal_ ? folded.find(*literal_) != std::u16string_view::npos : expression_.match(text).hasMatch();
    };
    if (everything_ || match(e.name, names_->foldedName(e)))
        return true;
    // Most features of a large description have no display name of their own: one match for both, or none.
    if (!e.ownDisplayName)
        return false;
    return e.displayName.isEmpty() ? matchesEmpty_ : match(e.displayName, names_->foldedDisplayName(e));
}

bool FeatureSearch::advance(std::chrono::steady_clock::time_point deadline)
{
    // From the last entry to the first: what a category holds comes after it.
    for (int checked = 0; next_ >= 0; --next_) {
        if (++checked % 256 == 0 && std::chrono::steady_clock::now() > deadline)
            return false;
        const FeatureNameList::Entry& e = names_->entries[next_];
        bool shown = false;
        if (e.type == 7) {
            shown = held_[next_] > 0;
            // A category placed twice holds the same wherever it is.
            if (shown)
                shownRows_[e.name] = std::max(shownRows_.value(e.name), held_[next_]);
        } else {
            const bool match = matchesEntry(e);
            if (match && !everything_)
                matched_[next_] = 1;
            shown = match && e.available && e.visibility <= level_;
        }
        if (shown && e.parent >= 0)
            ++held_[e.parent];
    }
    held_.clear();
    held_.shrink_to_fit();
    return true;
}

bool FeatureSearch::showsTheSameAs(const FeatureSearch& other) const
{
    if (!done() || !other.done() || names_ != other.names_ || level_ != other.level_)
        return false;
    // The categories' answers follow from the features'.
    for (int i = 0; i < static_cast<int>(names_->entries.size()); ++i)
        if (names_->entries[i].type != 7 && matchedAt(i) != other.matchedAt(i))
            return false;
    return true;
}

} // namespace vyn::ui
