// The property panel's controller against the virtual colour camera and a recording panel.
#include "ViewControllerFixture.h"
#include "support/FakePropertyView.h"

#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "support/LogCapture.h"
#include "view_controllers/PropertyViewController.h"
#include "vyn/PropEnumeration.h"
#include "vyn/PropFloat.h"

#include <gtest/gtest.h>

#include <filesystem>

using fakeview::RowState;

namespace {

class PropertyPanel : public ViewControllerTest {
protected:
    void SetUp() override
    {
        ViewControllerTest::SetUp();
        openController();
        panel = std::make_unique<app::PropertyViewController>(&view);
        panel->reset(controller.get());
        ASSERT_TRUE(settle());
    }
    void TearDown() override
    {
        if (panel)
            panel->clear_notifications();
        panel.reset();
        ViewControllerTest::TearDown();
    }

    // Runs the panel's queue until every deferred row and the notification set-up ran.
    bool settle()
    {
        return runUntil([&] { return panel->pendingTimeouts() == 0; }, [&] { panel->process_pending_tasks(); });
    }
    bool until(const std::function<bool()>& condition)
    {
        return runUntil(condition, [&] { panel->process_pending_tasks(); });
    }

    // The first row of that kind whose heading or label mentions the text.
    template <typename R> R* find(const wchar_t* kind, const std::wstring& text)
    {
        for (size_t i = 0; i < view.rows.size(); ++i) {
            const auto& r = *view.rows[i];
            if (r.kind == kind &&
                (r.heading.find(text) != std::wstring::npos || r.label.find(text) != std::wstring::npos))
                return dynamic_cast<R*>(view.rowObjects[i].get());
        }
        return nullptr;
    }
    std::string rowList() const
    {
        std::string s;
        for (const auto& r : view.rows)
            s += helper::toUtf8(r->page + L" | " + r->heading + L" | " + r->label + L" | " + r->kind) + "\n";
        return s;
    }

