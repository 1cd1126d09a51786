// The filter settings dock over the filters of an open camera: switching a filter changes the live frame, rows
// edit the parameters, Reset brings back the defaults.
#include "../view_controllers/ViewControllerFixture.h"
#include "ViewsTestSupport.h"

#include "helper/Parameter.h"
#include "helper/ParameterContainer.h"
#include "qtview/FloatParameter.h"
#include "qtview/IntParameter.h"
#include "qtview/PropertyGrid.h"
#include "views/QtParameterViewBase.h"
#include "helper/TextUtil.h"
#include "vyn/PropFloat.h"

#include <QGridLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Walks the pipeline in its order and returns the first filter with exactly this name, or null if
// there is none. The fixture's handlers check for null; the tests name filters they expect to
// exist.
std::shared_ptr<filter::FilterBase> findFilter(filter::FilterPipeline& pipeline, const std::wstring& name)
{
    for (const auto& f : pipeline.filters())
        if (f->name() == name)
            return f;
    return nullptr;
}

// Stands in for the main controller: the dock's callbacks write to the open camera's filters, and
// refresh() rebuilds the rows from the filter's state, so a click travels from dock to filter to
// live frame and back.
class FilterDock : public ViewControllerTest {
protected:
    void SetUp() override
    {
        ViewControllerTest::SetUp();
        openController();
        // The mean byte of every frame that leaves the filter pass.
        controller->imageReadyCallback = [this](app::VideoDeviceController&, const kelpix::image_descriptor& d) {
            // Samples every fourth row and every third byte, which is enough for an average. In
            // the row offset, y is widened to size_t before the multiplication, so that the
            // product isn't limited to 32 bits.
            uint64_t sum = 0, n = 0;
            for (uint32_t y = 0; y < d.height; y += 4) {
                const uint8_t* row = d.data + size_t(y) * d.stride;
                for (uint32_t x = 0; x < d.stride; x += 3, ++n)
                    sum += row[x];
            }
            // A frame without bytes gives 0 instead of a division by zero. The mean is stored
            // before the frame is counted, so that a test woken by the count reads a mean at least
            // that recent.
            mean = n ? double(sum) / double(n) : 0.0;
            ++frames;
        };
        dock = std::make_unique<app::QtFilterSettingsView>(nullptr);
        dock->resize(380, 520);
        dock->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dock.get()));
        drive();
    }
    void TearDown() override
    {
        // Frames stop first because their callback writes into this fixture. The dock goes next,
        // while the controller its handlers reach through is still there; the base class cleans up
        // last.
        if (controller)
            controller->stop();
        dock.reset();
        ViewControllerTest::TearDown();
    }

    // What the main controller does with the dock: the filters' names, the chosen filter's rows while it is on.
    void drive()
    {
        std::vector<std::wstring> names;
        for (const auto& f : controller->filters().filters())
            names.push_back(f->name());
        // The list is filled before the handlers are attached, so the first selection is not
        // handled by them; the refresh() at the end builds its rows instead.
        dock->updateItems(names);
        dock->enabledChanged.push_back([this](app::IViewBase*, bool on) {
            if (auto f = findFilter(controller->filters(), dock->selectedItem()))
                f->setBool(L"Enabled", on);
            refresh();
        });
        dock->selectionChanged.push_back([this](app::IViewBase*, std::wstring) { refresh(); });
        refresh();
    }
    void refresh()
    {
        // Clearing comes first, so rows of the previous selection never stay, and a filter that is
        // switched off, or a name without a filter, leaves the list empty.
        dock->clearParameters();
        if (auto f = findFilter(controller->filters(), dock->selectedItem())) {
            if (f->isEnabled())
                dock->addParameters(f->getParameters());
            // This must not report back through enabledChanged: that handler calls refresh(),
            // which would lead here again without end.
            dock->setItemEnabled(f->isEnabled());
        }
        dock->setEnabled(true);
    }
    double meanAfterFrames(int n)
    {
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this method returns
        // a double. If the frames don't come, the failure is recorded and the last mean is
        // returned.
        EXPECT_TRUE(waitFrames(n));
        return mean.load();
    }

    std::unique_ptr<app::QtFilterSettingsView> dock;
    // Atomic, so that the frame callback may write it from another thread than the one the test
    // reads it on.
    std::atomic<double> mean{0.0};
};

