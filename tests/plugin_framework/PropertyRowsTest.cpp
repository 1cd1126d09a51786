// A dock built from a table of rows: each row where the table puts it, with its first state, and its handlers
// answering the row's own events.
#include "support/FakePropertyView.h"

#include "plugin_framework/PropertyRows.h"

#include <gtest/gtest.h>

using app::IViewBase;
using app::Plugin::buildPropertyRows;
using app::Plugin::keepRow;
using app::Plugin::PropertyRow;
using app::Plugin::RowKind;

// One row of each kind, plus a second Range, is built and compared with what the fake dock
// recorded. Fields a row leaves out show their defaults: the first Range sets no increment and
// gets 1, the second sets no minimum and gets 0.
TEST(PropertyRows, EachRowLandsInTableOrderWithItsFirstState)
{
    fakeview::PropertyView dock;
    // Counts calls of the colour row's made callback that bring a null row. It proves that the
    // callback runs even when the dock could not make the row.
    int madeEmpty = 0;
    const auto rows = buildPropertyRows(
        dock, L"Page",
        {{.kind = RowKind::Switch, .group = L"A", .label = L"on", .toolTip = L"tip", .on = true},
         {.kind = RowKind::Range, .group = L"A", .label = L"range", .value = 3, .minimum = 1, .maximum = 9},
         {.kind = RowKind::Range, .group = L"A", .label = L"stepped", .value = 8, .maximum = 64, .increment = 4},
         // The fake dock makes no colour rows: the row is empty and the next one still comes.
         {.kind = RowKind::Color,
          .group = L"B",
          .label = L"colour",
          .made = [&](const auto& row) { madeEmpty += row == nullptr; }},
         {.kind = RowKind::Number, .group = L"B", .label = L"number", .number = 1.5, .lowest = 0.5, .highest = 5},
         {.kind = RowKind::List, .group = L"B", .label = L"list", .entries = {L"x", L"y"}, .text = L"y"},
         {.kind = RowKind::Text, .group = L"C", .label = L"text", .text = L"abc", .disabled = true},
         {.kind = RowKind::Filename, .group = L"C", .label = L"file", .text = L"/tmp"},
         {.kind = RowKind::Info, .group = L"C", .label = L"info", .text = L"note", .hideLabel = true},
         {.kind = RowKind::Push, .group = L"C", .label = L"push"}});

    // The result has one entry for each table row, ten here, with a null at index 3 for the colour
    // row. The indexes thus stay those of the table, while the dock itself holds only nine rows.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[3], nullptr);
    EXPECT_EQ(madeEmpty, 1);
    // What the fake dock should have recorded for one row. The numeric fields are shared by the
    // kinds: a switch that is on shows as value 1, and kinds without numbers show 0.
    struct Expected {
        std::wstring heading, label, kind;
        double value, minimum, maximum, increment;
        std::wstring text;
        bool enabled;
    };
    // In table order without the colour row, so from the fourth entry on an index here is one less
    // than in the table: the number row is 3 here and 4 there.
    const std::vector<Expected> expected{
        {L"A", L"on", L"switch", 1, 0, 0, 0, L"", true},
        {L"A", L"range", L"range", 3, 1, 9, 1, L"", true},
        {L"A", L"stepped", L"range", 8, 0, 64, 4, L"", true},
        {L"B", L"number", L"float", 1.5, 0.5, 5, 0, L"", true},
        {L"B", L"list", L"list", 0, 0, 0, 0, L"y", true},
        {L"C", L"text", L"string", 0, 0, 0, 0, L"abc", false},
        {L"C", L"file", L"filename", 0, 0, 0, 0, L"/tmp", true},
        {L"C", L"", L"info", 0, 0, 0, 0, L"note", true}, // the label taken away
        {L"C", L"push", L"push", 0, 0, 0, 0, L"", true},
    };
    // Must stop the test on a mismatch, because the loop indexes dock.rows by the size of
    // expected.
    ASSERT_EQ(dock.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& row = *dock.rows[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.kind + L" " + e.label);
        EXPECT_EQ(row.page, L"Page");
        EXPECT_EQ(row.heading, e.heading);
        EXPECT_EQ(row.label, e.label);
        EXPECT_EQ(row.kind, e.kind);
        EXPECT_DOUBLE_EQ(row.value, e.value);
        EXPECT_DOUBLE_EQ(row.minimum, e.minimum);
        EXPECT_DOUBLE_EQ(row.maximum, e.maximum);
        EXPECT_DOUBLE_EQ(row.increment, e.increment);
        EXPECT_EQ(row.text, e.text);
        EXPECT_EQ(row.enabled, e.enabled);
        // Only the first table row sets a tool tip; the others must not inherit it.
        EXPECT_EQ(row.toolTip, i == 0 ? L"tip" : L"");
    }
    // The entries are a member of the fake List alone, so the row is fetched by its label and type
    // instead of through the common fields.
    EXPECT_EQ(dock.row<fakeview::List>(L"list")->entries, (std::vector<std::wstring>{L"x", L"y"}));
}

