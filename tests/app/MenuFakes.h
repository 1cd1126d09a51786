/*
 * Stands in for the ribbon's widgets, so that menu code can run and be checked without a window.
 * The setters keep what a test may want to read in public fields and drop the rest. A FakeRibbon
 * makes lists and buttons on request and owns them, while the code under test sees only the
 * interface pointers. choose and toggle go the other way: they fire the interfaces' events as a
 * user's click would, so the handlers must be attached before they are called.
 */
#pragma once
#include "view_interfaces/IMenuButton.h"
#include "view_interfaces/IMenuItem.h"
#include "view_interfaces/IMenuListButton.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class FakeMenuButton : public app::IMenuButton {
public:
    void setCheckable(bool c) override { checkable = c; }
    void setChecked(bool c) override { checked = c; }
    void setEnabled(bool e) override { enabled = e; }
    void setText(const std::wstring& t) override { text = t; }
    void setToolTip(const std::wstring&) override {}
    void setIcon(const std::wstring& i) override { icon = i; }
    bool checkable = false, checked = false, enabled = true;
    std::wstring text, icon;
};

class FakeMenuItem : public app::IMenuItem {
public:
    bool isChecked() override { return checked; }
    void setChecked(bool c) override { checked = c; }
    app::IMenuListButton* owner() override { return nullptr; }
    bool checked = false;
};

class FakeMenuListButton : public app::IMenuListButton {
public:
    void setCheckable(bool) override {}
    void setChecked(bool) override {}
    void setEnabled(bool e) override { enabled = e; }
    // The texts and the entry objects are emptied together because entry() pairs them by index. An
    // entry that somebody still holds outlives the clear through its shared pointer.
    void clear() override { items.clear(), entryObjects.clear(), checkedText.clear(); }
    std::shared_ptr<app::IMenuItem> addEntry(const std::wstring& text) override
    {
        items.push_back(text);
        // emplace_back returns the new element, so the caller and the list share one entry object.
        // A later toggle therefore reaches the handlers the caller attached to it.
        return entryObjects.emplace_back(std::make_shared<FakeMenuItem>());
    }
    std::vector<std::wstring> entries() override { return items; }
    void setText(const std::wstring&) override {}
    void setIcon(const std::wstring&) override {}
    void checkEntry(const std::wstring& text) override { checkedText = text; }
    void setMultiSelect(bool) override {}
    void setToolTip(const std::wstring&) override {}

    // Plays the user: opens the list and picks an entry.
    void choose(int index)
    {
        // Showing comes first because its handlers may refill the list. The index is then looked
        // up in the refilled list, not in the one before.
        app::fireEvent(onAboutToShow, this);
        // An index at or past the end is still passed on, with an empty text: with two entries,
        // choose(2) sends L"" and 2. The index must not be negative.
        app::fireEvent(onEntryChosen, this, index < static_cast<int>(items.size()) ? items[index] : L"", index);
    }
    // The entry of that text, or null.
    std::shared_ptr<FakeMenuItem> entry(const std::wstring& text)
    {
        // Of two entries with the same text, the first one added is found.
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == text)
                return entryObjects[i];
        return nullptr;
    }
    // Plays the user: checks or unchecks an entry of a multi-check list.
    void toggle(const std::wstring& text, bool on)
    {
        // An unknown text does nothing and fires nothing, so a test that depends on the toggle has
        // to check its effect.
        if (auto e = entry(text)) {
            // The state is set before the event, so a handler that asks isChecked() sees the new
            // value. setChecked() differs in that it fires no event.
            e->checked = on;
            app::fireEvent(e->onToggled, e.get(), on);
        }
    }
    bool enabled = true;
    std::vector<std::wstring> items;
    std::vector<std::shared_ptr<FakeMenuItem>> entryObjects;
    std::wstring checkedText;
};

// The ribbon: buttons by item text, made on the first request and the same one afterwards.
struct FakeRibbon {
    app::IMenuListButton* list(const std::wstring& item)
    {
        // operator[] puts in a null pointer for a new text, which the next lines fill. Merely
        // asking for an item therefore makes it show up in items().
        auto& b = lists[item];
        if (!b)
            b = std::make_unique<FakeMenuListButton>();
        return b.get();
    }
    app::IMenuButton* button(const std::wstring& item)
    {
        auto& b = buttons[item];
        if (!b)
            b = std::make_unique<FakeMenuButton>();
        return b.get();
    }
    void remove(const std::wstring& item)
    {
        // Erasing a text that is absent does nothing, so the caller need not know which kind the
        // item is. Pointers handed out for it earlier are invalid from here on.
        lists.erase(item);
        buttons.erase(item);
    }
    // The items without the plug-ins' own, which are there whatever the device.
    std::vector<std::wstring> deviceItems() const
    {
        auto all = items();
        // The plug-ins' items stay whatever the device.
        std::erase_if(all, [](const std::wstring& item) {
            // "AviCapture/" counts only at the start of the text, "Sequence" anywhere in it.
            return item == L"Menu/Items/Overlay" || item == L"Menu/Items/Histogram" || item.starts_with(L"AviCapture/") ||
                   item.find(L"Sequence") != std::wstring::npos;
        });
        return all;
    }
    std::vector<std::wstring> items() const
    {
        std::vector<std::wstring> all;
        // Lists come before buttons, each group sorted by text as the map keeps it, not in the
        // order of creation. A text used for both kinds appears twice.
        for (const auto& [k, v] : lists)
            all.push_back(k);
        for (const auto& [k, v] : buttons)
            all.push_back(k);
        return all;
    }
    std::map<std::wstring, std::unique_ptr<FakeMenuListButton>> lists;
    std::map<std::wstring, std::unique_ptr<FakeMenuButton>> buttons;
};
