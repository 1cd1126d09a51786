/*
 * Exercises the menu buttons and the ribbon through real Qt objects: entries are fired by
 * triggering their menu actions, and results are read back from the widgets and from callbacks.
 * The two helpers before the list button tests read the check marks out of the menu and record the
 * last choice reported. Qt work that is only posted, such as deferred deletion or a delayed check,
 * has to be flushed or waited for before its result can be asserted.
 */
#include "qtview/QtMenuButton.h"
#include "qtview/Ribbon.h"

#include "WidgetTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using app::IViewBase;

// Asks for the menu on each call, so the result stays valid after a rebuild. Position i in the
// vector is the i-th action in the menu.
std::vector<bool> checks(app::QtMenuListButton& button)
{
    std::vector<bool> states;
    for (QAction* a : button.menu()->actions()) {
        states.push_back(a->isChecked());
    }
    return states;
}

struct Chosen {
    std::wstring text;
    int index = -1;
    int calls = 0;
};

// The handler keeps a reference to chosen, so no entry may be triggered once that object has gone
// out of scope.
void record(app::QtMenuListButton& button, Chosen& chosen)
{
    button.onEntryChosen.push_back([&chosen](IViewBase*, std::wstring text, int index) {
        chosen.text = text;
        chosen.index = index;
        ++chosen.calls;
    });
}

TEST(MenuListButton, ChoosingAnEntryFollowsTheMultiSelectAndPopupModes)
{
    struct Case {
        int mode;
        bool multi;
        std::vector<bool> afterFirst;  // choose entry 1
        std::vector<bool> afterSecond; // then entry 2
    };
    // Entry 1 is chosen, then entry 2. In mode 0 without multi-select the check moves from 1 to 2;
    // with multi-select both stay checked. In mode 1 nothing is ever checked, yet both choices are
    // still reported.
    const Case cases[] = {
        {0, false, {false, true, false}, {false, false, true}},
        {0, true, {false, true, false}, {false, true, true}},
        {1, false, {false, false, false}, {false, false, false}},
    };
    for (const Case& c : cases) {
        app::QtMenuListButton button(L"List");
        button.setMode(c.mode);
        button.setMultiSelect(c.multi);
        for (const wchar_t* t : {L"a", L"b", L"c"}) {
            button.addEntry(t);
        }
        Chosen chosen;
        record(button, chosen);
        button.menu()->actions()[1]->trigger();
        EXPECT_EQ(checks(button), c.afterFirst) << "mode " << c.mode << " multi " << c.multi;
        EXPECT_EQ(chosen.text, L"b");
        EXPECT_EQ(chosen.index, 1);
        button.menu()->actions()[2]->trigger();
        EXPECT_EQ(checks(button), c.afterSecond) << "mode " << c.mode << " multi " << c.multi;
        EXPECT_EQ(chosen.calls, 2);
    }
}

TEST(MenuListButton, EntriesCheckByTextReportToggledAndDieWithClear)
{
    app::QtMenuListButton button(L"List");
    EXPECT_TRUE(button.entries().empty());
    auto first = button.addEntry(L"One");
    button.addEntry(L"Two");
    button.addEntry(L"One");
    EXPECT_EQ(button.entries(), (std::vector<std::wstring>{L"One", L"Two", L"One"}));
    // The cast selects the interface base, whose address may differ from that of the whole button
    // under multiple inheritance.
    EXPECT_EQ(first->owner(), static_cast<app::IMenuListButton*>(&button));

    // Checking by text marks all entries with that text, duplicates included, and unchecks the
    // others. The match is case-sensitive, so "one" finds nothing and leaves the list fully
    // unchecked.
    button.checkEntry(L"One");
    EXPECT_EQ(checks(button), (std::vector<bool>{true, false, true}));
    button.checkEntry(L"one");
    EXPECT_EQ(checks(button), (std::vector<bool>{false, false, false}));

    std::vector<bool> toggled;
    first->onToggled.push_back([&toggled](IViewBase*, bool on) { toggled.push_back(on); });
    button.menu()->actions()[0]->trigger();
    EXPECT_EQ(toggled, std::vector<bool>{true});

    button.setChecked(false);
    EXPECT_FALSE(first->isChecked());

    button.clear();
    EXPECT_TRUE(button.entries().empty());
    // No event loop runs here, so pending deferred deletions must be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The entry's action went with the menu: the entry answers but changes nothing.
    EXPECT_FALSE(first->isChecked());
    first->setChecked(true);
    EXPECT_FALSE(first->isChecked());
}

