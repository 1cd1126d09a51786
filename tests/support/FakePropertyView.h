/*
 * Plays the property panel for controller tests. The add functions create a row, store it in two
 * parallel lists and hand the same object to the caller, so the program and the test look at one
 * state. The test finds a row by its label and plays the user through setValue or select, which
 * for most kinds of row fire onValueChanged. State that the program pushes in through setState or
 * setEntriesAndSelection is stored without an event and counted.
 */
#pragma once
#include "view_interfaces/IPropertyView.h"
#include "view_interfaces/IPropertyViewInfoParamater.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// A property panel without widgets that records pages, headings and rows, and rows that keep what they were told;
// the operations with a body of the interface's own keep it.
namespace fakeview {

// What a test can read of a row, whatever its kind. It has no virtual functions and is mixed into
// each row class beside the interface, so one list can hold the state of them all.
struct RowState {
    std::wstring page, heading, label, kind;
    bool enabled = true;
    bool locked = false;
    bool readOnly = false;
    // Numbers of all kinds are kept as double: a switch stores 0 or 1, and a range stores its
    // 64-bit integers, which stay exact up to 2^53.
    double value = 0, minimum = 0, maximum = 0, increment = 0;
    std::wstring text;
    std::vector<std::wstring> entries;
    std::wstring toolTip;
    int states = 0; // setState calls
};

// Joins the interface the program sees with the state the test reads. Both are public bases, so a
// cast can cross from one to the other, which the lookup in PropertyView relies on.
template <typename I> class Row : public I, public RowState {
public:
    void setEnabled(bool e) override { enabled = e; }
    void setToolTip(std::wstring t) override { toolTip = std::move(t); }
};

class Push : public Row<app::IPropertyViewPushParamater> {
public:
    // Neither text nor label is recorded: the label stays the one given when the row was added,
    // and that is the one the lookup compares.
    void setText(std::wstring) override {}
    void setLabel(std::wstring) override {}
};
class Switch : public Row<app::IPropertyViewSwitchParamater> {
public:
    // The method hides the field of the same name, hence the qualified RowState::value here and
    // below.
    bool value() override { return RowState::value != 0; }
    void setValue(bool v) override
    {
        // Only a real change fires. With the value at 1, setValue(true) ends here and the
        // listeners hear nothing.
        if ((RowState::value != 0) == v)
            return;
        // Stored before the event, so a listener that asks for value() already sees the new one.
        RowState::value = v;
        app::fireEvent(onValueChanged, this, v);
    }
    // The program's way to update the switch: no event, so a controller that refreshes its rows
    // does not set off its own change handler. The counter lets a test see that a refresh came
    // even when it changed nothing.
    void setState(bool v, bool l, bool r) override
    {
        RowState::value = v, locked = l, readOnly = r;
        ++states;
    }
    void setLabel(std::wstring) override {}
};
class Range : public Row<app::IPropertyViewRangeParameter> {
public:
    void setLabel(std::wstring) override {}
    void setUnit(std::wstring) override {}
    // Fires on each call, even with the value it already has, and takes the number as it is: with
    // limits of 0 and 10, setValue(12) stores and reports 12.
    void setValue(std::int64_t v) override
    {
        RowState::value = double(v);
        app::fireEvent(onValueChanged, this, v);
    }
    // Limits, value and step are replaced together and without an event; the value is not checked
    // against the new limits.
    void setState(std::int64_t mn, std::int64_t mx, std::int64_t v, std::int64_t inc, bool l, bool r) override
    {
        minimum = double(mn), maximum = double(mx), RowState::value = double(v), increment = double(inc);
        locked = l, readOnly = r;
        ++states;
    }
};
// Shared by the float and exposure rows, which differ only in their interface. The base depends on
// the template parameter, so inherited members need this-> to be found.
template <typename I> class Floating : public Row<I> {
public:
    void setValue(double v) override
    {
        // Clamping comes before the comparison. With limits of 0 and 10 and a value of 10,
        // setValue(12) becomes 10, equals the stored value and fires nothing; from a value of 5 it
        // stores and reports 10. The minimum must not be above the maximum, which std::clamp
        // requires.
        v = std::clamp(v, this->minimum, this->maximum);
        if (v == this->RowState::value)
            return;
        this->RowState::value = v;
        app::fireEvent(this->onValueChanged, this, v);
    }
    void setLogarithmic(bool) override {}
    void setUnit(std::wstring) override {}
    // The two flags come first here, while the range row takes them last.
    void setState(bool l, bool r, double mn, double mx, double v, double inc) override
    {
        this->locked = l, this->readOnly = r, this->minimum = mn, this->maximum = mx, this->RowState::value = v;
        this->increment = inc;
        ++this->states;
    }
};
// A display row: its text changes without an event. Its label can change too, and a later lookup
// must then use the new one.
class Info : public Row<app::IPropertyViewInfoParamater> {
public:
    void setLabel(std::wstring l) override { label = std::move(l); }
    void setText(std::wstring t) override { text = std::move(t); }
};
class List : public Row<app::IPropertyViewListParameter> {
public:
    void setLabel(std::wstring) override {}
    // The selection is left alone, even when the new entries no longer contain it.
    void setEntries(std::vector<std::wstring> e) override { entries = std::move(e); }
    void select(std::wstring t) override
    {
        // A user can pick only what is listed, and picking the current entry is no change. With
        // entries "A" and "B" and "A" selected, only "B" gets past this line.
        if (std::find(entries.begin(), entries.end(), t) == entries.end() || t == text)
            return;
        text = t;
        app::fireEvent(onValueChanged, this, t);
    }
    std::wstring value() override { return text; }
    // Replaces selection and entries in one step without an event. The selection is taken as
    // given, listed or not, and the call counts in states just as setState does for other rows.
    void setEntriesAndSelection(std::wstring c, std::vector<std::wstring> e, bool l, bool r) override
    {
        text = std::move(c), entries = std::move(e), locked = l, readOnly = r;
        ++states;
    }
};

// A text field whose setValue fires on each call, equal text included. Whether the text is
// acceptable is decided outside and only noted here through setValid.
class Text : public Row<app::IPropertyViewStringParameter> {
public:
    void setValue(std::wstring t) override
    {
        text = t;
        app::fireEvent(onValueChanged, this, t);
    }
    void setReadOnly(bool r) override { readOnly = r; }
    void setValid(bool v) override { valid = v; }
    std::wstring value() override { return text; }
    bool valid = true;
};
// Unlike the text row, a new path is stored without firing an event, so a test that plays the
// user's choice has to fire it itself.
class Filename : public Row<app::IPropertyViewFilenameParameter> {
public:
    void setValue(std::wstring path) override { text = std::move(path); }
    std::wstring value() override { return text; }
};

// The panel itself: counters and flags record what the program asked of it, and the row lists what
// it built. Pages and headings are filled only by addCategory and getPropertyGrid; adding a row
// does not enter its page there.
class PropertyView : public app::IPropertyView {
public:
    std::wstring title; // set by whoever made the view
    bool viewEnabled = true;
    int raised = 0;
    std::vector<std::wstring> pages;
    std::vector<std::pair<std::wstring, std::wstring>> headings;
    // Runs parallel to rowObjects: the same index means the same row, once as its state and once
    // as its interface. Both must be filled and cleared together, or the lookup returns the wrong
    // row.
    std::vector<std::shared_ptr<RowState>> rows;
    std::vector<std::shared_ptr<app::IPropertyViewParameter>> rowObjects;
    std::wstring expanded;
    bool buttonEnabled = false;
    int layouts = 0;
    int expandAlls = 0;
    bool closed = false;
    std::string descriptionTitle, descriptionText;

