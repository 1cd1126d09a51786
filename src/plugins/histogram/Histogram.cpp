#include "plugins/histogram/Histogram.h"

#include "orvix/Color.h"
#include "orvix/Graphics.h"
#include "orvix/PixelFormat.h"
#include "orvix/Services.h"
#include "plugin_framework/PluginBase.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace app {

Histogram::Histogram(Plugin::PluginContext* context, vyn::DeviceInfo device)
    : IWorkspace(context, std::move(device)), clockMs([] { return orvix::get_tick_ms(); })
{
    showZerosParameter = addBool(L"showZeros", false);
    channelsParameter = addList(L"channels", {L"RGB", L"R", L"G", L"B", L"Grayscale"}, L"RGB");
    displayModeParameter = addList(L"displayMode", {L"Linear", L"Logarithmic"}, L"Linear");
    if (!this->device.isEmpty())
        loadSettings();
}

Histogram::~Histogram()
{
    if (saveOnDestroy)
        saveSettings();
}

void Histogram::setDevice(const vyn::DeviceInfo& info)
{
    if (&info != &device)
        device = info;
    saveOnDestroy = true;
    loadSettings();
}

void Histogram::loadSettings()
{
    std::lock_guard lock(exchangeMutex);
    if (!settingsFile.load(*this, device))
        spdlog::error("Failed to load histogram settings for device '{0}'", Plugin::deviceKey(device));
}

void Histogram::saveSettings()
{
    std::lock_guard lock(exchangeMutex);
    if (!settingsFile.save(*this, device))
        spdlog::error("Failed to save histogram settings for device '{0}'", Plugin::deviceKey(device));
}

void Histogram::update(const kelpix::image_descriptor& frame)
{
    auto block = std::make_unique<HistogramBlock>(get_histogram(frame));
    std::unique_ptr<HistogramBlock> replaced;
    std::lock_guard lock(exchangeMutex);
    replaced = std::move(pending);
    pending = std::move(block);
    pendingFormat = frame.format;
}

void Histogram::takePending()
{
    std::unique_ptr<HistogramBlock> replaced;
    std::lock_guard lock(exchangeMutex);
    if (pending) {
        replaced = std::move(current);
        current = std::move(pending);
        currentFormat_ = pendingFormat;
    }
}

bool Histogram::checkInterval()
{
    const int64_t now = clockMs();
    int64_t last = lastComputeMs.load();
    if (now - last < 100)
        return false;
    return lastComputeMs.compare_exchange_strong(last, now);
}

bool Histogram::hasCurrent()
{
    std::lock_guard lock(exchangeMutex);
    return current != nullptr;
}

int32_t Histogram::currentFormat()
{
    std::lock_guard lock(exchangeMutex);
    return currentFormat_;
}

std::vector<float> Histogram::channel(int index)
{
    dataRequested = true;
    takePending();
    std::lock_guard lock(exchangeMutex);
    if (!current)
        return std::vector<float>(kHistogramBins, 0.0f);
    const float* first = current->data() + index * kHistogramBins;
    return std::vector<float>(first, first + kHistogramBins);
}

bool Histogram::showZeros()
{
    return showZerosParameter->getValue();
}

std::wstring Histogram::channels()
{
    std::lock_guard lock(settingsMutex);
    return channelsParameter->getValue();
}

std::wstring Histogram::displayMode()
{
    std::lock_guard lock(settingsMutex);
    return displayModeParameter->getValue();
}

void Histogram::setShowZeros(bool value)
{
    std::lock_guard lock(settingsMutex);
    showZerosParameter->setValue(value);
}

void Histogram::setChannels(const std::wstring& value)
{
    std::lock_guard lock(settingsMutex);
    channelsParameter->setValue(value);
}

void Histogram::setDisplayMode(const std::wstring& value)
{
    std::lock_guard lock(settingsMutex);
    displayModeParameter->setValue(value);
}

