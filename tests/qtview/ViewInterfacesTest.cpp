// Built without Qt on the include path: every view interface header must stand on its own without widgets.
#include "view_interfaces/ICanvasDisplay.h"
#include "view_interfaces/IDeviceEventView.h"
#include "view_interfaces/ILutView.h"
#include "view_interfaces/IMainView.h"
#include "view_interfaces/IMenuButton.h"
#include "view_interfaces/IMenuListButton.h"
#include "view_interfaces/IParameterView.h"
#include "view_interfaces/IPropertyView.h"
#include "view_interfaces/IVideoformatFramerateDialog.h"

#include "support/FakeMainView.h"
#include "support/FakePropertyView.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A view with nothing but an address, which is enough to check which sender a handler receives.
struct Sender : app::IViewBase {};

TEST(FireEvent, CallsEveryHandlerOnceInRegistrationOrderWithTheSender)
{
    Sender view;
    std::vector<std::function<void(app::IViewBase*, int)>> list;
    std::string order;
    app::IViewBase* seen = nullptr;
    list.push_back([&](app::IViewBase* s, int v) {
        order += "a" + std::to_string(v);
        seen = s;
    });
    list.push_back([&](app::IViewBase*, int v) { order += "b" + std::to_string(v); });
    app::fireEvent(list, &view, 7);
    // The one string shows order, number of calls and argument together: a second call or swapped
    // handlers would change it.
    EXPECT_EQ(order, "a7b7");
    EXPECT_EQ(seen, &view);

    std::vector<std::function<void(app::IViewBase*)>> empty;
    EXPECT_NO_THROW(app::fireEvent(empty, &view));
}

TEST(FireEvent, ByValueTextsAreCopiedForEachHandlerAndReferencesPassedAsTheyAre)
{
    std::vector<std::function<void(app::IViewBase*, std::wstring)>> byValue;
    std::wstring second;
    // This handler alters its own copy. Had the text been shared or moved into the first call, the
    // second handler would not see "code".
    byValue.push_back([](app::IViewBase*, std::wstring text) { text += L" changed"; });
    byValue.push_back([&](app::IViewBase*, std::wstring text) { second = text; });
    std::wstring text = L"code";
    app::fireEvent(byValue, nullptr, text);
    EXPECT_EQ(second, L"code");
    EXPECT_EQ(text, L"code");

    std::vector<std::function<void(app::IViewBase*, const std::wstring&)>> byReference;
    const std::wstring* address = nullptr;
    byReference.push_back([&](app::IViewBase*, const std::wstring& t) { address = &t; });
    app::fireEvent(byReference, nullptr, text);
    // Equal addresses prove that no copy was made on the way. Equal contents would not.
    EXPECT_EQ(address, &text);
}

TEST(FireEvent, AnEmptyHandlerThrowsAndTheHandlersAfterItAreNotCalled)
{
    std::vector<std::function<void(app::IViewBase*)>> list;
    int calls = 0;
    list.push_back([&](app::IViewBase*) { ++calls; });
    // Adds an empty std::function, whose call throws. The exception leaves fireEvent, so the first
    // handler has run and the third is never reached, which gives one call.
    list.emplace_back();
    list.push_back([&](app::IViewBase*) { ++calls; });
    EXPECT_THROW(app::fireEvent(list, nullptr), std::bad_function_call);
    EXPECT_EQ(calls, 1);
}

TEST(FireEvent, AHandlerMayEmptyOrGrowItsOwnListWhileItRuns)
{
    std::vector<std::function<void(app::IViewBase*)>> list;
    int later = 0;
    std::string captured = "kept alive while running";
    // clear destroys the list's copy of this very handler while it runs. fireEvent must therefore
    // keep the running callable alive by other means, or captured would be read after its
    // destruction.
    list.push_back([&list, &later, captured](app::IViewBase*) {
        list.clear();
        // The callable's own state must still be there after its list dropped it.
        EXPECT_EQ(captured, "kept alive while running");
        list.push_back([&later](app::IViewBase*) { ++later; });
    });
    // Adds 100 instead of 1, so a wrong total tells whether this removed handler or the new one
    // ran.
    list.push_back([&later](app::IViewBase*) { later += 100; });
    app::fireEvent(list, nullptr);
    // The list was emptied and refilled inside the first handler: the removed second handler does not run, the
    // new one runs from the next fire on.
    EXPECT_EQ(later, 0);
    ASSERT_EQ(list.size(), 1u);
    // The second fire finds just the handler that was added during the first one.
    app::fireEvent(list, nullptr);
    EXPECT_EQ(later, 1);
}

using MainViewDefaults = testsupport::FakeMainView;

// Returns the message of a std::runtime_error. If nothing is thrown, the returned text matches
// none of the expected messages, so the comparison fails readably. Exceptions of other types pass
// through to the test framework.
template <typename F> std::string thrownText(F&& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "nothing thrown";
}

TEST(ViewInterfaces, OptionalOperationsThrowTheirNamesOrDoTheLeastThing)
{
    MainViewDefaults main;
    // The interface's own body, as an implementation that does not override it gets it.
    EXPECT_EQ(thrownText([&] { main.app::IMainView::showMessageBoxYesNo(L"t", L"x"); }),
              "showMessageBoxYesNo: not implemented.");

    // The panel's own bodies, for the operations the fake does not override.
    fakeview::PropertyView panel;
    EXPECT_EQ(thrownText([&] { panel.app::IPropertyView::addFilenameParameter(L"c", L"g", L"l", L"p"); }),
              "addFilenameParameter: not implemented!");
    EXPECT_EQ(thrownText([&] { panel.collapse(L"c"); }), "collapse: not implemented!");
    EXPECT_EQ(thrownText([&] { panel.expand(L"c"); }), "expand: not implemented!");
    // Unlike the operations above, these two have a default that simply returns, so callers may
    // use them on a panel that does not support them.
    EXPECT_NO_THROW(panel.suspendUpdates());
    EXPECT_NO_THROW(panel.resumeUpdates());
    int runs = 0;
    // The default runs the function before it returns and skips an empty one, as the Qt panel
    // does.
    panel.invoke([&runs] { ++runs; });
    panel.invoke({});
    EXPECT_EQ(runs, 1);
}

TEST(ViewInterfaces, TheLiveViewActivationCarriesTheLiveViewAsSender)
{
    MainViewDefaults main;
    Sender liveView;
    app::IViewBase* seen = nullptr;
    main.onLiveViewActivated.push_back([&seen](app::IViewBase* sender) { seen = sender; });
    // The list belongs to main, but the sender is the live view. A handler must not take the
    // sender for the owner of the list.
    app::fireEvent(main.onLiveViewActivated, &liveView);
    EXPECT_EQ(seen, &liveView);
}

} // namespace