    // Creates the row and files it under its names. Values are left at their defaults for the
    // calling function to fill in, which it does on the fields directly, so building a row fires
    // no event and leaves states at 0.
    template <typename R>
    std::shared_ptr<R> add(const std::wstring& p, const std::wstring& h, const std::wstring& l, const wchar_t* kind)
    {
        auto r = std::make_shared<R>();
        r->page = p, r->heading = h, r->label = l, r->kind = kind;
        // This pointer shares ownership with r while pointing at its RowState part, so both lists
        // keep one and the same object alive.
        rows.push_back(std::shared_ptr<RowState>(r, static_cast<RowState*>(r.get())));
        rowObjects.push_back(r);
        return r;
    }
    // The row with that label, or null.
    template <typename R = RowState> R* row(const std::wstring& label)
    {
        // The first row with the label decides. If it is of another kind than R, the result is
        // null, even when a later row with the same label would fit. The cast starts from the
        // interface pointer because RowState has no virtual functions to cast from.
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->label == label)
                return dynamic_cast<R*>(rowObjects[i].get());
        return nullptr;
    }

    // Closing fires the close list once, as the dock's close event does.
    void closeView() override
    {
        if (!closed) {
            // Set before the event, so a listener that calls closeView again does not fire it a
            // second time.
            closed = true;
            app::fireEvent(onClosed, this);
        }
    }
    void clearCategory(const std::wstring&) override {}
    // The lists let go of the rows, but one that the program still holds lives on; pointers a test
    // got from row() may dangle. The expanded page and the counters stay as they are.
    void clearView() override { pages.clear(), headings.clear(), rows.clear(), rowObjects.clear(); }
    void addCategory(const std::wstring& t) override
    {
        // Each page is listed once, in the order of its first mention.
        if (std::find(pages.begin(), pages.end(), t) == pages.end())
            pages.push_back(t);
    }
    app::QtView::PropertyGrid* getPropertyGrid(const std::wstring& c, const std::wstring& g) override
    {
        addCategory(c);
        // Page and heading are compared as a pair, so the same heading may appear once under each
        // page.
        if (std::find(headings.begin(), headings.end(), std::make_pair(c, g)) == headings.end())
            headings.emplace_back(c, g);
        // There is no grid to give; the call matters only for the names it records.
        return nullptr;
    }
    void refreshLayout() override { ++layouts; }
    std::wstring getExpandedCategory() override { return expanded; }
    // An empty name picks the first page: with pages "Image" and "Device" it expands "Image".
    // Without pages it stays empty.
    void setExpandedCategory(const std::wstring& t) override { expanded = t.empty() && !pages.empty() ? pages[0] : t; }
    void addParameters(const std::wstring&, std::vector<std::shared_ptr<helper::Parameter>>) override {}
    std::shared_ptr<app::ICanvasDisplay> addCanvasDisplay(const std::wstring&) override { return nullptr; }
    std::shared_ptr<app::IPropertyViewPushParamater> addPushParameter(const std::wstring& c, const std::wstring& g,
                                                                      const std::wstring& l) override
    {
        return add<Push>(c, g, l, L"push");
    }
    std::shared_ptr<app::IPropertyViewSwitchParamater> addSwitchParameter(const std::wstring& c, const std::wstring& g,
                                                                          const std::wstring& l, bool v, bool lk,
                                                                          bool ro) override
    {
        auto r = add<Switch>(c, g, l, L"switch");
        r->RowState::value = v, r->locked = lk, r->readOnly = ro;
        return r;
    }
    std::shared_ptr<app::IPropertyViewSwitchParamater> addSwitchParameter(const std::wstring& c, const std::wstring& g,
                                                                          const std::wstring& l, bool v) override
    {
        // The short form gives an unlocked, writable row.
        return addSwitchParameter(c, g, l, v, false, false);
    }
    // The list of values and the plain int are dropped: a test sees only value, limits, step and
    // flags.
    std::shared_ptr<app::IPropertyViewRangeParameter> addRangeParameter(const std::wstring& c, const std::wstring& g,
                                                                        const std::wstring& l, std::int64_t v,
                                                                        std::int64_t mn, std::int64_t mx,
                                                                        std::int64_t inc, std::vector<std::int64_t>,
                                                                        int, bool lk, bool ro) override
    {
        auto r = add<Range>(c, g, l, L"range");
        r->RowState::value = double(v), r->minimum = double(mn), r->maximum = double(mx), r->increment = double(inc);
        r->locked = lk, r->readOnly = ro;
        return r;
    }
    std::shared_ptr<app::IPropertyViewRangeParameter> addRangeParameter(const std::wstring& c, const std::wstring& g,
                                                                        const std::wstring& l, std::int64_t v,
                                                                        std::int64_t mn, std::int64_t mx) override
    {
        // Without a step of its own the row gets an increment of 1.
        return addRangeParameter(c, g, l, v, mn, mx, 1, {}, 0, false, false);
    }
    std::shared_ptr<app::IPropertyViewColorParameter> addColorParameter(const std::wstring&, const std::wstring&,
                                                                        const std::wstring&, int) override
    {
        // Color rows are not recorded, and the caller gets null; the same goes for the dynamic
        // list further down.
        return nullptr;
    }
    std::shared_ptr<app::IPropertyViewAbsParameter> addAbsParameter(const std::wstring& c, const std::wstring& g,
                                                                    const std::wstring& l, std::vector<double>, int,
                                                                    bool lk, bool ro, double v, double mn, double mx,
                                                                    double inc) override
    {
        auto r = add<Floating<app::IPropertyViewAbsParameter>>(c, g, l, L"float");
        r->locked = lk, r->readOnly = ro, r->RowState::value = v, r->minimum = mn, r->maximum = mx, r->increment = inc;
        return r;
    }
    std::shared_ptr<app::IPropertyViewAbsParameter> addAbsParameter(const std::wstring& c, const std::wstring& g,
                                                                    const std::wstring& l, double v, double mn,
                                                                    double mx) override
    {
        // The short form stores an increment of 0, where the short form for ranges stores 1.
        return addAbsParameter(c, g, l, {}, 1, false, false, v, mn, mx, 0);
    }
    std::shared_ptr<app::IPropertyViewExposureParameter>
    addExposureParameter(const std::wstring& c, const std::wstring& g, const std::wstring& l, bool lk, bool ro,
                         double v, double mn, double mx, double inc) override
    {
        auto r = add<Floating<app::IPropertyViewExposureParameter>>(c, g, l, L"exposure");
        r->locked = lk, r->readOnly = ro, r->RowState::value = v, r->minimum = mn, r->maximum = mx, r->increment = inc;
        return r;
    }
    std::shared_ptr<app::IPropertyViewListParameter> addListParameter(const std::wstring& c, const std::wstring& g,
                                                                      const std::wstring& l,
                                                                      std::vector<std::wstring> e, std::wstring cur,
                                                                      bool lk, bool ro) override
    {
        auto r = add<List>(c, g, l, L"list");
        // The current entry is stored unchecked, so it may be missing from the entries.
        r->entries = std::move(e), r->text = std::move(cur), r->locked = lk, r->readOnly = ro;
        return r;
    }
    std::shared_ptr<app::IPropertyViewListParameter> addListParameter(const std::wstring& c, const std::wstring& g,
                                                                      const std::wstring& l,
                                                                      std::vector<std::wstring> e,
                                                                      std::wstring cur) override
    {
        return addListParameter(c, g, l, std::move(e), std::move(cur), false, false);
    }
    std::shared_ptr<app::IPropertyViewDynListParameter> addDynListParameter(const std::wstring&, const std::wstring&,
                                                                            const std::wstring&,
                                                                            std::vector<std::wstring>,
                                                                            std::wstring) override
    {
        return nullptr;
    }
    std::shared_ptr<app::IPropertyViewStringParameter>
    addStringParameter(const std::wstring& c, const std::wstring& g, const std::wstring& l, std::wstring t) override
    {
        auto r = add<Text>(c, g, l, L"string");
        // Set on the field and not through setValue, which would fire the event.
        r->text = std::move(t);
        return r;
    }
    std::shared_ptr<app::IPropertyViewFilenameParameter> addFilenameParameter(const std::wstring& c,
                                                                              const std::wstring& g,
                                                                              const std::wstring& l,
                                                                              std::wstring path) override
    {
        auto r = add<Filename>(c, g, l, L"filename");
        r->text = std::move(path);
        return r;
    }
    std::shared_ptr<app::IPropertyViewInfoParamater> addInfoParameter(const std::wstring& c, const std::wstring& g,
                                                                      const std::wstring& l, std::wstring t) override
    {
        auto r = add<Info>(c, g, l, L"info");
        r->text = std::move(t);
        return r;
    }
    void saveCategoryStates() override {}
    void restoreCategoryStates() override {}
    void raiseView() override { ++raised; }
    void expandAll() override { ++expandAlls; }
    void setDescription(std::string t, std::string d) override
    {
        descriptionTitle = std::move(t), descriptionText = std::move(d);
    }
    void setButtonEnabled(bool e) override { buttonEnabled = e; }
    // Kept for the panel as a whole; the enabled flags of the rows do not follow it.
    void setViewEnabled(bool e) override { viewEnabled = e; }
};

} // namespace fakeview