TEST_F(FilterDock, SwitchingTheInvertFilterChangesTheLiveFrame)
{
    auto map = deviceMap();
    // A dark picture: the inverted one is bright.
    map.findFloat("ExposureTime").setValue(map.findFloat("ExposureTime").minimum());
    controller->start();
    const double plain = meanAfterFrames(3);
    // The limits 100 and 150 lie well apart, so noise can't pass for a switch. Where each byte b
    // becomes 255 - b, a mean of 40 turns into 215.
    EXPECT_LT(plain, 100.0);

    dock->setSelectedItem(L"Invert");
    ASSERT_EQ(dock->selectedItem(), L"Invert");
    // Clicks near the left edge at half height, where mouseClick would otherwise take the widget's
    // centre. The click runs the enabledChanged handler before it returns, so the filter can be
    // checked on the next line without waiting.
    QTest::mouseClick(dock->enabledSwitch(), Qt::LeftButton, {}, QPoint(8, dock->enabledSwitch()->height() / 2));
    ASSERT_TRUE(findFilter(controller->filters(), L"Invert")->isEnabled());
    EXPECT_GT(meanAfterFrames(3), 150.0);

    QTest::mouseClick(dock->enabledSwitch(), Qt::LeftButton, {}, QPoint(8, dock->enabledSwitch()->height() / 2));
    EXPECT_FALSE(findFilter(controller->filters(), L"Invert")->isEnabled());
    EXPECT_LT(meanAfterFrames(3), 100.0);
}

TEST_F(FilterDock, RowsEditTheParametersAndResetBringsBackTheDefaults)
{
    dock->setSelectedItem(L"BrightnessContrast");
    auto filter = findFilter(controller->filters(), L"BrightnessContrast");
    ASSERT_TRUE(filter);
    filter->setBool(L"Enabled", true);
    // The filter was enabled directly, not through the dock, so no handler ran; without this call
    // the dock would have no rows for it.
    refresh();
    EXPECT_TRUE(dock->enabledSwitch()->value());
    controller->start();
    EXPECT_TRUE(waitFrames(2));
    testviews::screenshot(dock.get(), "filter_dock");

    // Every number row changes its parameter; Reset restores the defaults through the same rows.
    auto* grid = dock->parametersGridWidget();
    int changed = 0;
    for (const auto& p : filter->getParameters()) {
        if (p->getType() == helper::INT || p->getType() == helper::FLOAT)
            ++changed;
    }
    // Without a number parameter the edits below would have nothing to act on.
    ASSERT_GT(changed, 0);
    // The editors of the grid's rows (the grid holds labels and editors side by side).
    for (int i = 0; i < grid->gridLayout()->count(); ++i) {
        // widget() is null for layout items that hold no widget, and the casts below then give
        // null too, so spacers and labels are both skipped.
        QWidget* w = grid->gridLayout()->itemAt(i)->widget();
        if (auto* row = dynamic_cast<app::QtView::IntParameter*>(w))
            row->setValue(7);
        else if (auto* f = dynamic_cast<app::QtView::FloatParameter*>(w))
            f->setValue(0.25);
    }
    // One difference is enough: 7 or 0.25 may happen to be a parameter's default, or may not fit
    // its range, so not every row can be required to differ.
    bool anyDiffers = false;
    for (const auto& p : filter->getParameters()) {
        if (auto i = std::dynamic_pointer_cast<helper::IntParameter>(p))
            anyDiffers |= i->getValue() != i->getDefault();
        if (auto f = std::dynamic_pointer_cast<helper::floatParameter>(p)) {
            anyDiffers |= f->getValue() != f->getDefault();
            EXPECT_EQ(f->getValue(), double(float(f->getValue()))) << "the row's single precision";
        }
    }
    EXPECT_TRUE(anyDiffers);
    ASSERT_TRUE(dock->resetButtonWidget());
    QTest::mouseClick(dock->resetButtonWidget(), Qt::LeftButton);
    for (const auto& p : filter->getParameters()) {
        if (auto i = std::dynamic_pointer_cast<helper::IntParameter>(p))
            EXPECT_EQ(i->getValue(), i->getDefault()) << helper::toUtf8(p->getName());
        // A tolerance is needed because the default passes through single precision: 0.1, for
        // example, comes back as about 0.1000000015.
        if (auto f = std::dynamic_pointer_cast<helper::floatParameter>(p))
            EXPECT_NEAR(f->getValue(), f->getDefault(), 1e-6) << helper::toUtf8(p->getName());
    }
}

