// The property panel of the main window filled by its controller from the virtual colour camera.
#include "../view_controllers/ViewControllerFixture.h"
#include "ViewsTestSupport.h"

#include "VYNUtil/PropertyElement.h"
#include "VYNUtil/PropertyInterfaceBase.h"
#include "VYNUtil/PropertyItem.h"
#include "qtview/FloatParameter.h"
#include "qtview/QtPropertyView.h"
#include "qtview/QtPropertyViewRows.h"
#include "view_controllers/PropertyViewController.h"
#include "vyn/PropEnumeration.h"
#include "vyn/PropFloat.h"

#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Shows a parentless property view and fills it through a PropertyViewController bound to the base
// fixture's controller. The panel is made with a raw pointer to the dock and bound to a raw
// pointer to the controller, so the dock is built before it, and it goes before both of them.
class PropertyPanelDock : public ViewControllerTest {
protected:
    void SetUp() override
    {
        ViewControllerTest::SetUp();
        openController();
        // The handlers look up `panel` through `this` when a button is pressed, so they can be set
        // up here while `panel` is still null.
        std::vector<app::ButtonDesc> buttons{
            {"Update", [this] { panel->refresh_all(); }, false},
            {"Reset",
             [this] {
                 controller->resetToDefault();
                 panel->refresh_all();
             },
             true},
        };
        dock = std::make_unique<app::QtView::QtPropertyView>(L"Device Properties", nullptr, true, true, false,
                                                             std::move(buttons));
        dock->resize(420, 720);
        dock->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dock.get()));
        panel = std::make_unique<app::PropertyViewController>(dock.get());
        panel->reset(controller.get());
        // The pump runs the panel's queued tasks during the wait, so a test starts with no timeout
        // pending.
        ASSERT_TRUE(runUntil([&] { return panel->pendingTimeouts() == 0; }, pump()));
    }
    void TearDown() override
    {
        // `panel` is still null if SetUp returned early at the exposure check.
        if (panel)
            panel->clear_notifications();
        panel.reset();
        dock.reset();
        ViewControllerTest::TearDown();
    }
    std::function<void()> pump()
    {
        return [this] { panel->process_pending_tasks(); };
    }
    // The row of the element with that key in the group with that key.
    template <typename R> std::shared_ptr<R> row(const std::string& group, const std::string& element)
    {
        // Entries hold their property weakly, so one whose property is gone is skipped. The result
        // is null when no key pair matches and also when the row is not an R, so callers must
        // check it.
        for (const auto& p : panel->parameterList()) {
            auto w = p.property.lock();
            if (w && w->element()->key() == element && w->element()->item()->key() == group)
                return std::dynamic_pointer_cast<R>(p.row);
        }
        return nullptr;
    }

    std::unique_ptr<app::QtView::QtPropertyView> dock;
    std::unique_ptr<app::PropertyViewController> panel;
};

TEST_F(PropertyPanelDock, ExposureAndGainRowsWriteTheCameraAndFollowItsAutomaticExposure)
{
    EXPECT_EQ(dock->getExpandedCategory(), L"Exposure");
    auto exposure = row<app::IPropertyViewExposureParameter>("Exposure", "Value");
    auto gain = row<app::IPropertyViewAbsParameter>("Gain", "Value");
    ASSERT_TRUE(exposure && gain);
    auto map = deviceMap();

    // The row works in seconds and the camera in microseconds: 0.05 becomes 50000.
    exposure->setValue(0.05);
    EXPECT_NEAR(map.findFloat("ExposureTime").getValue(), 50000.0, 1.0);
    gain->setValue(6.0);
    EXPECT_NEAR(map.findFloat("Gain").getValue(), 6.0, 1e-6);
    testviews::screenshot(dock.get(), "property_panel");

    // Automatic exposure: the row's slider is locked and its value follows the camera.
    auto* exposureRow = dynamic_cast<app::QtView::QtPropertyViewExposureParameter*>(exposure.get());
    ASSERT_TRUE(exposureRow);
    auto* editor = exposureRow->editor();
    auto* slider = editor->findChild<QSlider*>();
    ASSERT_TRUE(slider);
    EXPECT_TRUE(slider->isEnabled());
    // Written to the camera directly, so the slider can be locked only if the panel notices the
    // change itself.
    map.findEnumeration("ExposureAuto").setValue("Continuous");
    EXPECT_TRUE(runUntil([&] { return !slider->isEnabled(); }, pump()));
    // The camera's auto loop brings the time down towards about 5 ms; the row goes along.
    controller->start();
    // The row stood at 0.05, so a value below 0.03 shows that it moved.
    EXPECT_TRUE(runUntil([&] { return editor->value() < 0.03; }, pump())) << editor->value();
    controller->stop();
    // Polled, because the camera's last change may reach the row late; 5000 on the camera must
    // show as 0.005 here.
    EXPECT_TRUE(runUntil(
        [&] { return std::abs(editor->value() - map.findFloat("ExposureTime").getValue() / 1e6) < 1e-5; }, pump()))
        << editor->value();
    testviews::screenshot(dock.get(), "property_panel_auto_exposure");
}

} // namespace