TEST(MenuListButton, AnEntryHandlerMayRebuildTheListItCameFrom)
{
    app::QtMenuListButton button(L"Devices");
    // A lambda cannot name itself, so it receives itself as self. The entry handlers hold that
    // reference, which means rebuild must stay alive while entries can be triggered.
    auto rebuild = [&button](auto& self) -> void {
        button.clear();
        for (const wchar_t* t : {L"Camera 1", L"Camera 2"}) {
            auto entry = button.addEntry(t);
            entry->onToggled.push_back([&self](IViewBase*, bool) { self(self); });
        }
    };
    rebuild(rebuild);
    int chosen = 0;
    button.onEntryChosen.push_back([&](IViewBase*, std::wstring, int) { ++chosen; });
    // The toggle handler clears the list while this action is still being handled. The choice must
    // still be reported once, and the list must end with two entries, not four.
    button.menu()->actions()[1]->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(button.entries(), (std::vector<std::wstring>{L"Camera 1", L"Camera 2"}));
}

TEST(MenuButton, CheckIsAppliedOnTheNextEventLoopPassAndClicksReachTheHandlers)
{
    app::QtMenuButton button(L"Flip");
    EXPECT_EQ(button.objectName(), "Flip");
    EXPECT_EQ(button.text(), "Flip");
    button.setCheckable(true);
    button.setChecked(true);
    // Reading the state straight after setting it still gives the old value; waiting lets the
    // posted change arrive.
    EXPECT_FALSE(button.isChecked());
    EXPECT_TRUE(qtviewtest::waitFor([&] { return button.isChecked(); }));

    int clicks = 0;
    IViewBase* sender = nullptr;
    button.onClicked.push_back([&](IViewBase* s) {
        ++clicks;
        sender = s;
    });
    button.click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(sender, static_cast<app::IMenuButton*>(&button));
}

TEST(MenuButton, DisabledIconIsTheGreySilhouette)
{
    QPixmap pixmap(4, 1);
    pixmap.fill(Qt::transparent);
    QImage image = pixmap.toImage();
    // One opaque red pixel on a transparent row. Qt's usual grey conversion would turn pure red
    // into about 87, so expecting 128 pins a fixed grey, while transparent pixels must stay
    // transparent.
    image.setPixelColor(1, 0, QColor(255, 0, 0, 255));
    const QImage grey = app::greyedPixmap(QPixmap::fromImage(image)).toImage();
    EXPECT_EQ(grey.pixelColor(1, 0), QColor(128, 128, 128, 255));
    EXPECT_EQ(grey.pixelColor(0, 0).alpha(), 0);
}

QStringList tabNames(const QtGui::Ribbon& ribbon)
{
    QStringList names;
    for (int i = 0; i < ribbon.count(); ++i) {
        names << ribbon.tabText(i);
    }
    return names;
}

TEST(Ribbon, FindsTabsAndGroupsCaseInsensitivelyAndRemovesWhatGoesEmpty)
{
    QtGui::Ribbon ribbon(nullptr);
    ribbon.addTab("Device");
    auto* a = new QToolButton();
    a->setObjectName("A");
    auto* b = new QToolButton();
    b->setObjectName("B");
    ribbon.addButton("Tools", "Group", a);
    ribbon.addButton("tools", "GROUP", b);
    EXPECT_EQ(tabNames(ribbon), (QStringList{"Device", "Tools"}));
    // Device holds index 0, so Tools is at 1. The cast is unchecked and relies on that order.
    auto* tools = static_cast<QtGui::RibbonTabContent*>(ribbon.widget(1));
    EXPECT_EQ(tools->groupCount(), 1);
    EXPECT_EQ(a->parentWidget(), b->parentWidget());
    EXPECT_EQ(a->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

    // QPointer turns null when its object is destroyed, which shows that removal deletes the
    // button immediately. The plain pointer a must not be used afterwards.
    QPointer<QToolButton> watchA = a;
    ribbon.removeButton("TOOLS", "group", QString("a"));
    EXPECT_TRUE(watchA.isNull());
    EXPECT_EQ(tabNames(ribbon), (QStringList{"Device", "Tools"}));
    // B was the last button, so its group and then the Tools tab disappear with it.
    ribbon.removeButton("Tools", "Group", QString("B"));
    EXPECT_EQ(tabNames(ribbon), QStringList{"Device"});
    // A tab without groups goes with any removal that names it; an unknown tab changes nothing.
    ribbon.removeButton("Device", "none", QString("x"));
    EXPECT_TRUE(tabNames(ribbon).isEmpty());
    ribbon.removeButton("Nowhere", "none", QString("x"));
}

} // namespace