    fakeview::PropertyView view;
    std::unique_ptr<app::PropertyViewController> panel;
};

using ExposureRow = fakeview::Floating<app::IPropertyViewExposureParameter>;
using FloatRow = fakeview::Floating<app::IPropertyViewAbsParameter>;

TEST_F(PropertyPanel, PagesFollowTheFixedOrderAndTheFirstIsExpandedWithItsRows)
{
    ASSERT_FALSE(view.pages.empty());
    EXPECT_EQ(view.pages.front(), L"Exposure");
    EXPECT_EQ(view.expanded, L"Exposure");
    EXPECT_TRUE(find<ExposureRow>(L"exposure", L"")) << rowList();
    // Every recorded row belongs to a heading of its own page.
    for (const auto& r : view.rows) {
        EXPECT_NE(std::find(view.headings.begin(), view.headings.end(), std::make_pair(r->page, r->heading)),
                  view.headings.end())
            << helper::toUtf8(r->label);
    }
    EXPECT_TRUE(view.buttonEnabled) << "the colour camera has user sets";
    EXPECT_GE(view.layouts, 1);
    EXPECT_EQ(panel->parameterList().size(), view.rows.size());
}

TEST_F(PropertyPanel, ExposureAndGainEditedInTheirRowsReachTheCameraAndTheRowsShowWhatItTook)
{
    auto* exposure = find<ExposureRow>(L"exposure", L"");
    auto* gain = find<FloatRow>(L"float", L"Gain");
    ASSERT_TRUE(exposure && gain) << rowList();

    exposure->setValue(0.02); // seconds
    auto map = deviceMap();
    EXPECT_NEAR(map.findFloat("ExposureTime").getValue(), 20000.0, 1.0);

    const double gainMax = map.findFloat("Gain").maximum();
    gain->setValue(gainMax / 2);
    EXPECT_NEAR(map.findFloat("Gain").getValue(), gainMax / 2, 1e-6);

    // A value the camera refuses: the row shows the camera's value again once the queue ran.
    gain->maximum = gainMax * 4;
    gain->setValue(gainMax * 3);
    EXPECT_TRUE(until([&] { return gain->value == gainMax / 2; })) << gain->value;
    EXPECT_EQ(gain->maximum, gainMax);
    EXPECT_NEAR(map.findFloat("Gain").getValue(), gainMax / 2, 1e-6);
}

TEST_F(PropertyPanel, AutomaticExposureLocksTheExposureRowAndMovesItsValue)
{
    auto* exposure = find<ExposureRow>(L"exposure", L"");
    ASSERT_TRUE(exposure);
    EXPECT_FALSE(exposure->locked);
    auto map = deviceMap();
    map.findFloat("ExposureTime").setValue(100000.0);
    ASSERT_TRUE(until([&] { return std::abs(exposure->value - 0.1) < 1e-6; })) << exposure->value;

    map.findEnumeration("ExposureAuto").setValue("Continuous");
    controller->start();
    EXPECT_TRUE(until([&] { return exposure->locked; }));
    // The camera's auto loop drives the time away from 100 ms; each step reaches the row.
    EXPECT_TRUE(until([&] { return exposure->value < 0.05; })) << exposure->value;
    controller->stop();
}

TEST_F(PropertyPanel, ResetRebuildsAndKeepsTheExpandedPagePerDevice)
{
    ASSERT_GE(view.pages.size(), 2u);
    const std::wstring second = view.pages[1];
    view.expanded = second;
    panel->reset(controller.get());
    ASSERT_TRUE(settle());
    EXPECT_EQ(view.expanded, second);
    // Rows of the expanded page are built at once, the others through the queue; all exist now.
    EXPECT_EQ(panel->parameterList().size(), view.rows.size());
}

TEST_F(PropertyPanel, ADeviceClosedBehindThePanelsBackIsNotTouchedByTheNextReset)
{
    // A configuration load closes every device and opens them again before the panel is reset.
    view.expanded = view.pages.back();
    const std::wstring expanded = view.expanded;
    openController(); // the previous controller is destroyed here
    panel->reset(controller.get());
    ASSERT_TRUE(settle());
    EXPECT_EQ(view.expanded, expanded) << "the same camera keeps its page";
    EXPECT_FALSE(view.rows.empty());
}

TEST_F(PropertyPanel, RefreshAllShowsTheDefaultsAfterTheUserSetWasLoaded)
{
    auto* gain = find<FloatRow>(L"float", L"Gain");
    ASSERT_TRUE(gain);
    auto map = deviceMap();
    panel->clear_notifications(); // nothing reaches the rows by notification now
    map.findFloat("Gain").setValue(map.findFloat("Gain").maximum());
    controller->resetToDefault();
    const double defaultGain = map.findFloat("Gain").getValue();
    EXPECT_NE(defaultGain, map.findFloat("Gain").maximum());
    panel = std::make_unique<app::PropertyViewController>(&view);
    panel->reset(controller.get());
    ASSERT_TRUE(settle());
    gain = find<FloatRow>(L"float", L"Gain");
    ASSERT_TRUE(gain);
    gain->value = -1;
    panel->refresh_all();
    EXPECT_EQ(gain->value, defaultGain);
}

TEST_F(PropertyPanel, AReleasedControllerIsNeverCalledWhileTheCameraKeepsChanging)
{
    auto map = deviceMap();
    map.findEnumeration("ExposureAuto").setValue("Continuous");
    controller->start();
    EXPECT_TRUE(waitFrames(3));
    panel->clear_notifications();
    panel.reset();
    // The camera goes on notifying; nothing may reach the released controller (the sanitizers prove it).
    EXPECT_TRUE(waitFrames(10));
    controller->stop();
}

} // namespace

namespace {

// With the shipped English texts: the program's own vocabulary is all there, and a category that only the camera
// names (no text can be shipped for it) shows the camera's name, with no line for each of its rows.
TEST_F(PropertyPanel, CategoriesOnlyTheCameraNamesShowItsNameAndTheRowsFindTheirTexts)
{
    const char* source = std::getenv("VANTREL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    helper::setResourceDirectory((std::filesystem::path(source) / "data").wstring());
    ASSERT_TRUE(Localization::loadLanguage(L"en-US"));
    testsupport::LogCapture log;
    panel->reset(controller.get());
    ASSERT_TRUE(settle());

    EXPECT_NE(std::find(view.pages.begin(), view.pages.end(), L"FocusControl"), view.pages.end()) << rowList();
    for (const auto& page : view.pages)
        EXPECT_EQ(page.find(L"Properties/"), std::wstring::npos) << helper::toUtf8(page);
    for (const auto& line : log.texts("error"))
        EXPECT_EQ(line.rfind("Missing localization key: Properties/Categories/", 0), 0u) << line;
}

} // namespace
