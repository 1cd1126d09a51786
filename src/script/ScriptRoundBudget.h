#pragma once
#include "script/ScriptTimeLimit.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace app {

// What the scripts of one round of paints may spend together: one callback's limit, whatever the number of views
// (script managers) drawing in the round. A round ends when a view that drew in it begins to draw again. A script
// whose turn comes when what is left would not keep half an equal share for each script still to come does not
// start; it is then owed a turn, and owed scripts go first in the next round and keep their share against the
// others, so that no script starves however the views' paints are ordered. Thread-safe; the live views' budget is
// the GUI thread's.
class ScriptRoundBudget {
public:
    using Script = const void*;
    using View = const void*;

    explicit ScriptRoundBudget(std::chrono::nanoseconds perRound = ScriptLimits::kCallbackLimit);
    ScriptRoundBudget(const ScriptRoundBudget&) = delete;
    ScriptRoundBudget& operator=(const ScriptRoundBudget&) = delete;

    // The budget of every script the GUI thread runs over the live views.
    static ScriptRoundBudget& liveViews();

    // A view begins to draw its scripts, in that order; answers the order they take their turns in (owed first).
    std::vector<Script> beginView(View view, const std::vector<Script>& scripts);
    // The limit of that script's callback, the scripts after it in the view's order named; none when it does not
    // start in this frame.
    std::optional<std::chrono::nanoseconds> turn(Script script, const std::vector<Script>& later);
    // What the script's callback spent against its limit.
    void spent(Script script, std::chrono::nanoseconds cost);

    std::uint64_t round() const;
    bool owed(Script script) const;

private:
    struct Entry {
        std::uint64_t seenRound = 0;
        bool owed = false;
        // Ran or was left out in the current round: it takes no more of what is left.
        bool hadTurn = false;
    };

    const std::chrono::nanoseconds perRound_;
    mutable std::mutex mutex_;
    std::uint64_t round_ = 0;
    std::chrono::nanoseconds left_;
    std::set<View> viewsThisRound_;
    std::map<Script, Entry> scripts_;
};

} // namespace app