void Histogram::draw(orvix::Graphics& g, int x, int y, int width, int bandHeight)
{
    std::wstring mode, shown;
    bool zeros = false;
    {
        std::lock_guard lock(settingsMutex);
        mode = displayModeParameter->getValue();
        shown = channelsParameter->getValue();
        zeros = showZerosParameter->getValue();
    }
    takePending();
    int32_t format = 0;
    {
        std::lock_guard lock(exchangeMutex);
        if (current) {
            const bool linear = mode == L"Linear";
            static const float kLogBase = std::log(1.1f);
            for (int c = 0; c < 4; ++c) {
                for (int i = 0; i < kHistogramBins; ++i) {
                    const float v = (*current)[c * kHistogramBins + i];
                    displayBins[c][i] = linear || v <= 1.0f ? v : std::log(v) / kLogBase;
                }
            }
            hasData = true;
            format = currentFormat_;
        }
    }
    if (hasData && format != lastDrawnFormat) {
        lastDrawnFormat = format;
        if (format == orvix::MONO8 || format == orvix::MONO16) {
            channelsParameter->setValue(L"Grayscale");
            shown = L"Grayscale";
        }
    }

    static const orvix::Color fills[4] = {{160, 0, 0}, {0, 120, 0}, {8, 32, 196}, {128, 128, 128}};
    static const orvix::Color lines[4] = {{200, 0, 0}, {0, 160, 0}, {16, 64, 224}, {128, 128, 128}};
    auto largest = [this](int c) { return static_cast<int>(*std::max_element(displayBins[c], displayBins[c] + 256)); };

    g.pushTransform();
    g.translate(x, y);
    if (shown == L"RGB") {
        const float maximum = static_cast<float>(std::max({largest(0), largest(1), largest(2)}));
        for (int c = 0; c < 3; ++c) {
            const int height = c == 2 ? bandHeight - 1 : bandHeight;
            drawChannel(g, displayBins[c], fills[c], lines[c], width, height, maximum, 0, c * (bandHeight + plotGap),
                        zeros);
        }
    } else {
        const int c = shown == L"R" ? 0 : shown == L"G" ? 1 : shown == L"B" ? 2 : 3;
        drawChannel(g, displayBins[c], fills[c], lines[c], width, bandHeight, static_cast<float>(largest(c)), 0, 0,
                    zeros);
    }
    g.popTransform();
}

void Histogram::drawChannel(orvix::Graphics& g, const float* bins, orvix::Color fill, orvix::Color line, int width,
                            int height, float maximum, int x, int y, bool zeros)
{
    if (!hasData || width < 1 || height < 1)
        return;
    g.setBlendMode(orvix::BLEND_ALPHA);
    g.setLineWidth(1.0f);
    g.pushTransform();
    g.translate(x, y);
    // A canvas one pixel wide shows bin 0: the step is 0, not 255 / 0.
    const float step = width > 1 ? 255.0f / float(width - 1) : 0.0f;
    std::vector<int> tops(static_cast<size_t>(width));
    std::vector<int> firstBin(static_cast<size_t>(width));
    float p = 0.0f;
    for (int i = 0; i < width; ++i, p += step) {
        const int k = std::clamp(static_cast<int>(p), 0, 255);
        const int n = std::min(k + 1, 255);
        const int value = static_cast<int>(bins[k]) + static_cast<int>((bins[n] - bins[k]) * (p - float(k)));
        tops[i] = maximum > 0.0f ? height - static_cast<int>(float(value) / maximum * float(height)) : height;
        firstBin[i] = k;
    }
    for (int i = 0; i < width; ++i) {
        const int j = std::min(i + 1, width - 1);
        g.setColor(fill);
        g.setAlpha(0.5f);
        g.fillRect(i, tops[i], 1, std::max(1, height - tops[i]));
        g.setColor(line);
        g.setAlpha(1.0f);
        g.drawLine(float(i), float(tops[i]), float(j), float(tops[j]));
        g.fillRect(i, height, 1, 1);
    }
    if (zeros) {
        g.setColor(orvix::Color{196, 196, 64});
        for (int i = 0; i < width; ++i)
            if (bins[firstBin[i]] < 1.0f)
                g.fillRect(i, 0, 1, height);
    }
    g.popTransform();
}

} // namespace app