// Fires each row's event through the fake dock and reads from one list which handler answered.
// Some table fields serve two kinds: onText answers a List's choice and a Text's input, onPress a
// Filename's browse and a Push's press.
TEST(PropertyRows, HandlersAnswerTheirRowsAndKeptRowsAreTheDocksOwn)
{
    fakeview::PropertyView dock;
    std::vector<std::wstring> heard;
    // keepRow fills these during buildPropertyRows. They have the row's own interface type, so a
    // caller can set values without casting the base pointers in rows.
    std::shared_ptr<app::IPropertyViewSwitchParamater> kept;
    std::shared_ptr<app::IPropertyViewRangeParameter> keptRange;
    const auto rows = buildPropertyRows(
        dock, L"Page",
        {{.kind = RowKind::Switch,
          .label = L"on",
          .onSwitch = [&](IViewBase*, bool on) { heard.push_back(on ? L"on" : L"off"); },
          .made = keepRow(kept)},
         {.kind = RowKind::Range,
          .label = L"range",
          .maximum = 10,
          .onRange = [&](IViewBase*, std::int64_t v) { heard.push_back(std::to_wstring(v)); },
          .made = keepRow(keptRange)},
         {.kind = RowKind::List,
          .label = L"list",
          .entries = {L"x", L"y"},
          .text = L"x",
          .onText = [&](IViewBase*, std::wstring t) { heard.push_back(t); }},
         {.kind = RowKind::Text, .label = L"text", .onText = [&](IViewBase*, std::wstring t) { heard.push_back(t); }},
         {.kind = RowKind::Filename, .label = L"file", .onPress = [&](IViewBase*) { heard.push_back(L"browse"); }},
         {.kind = RowKind::Push, .label = L"push", .onPress = [&](IViewBase*) { heard.push_back(L"pressed"); }}});

    // The kept pointer must be the very row in the result, not a copy. The assertion also stops
    // the test before a null kept would be used below.
    ASSERT_EQ(kept, rows[0]);
    EXPECT_EQ(keptRange, rows[1]);
    // The actions follow the table's order and each adds one entry to heard. A handler wired to
    // the wrong row, or called twice, would therefore change the final comparison.
    kept->setValue(true);
    dock.row<fakeview::Range>(L"range")->setValue(7);
    dock.row<fakeview::List>(L"list")->select(L"y");
    dock.row<fakeview::Text>(L"text")->setValue(L"typed");
    auto* file = dock.row<fakeview::Filename>(L"file");
    // Browse and press have no value to set, so their events are fired by hand with the row itself
    // as the sender.
    app::fireEvent(file->onBrowse, file);
    auto* push = dock.row<fakeview::Push>(L"push");
    app::fireEvent(push->onPressed, push);
    EXPECT_EQ(heard, (std::vector<std::wstring>{L"on", L"7", L"y", L"typed", L"browse", L"pressed"}));
    // A row without a handler gets none: the list holds only what the table gave.
    EXPECT_TRUE(file->onValueChanged.empty());
}
