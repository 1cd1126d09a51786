#include "script/ScriptRoundBudget.h"

#include <algorithm>

namespace app {

ScriptRoundBudget::ScriptRoundBudget(std::chrono::nanoseconds perRound) : perRound_(perRound), left_(perRound) {}

ScriptRoundBudget& ScriptRoundBudget::liveViews()
{
    static ScriptRoundBudget budget;
    return budget;
}

std::vector<ScriptRoundBudget::Script> ScriptRoundBudget::beginView(View view, const std::vector<Script>& scripts)
{
    std::lock_guard lock(mutex_);
    if (!viewsThisRound_.insert(view).second) {
        ++round_;
        left_ = perRound_;
        viewsThisRound_ = {view};
        // Scripts of views that stopped drawing (closed, or their scripts switched off) are forgotten.
        for (auto it = scripts_.begin(); it != scripts_.end();) {
            if (it->second.seenRound + 2 < round_) {
                it = scripts_.erase(it);
            } else {
                it->second.hadTurn = false;
                ++it;
            }
        }
    }
    for (const Script script : scripts) {
        scripts_[script].seenRound = round_;
    }
    std::vector<Script> order = scripts;
    std::stable_partition(order.begin(), order.end(), [this](Script s) { return scripts_[s].owed; });
    return order;
}

std::optional<std::chrono::nanoseconds> ScriptRoundBudget::turn(Script script, const std::vector<Script>& later)
{
    std::lock_guard lock(mutex_);
    Entry& entry = scripts_[script];
    entry.seenRound = round_;
    // Still to come in this round besides this one: the view's later scripts and every owed script whose turn
    // has not come yet.
    std::set<Script> toCome(later.begin(), later.end());
    for (const auto& [other, state] : scripts_) {
        if (state.owed && !state.hadTurn) {
            toCome.insert(other);
        }
    }
    toCome.erase(script);
    const auto known = std::int64_t(std::max<std::size_t>(1, scripts_.size()));
    const std::chrono::nanoseconds halfShare = perRound_ / (2 * known);
    const std::chrono::nanoseconds limit = left_ - halfShare * std::int64_t(toCome.size());
    entry.hadTurn = true;
    if (limit <= std::chrono::nanoseconds(0) || (!entry.owed && limit < halfShare)) {
        entry.owed = true;
        return std::nullopt;
    }
    entry.owed = false;
    return limit;
}

void ScriptRoundBudget::spent(Script, std::chrono::nanoseconds cost)
{
    std::lock_guard lock(mutex_);
    left_ -= std::min(left_, std::max(cost, std::chrono::nanoseconds(0)));
}

std::uint64_t ScriptRoundBudget::round() const
{
    std::lock_guard lock(mutex_);
    return round_;
}

bool ScriptRoundBudget::owed(Script script) const
{
    std::lock_guard lock(mutex_);
    const auto it = scripts_.find(script);
    return it != scripts_.end() && it->second.owed;
}

} // namespace app
