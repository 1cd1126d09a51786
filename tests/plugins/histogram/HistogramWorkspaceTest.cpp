#include "../../app/FakeDevice.h"
#include "../../app/PluginFixture.h"
#include "orvix/RecordingDriver.h"
#include "support/FakePropertyView.h"
#include "support/TempHome.h"

#include "plugins/histogram/Histogram.h"
#include "plugins/histogram/PluginHistogram.h"

#include "orvix/Graphics.h"
#include "orvix/PixelFormat.h"
#include "plugin_framework/PluginHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using app::Histogram;

namespace {

std::vector<uint8_t> monoPixels(uint8_t value)
{
    return std::vector<uint8_t>(64 * 8, value);
}

kelpix::image_descriptor mono(std::vector<uint8_t>& pixels, int format = orvix::MONO8)
{
    kelpix::image_descriptor d;
    d.format = format;
    d.width = 64;
    d.height = 8;
    d.stride = 64;
    d.data = pixels.data();
    return d;
}

class HistogramWorkspace : public TwoCameras {
protected:
    std::filesystem::path settingsFile(const vyn::DeviceInfo& d)
    {
        return app::deviceSettingsPath(d, L"histogram2.json");
    }

    testsupport::TempHome home;
    NullContext context;
};

} // namespace

TEST_F(HistogramWorkspace, NewestUpdateWinsAndAccessorsAskForData)
{
    Histogram h(&context, first);
    EXPECT_EQ(h.red(), std::vector<float>(256, 0.0f)); // no frame yet
    EXPECT_TRUE(h.takeRequest());
    EXPECT_FALSE(h.takeRequest());

    auto dark = monoPixels(10), bright = monoPixels(250);
    h.update(mono(dark));
    h.update(mono(bright)); // before the GUI took the first: only the second is shown
    const auto gray = h.gray();
    EXPECT_EQ(gray[250], 32.0f); // 8 columns x 4 rows
    EXPECT_EQ(gray[10], 0.0f);
    EXPECT_EQ(h.currentFormat(), orvix::MONO8);

    int64_t now = 1000;
    h.clockMs = [&] { return now; };
    EXPECT_TRUE(h.checkInterval());
    now += 99;
    EXPECT_FALSE(h.checkInterval());
    now += 1;
    EXPECT_TRUE(h.checkInterval());
}

TEST_F(HistogramWorkspace, SettingsSurviveTheWorkspaceAndABrokenFileIsKept)
{
    {
        Histogram h(&context, first);
        h.setShowZeros(true);
        h.setDisplayMode(L"Logarithmic");
        h.setChannels(L"G");
        h.setChannels(L"Purple"); // not a choice: ignored
    }
    ASSERT_TRUE(std::filesystem::exists(settingsFile(first)));
    EXPECT_EQ(settingsFile(first).filename().string(), "VC-1 11histogram2.json");
    {
        Histogram h(&context, first);
        EXPECT_TRUE(h.showZeros());
        EXPECT_EQ(h.displayMode(), L"Logarithmic");
        EXPECT_EQ(h.channels(), L"G");
    }

    std::ofstream(settingsFile(second)) << "{ \"parameters\": [ broken";
    {
        Histogram h(&context, second);
        EXPECT_EQ(h.channels(), L"RGB");
        EXPECT_EQ(countLog("Failed to load histogram settings for device 'VC-2 22'"), 1u);
    }
    EXPECT_TRUE(std::filesystem::exists(settingsFile(second).wstring() + L".broken"));
}

// A workspace kept after its device closed must not write its older settings over those of the device's next
// workspace when the plug-in unloads.
TEST_F(HistogramWorkspace, KeptWorkspaceDoesNotOverwriteNewerSettings)
{
    app::PluginHistogram plugin(&context);
    plugin.deviceOpened(first);
    plugin.getWorkspace<Histogram>(first)->setChannels(L"R");
    plugin.deviceClosed(first);
    plugin.deviceOpened(first);
    auto reopened = plugin.getWorkspace<Histogram>(first);
    EXPECT_EQ(reopened->channels(), L"R");
    reopened->setChannels(L"B");
    reopened.reset();
    plugin.onUnload();

    Histogram h(&context, first);
    EXPECT_EQ(h.channels(), L"B");
}