TEST_F(FilterDock, TheSwitchIsSetWithoutAReportAndClosingTellsTheOwner)
{
    int reports = 0, closes = 0;
    // Added beside the fixture's own handler, so the count shows whether setItemEnabled() reports
    // anything to its listeners.
    dock->enabledChanged.push_back([&](app::IViewBase*, bool) { ++reports; });
    dock->onClosed.push_back([&](app::IViewBase*) { ++closes; });
    dock->setItemEnabled(true);
    EXPECT_TRUE(dock->enabledSwitch()->value());
    EXPECT_EQ(reports, 0);
    dock->updateItems({L"A", L"B"});
    EXPECT_EQ(dock->selectedItem(), L"A");
    dock->close();
    EXPECT_EQ(closes, 1);
}

TEST(ParameterDock, EveryKindGetsItsRowAndResetRestoresNumbersSwitchesAndLists)
{
    // No camera is needed here: the dock works on a bare container with one parameter of each
    // kind, added in the order the rows are checked in.
    helper::ParameterContainer params;
    params.addBool(L"Enabled", true);
    auto number = params.addIntWithDefault(L"Count", 5, 0, 10, 5);
    auto wide = params.addIntWithDefault(L"Wide", 0, -(int64_t(1) << 40), int64_t(1) << 40, 0);
    auto on = params.addBoolWithDefault(L"On", false, false);
    auto choice = params.addListWithDefault(L"Choice", {L"a", L"b"}, L"a", L"a");
    auto text = params.addStringWithDefault(L"Text", L"x", L"x");
    auto colour = params.addColorWithDefault(L"Colour", 0xFF102030u, 0xFF102030u);
    ASSERT_TRUE(number && wide && on && choice && text && colour);

    app::QtView::QtParameterViewBase dock(L"Items", nullptr);
    std::vector<QColor> initials;
    // Replaces the colour dialog with a fixed answer, so nothing modal blocks the test, and
    // records the colour each opening starts from.
    dock.pickColor = [&](const QColor& initial) {
        initials.push_back(initial);
        return QColor(0x40, 0x50, 0x60);
    };
    dock.addParameters(params.getParameters());
    dock.show();
    auto* grid = dock.parametersGridWidget();
    // Count, Wide, On, Choice, Text, Colour and Reset: "Enabled" has the General page's switch instead.
    EXPECT_EQ(grid->gridLayout()->rowCount(), 8); // and the stretch below the rows

    // Editors sit in column 3, with rows counted from 0 in the order of adding and "Enabled" left
    // out: Count is 0, Text 4, Colour 5. A parameter inserted above shifts these numbers, and a
    // cast to the wrong kind then gives a null pointer.
    auto editorAt = [&](int row) { return grid->gridLayout()->itemAtPosition(row, 3)->widget(); };
    dynamic_cast<app::QtView::IntParameter*>(editorAt(0))->setValue(9);
    dynamic_cast<app::QtView::IntParameter*>(editorAt(1))->setValue(int64_t(1) << 38);
    dynamic_cast<app::QtView::BoolParamater*>(editorAt(2))->setValue(true);
    dynamic_cast<app::QtView::ListParameter*>(editorAt(3))->selectEntry(L"b");
    auto* colourButton = dynamic_cast<QPushButton*>(editorAt(5));
    ASSERT_TRUE(colourButton);
    // The button leaves out the top byte, the alpha: 0xFF102030 reads #102030. The picked QColor
    // is opaque by default, hence the FF in the value expected after the clicks.
    EXPECT_EQ(colourButton->text(), QStringLiteral("#102030"));
    QTest::mouseClick(colourButton, Qt::LeftButton);
    // The second click is what shows the starting colour: by then the value is already the picked
    // one.
    QTest::mouseClick(colourButton, Qt::LeftButton);
    EXPECT_EQ(colour->getValue(), 0xFF405060u);
    EXPECT_EQ(colourButton->text(), QStringLiteral("#405060"));
    ASSERT_EQ(initials.size(), 2u);
    EXPECT_EQ(initials[1], QColor(0x10, 0x20, 0x30)) << "the dialog starts from the colour the row was built with";
    EXPECT_EQ(number->getValue(), 9);
    EXPECT_EQ(wide->getValue(), int64_t(1) << 38) << "beyond 32 bits, unchanged";
    EXPECT_TRUE(on->getValue());
    EXPECT_EQ(choice->getValue(), L"b");

    QTest::mouseClick(dock.resetButtonWidget(), Qt::LeftButton);
    EXPECT_EQ(number->getValue(), 5);
    EXPECT_EQ(wide->getValue(), 0);
    EXPECT_FALSE(on->getValue());
    EXPECT_EQ(choice->getValue(), L"a");
    EXPECT_EQ(colour->getValue(), 0xFF405060u) << "colours keep their value";
}

} // namespace
