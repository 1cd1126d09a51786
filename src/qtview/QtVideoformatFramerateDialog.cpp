#include "qtview/QtVideoformatFramerateDialog.h"

#include "helper/TextUtil.h"
#include "qtview/PropertyGrid.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QVBoxLayout>

#include <charconv>
#include <cwchar>

#include <spdlog/spdlog.h>

namespace app::QtView {
namespace {

std::wstring resolutionText(orvix::Vec2<int> r)
{
    return std::to_wstring(r.x) + L"x" + std::to_wstring(r.y);
}

} // namespace

QtVideoformatFramerateDialog::QtVideoformatFramerateDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("videoFormatDialog"));
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid_ = new PropertyGrid(this);
    pixelFormatRow_ = grid_->addListParameter(L"Pixelformat:", {}, L"").second;
    resolutionRow_ = grid_->addListParameter(L"Resolution:", {}, L"").second;
    frameRateRow_ = grid_->addListParameter(L"Framerate:", {}, L"").second;
    pixelFormatRow_->eventValueChanged.push_back([this](IViewBase*, std::wstring t) { pixelFormatChosen(t); });
    resolutionRow_->eventValueChanged.push_back([this](IViewBase*, std::wstring t) { resolutionChosen(t); });
    frameRateRow_->eventValueChanged.push_back([this](IViewBase*, std::wstring t) { frameRateChosen(t); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addWidget(buttons_);
    setMinimumWidth(480);
    setMaximumSize(640, 480);
}

QtVideoformatFramerateDialog::~QtVideoformatFramerateDialog() = default;

void QtVideoformatFramerateDialog::setDevice(std::string modelName, std::string serialNumber)
{
    setWindowTitle(QString::fromStdString(modelName + "(" + serialNumber + ")"));
    if (!pixelFormatsProvider) {
        return;
    }
    const std::vector<std::string> formats = pixelFormatsProvider();
    if (formats.empty()) {
        return;
    }
    std::vector<std::wstring> entries;
    for (const std::string& f : formats) {
        entries.push_back(helper::toWide(f));
    }
    pixelFormatRow_->setEntries(entries);
    pixelFormatRow_->selectEntry(entries.front());
    choosePixelFormat(formats.front());
    fillFrameRates();
}

void QtVideoformatFramerateDialog::choosePixelFormat(const std::string& name)
{
    const std::vector<orvix::Vec2<int>> resolutions = resolutionsProvider(name);
    if (resolutions.empty()) {
        return;
    }
    std::vector<std::wstring> texts;
    for (const auto& r : resolutions) {
        texts.push_back(resolutionText(r));
    }
    resolutionRow_->clearEntries();
    resolutionRow_->setEntries(texts);
    resolutionRow_->selectEntry(texts.front());
}

void QtVideoformatFramerateDialog::fillFrameRates()
{
    const std::vector<double> rates = frameRatesProvider();
    if (rates.empty()) {
        return;
    }
    std::vector<std::wstring> texts;
    for (double r : rates) {
        wchar_t buffer[64];
        std::swprintf(buffer, 64, L"%f", r);
        texts.emplace_back(buffer);
    }
    frameRateRow_->clearEntries();
    frameRateRow_->setEntries(texts);
    frameRateRow_->selectEntry(texts.front());
}

void QtVideoformatFramerateDialog::pixelFormatChosen(const std::wstring& text)
{
    const std::string name = helper::toUtf8(text);
    for (const std::string& f : pixelFormatsProvider()) {
        if (f == name) {
            pixelFormat_ = f;
            fireEvent(pixelformatChanged, static_cast<IViewBase*>(this), pixelFormat_);
            choosePixelFormat(pixelFormat_);
            return;
        }
    }
}

void QtVideoformatFramerateDialog::resolutionChosen(const std::wstring& text)
{
    for (const auto& r : resolutionsProvider(pixelFormat_)) {
        if (resolutionText(r) == text) {
            resolution_ = r;
            fireEvent(resolutionChanged, static_cast<IViewBase*>(this), r);
            fillFrameRates();
            return;
        }
    }
}

void QtVideoformatFramerateDialog::frameRateChosen(const std::wstring& text)
{
    const std::string s = helper::toUtf8(text);
    double v = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (error != std::errc() || end == s.data()) {
        spdlog::warn("QtVideoformatFramerateDialog: not a frame rate: {}", s);
        return;
    }
    frameRate_ = v;
    fireEvent(framerateChanged, static_cast<IViewBase*>(this), static_cast<float>(v));
}

void QtVideoformatFramerateDialog::finish(bool accepted)
{
    if (finished_) {
        return;
    }
    finished_ = true;
    fireEvent(dialogFinished, static_cast<IViewBase*>(this), accepted);
}

// OK, Cancel, Esc and the close button all end here, so that the answer is given once whichever way the dialog
// went.
void QtVideoformatFramerateDialog::done(int result)
{
    finish(result == QDialog::Accepted);
    QDialog::done(result);
}

void QtVideoformatFramerateDialog::closeEvent(QCloseEvent* event)
{
    finish(false);
    QDialog::closeEvent(event);
}

} // namespace app::QtView