TEST_F(HistogramWorkspace, FramesAreComputedOnlyWhenSomebodyLooks)
{
    app::PluginHistogram plugin(&context);
    auto h = plugin.getWorkspace<Histogram>(first);
    int64_t now = 0;
    h->clockMs = [&] { return now; };
    auto pixels = monoPixels(77);
    now = 1000;
    plugin.frameReceived(first, mono(pixels)); // dock closed, no script asked
    EXPECT_FALSE(h->hasCurrent());
    h->takeRequest();
    (void)h->gray(); // a script asks
    now += 100;
    plugin.frameReceived(first, mono(pixels));
    EXPECT_EQ(h->gray()[77], 32.0f);
}

TEST_F(HistogramWorkspace, TheOpenDockComputesOnlyTheDeviceItShows)
{
    // A context whose dock shows the selected device.
    struct DockContext : NullContext {
        std::shared_ptr<FakeDevice> selected = std::make_shared<FakeDevice>();
        fakeview::PropertyView dock;
        app::IPropertyView* addDockView(const std::wstring&) override { return &dock; }
        std::shared_ptr<app::IPluginDevice> selectedDevice() override { return selected; }
    } dockContext;
    dockContext.selected->info = first;
    app::PluginHistogram plugin(&dockContext);
    plugin.onShowHistogramDialog();
    ASSERT_NE(plugin.dialog(), nullptr);
    auto shown = plugin.getWorkspace<Histogram>(first);
    auto other = plugin.getWorkspace<Histogram>(second);
    int64_t now = 1000;
    shown->clockMs = other->clockMs = [&] { return now; };
    auto pixels = monoPixels(77);
    auto computed = [](Histogram& h) {
        h.takePending();
        return h.hasCurrent();
    };
    plugin.frameReceived(first, mono(pixels));
    plugin.frameReceived(second, mono(pixels));
    EXPECT_TRUE(computed(*shown));
    EXPECT_FALSE(computed(*other));

    // Selecting the other device moves the dock, and the computation, to it.
    dockContext.selected->info = second;
    plugin.deviceSelected(second);
    now += 100;
    plugin.frameReceived(second, mono(pixels));
    EXPECT_TRUE(computed(*other));
}

TEST_F(HistogramWorkspace, DrawsOnANarrowCanvasAndSwitchesMonoToGray)
{
    auto driver = std::make_shared<orvixtest::RecordingDriver>();
    // A surface wide enough for the widest canvas below: what falls outside it never reaches the driver.
    orvix::Graphics g(driver, std::make_shared<orvixtest::FixedContext>(256, 300));
    Histogram h(&context, first);
    EXPECT_EQ(h.channels(), L"RGB");
    h.draw(g, 0, 5, 1, 87);
    EXPECT_TRUE(driver->callsStarting("fillRect").empty()); // no histogram yet

    auto pixels = monoPixels(0);
    h.update(mono(pixels));
    h.draw(g, 0, 5, 1, 87); // one column, from bin 0 (full height: every sample is 0)
    EXPECT_EQ(h.channels(), L"Grayscale");
    const auto rects = driver->callsStarting("fillRect");
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], "fillRect 0 0 1 87");
    EXPECT_EQ(rects[1], "fillRect 0 87 1 1");

    // Empty bins shown: a canvas of 256 columns marks every column but that of bin 0.
    driver->calls.clear();
    h.setShowZeros(true);
    h.draw(g, 0, 5, 256, 87);
    // A bar and a base pixel per column, and a mark over each column of an empty bin (all but bin 0's).
    EXPECT_EQ(driver->callsStarting("fillRect").size(), 256u * 2 + 255);
}
