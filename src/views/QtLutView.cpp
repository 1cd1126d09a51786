#include "views/QtLutView.h"

#include "helper/TextUtil.h"
#include "orvix/Color.h"
#include "orvix/Graphics.h"
#include "qtview/PictureBox.h"
#include "qtview/PropertyGrid.h"
#include "qtview/QtAccordion.h"
#include "view_controllers/LutCurve.h"

#include <QCloseEvent>
#include <QFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace app::QtView {

QtLutView::QtLutView(QWidget* parent) : QDockWidget(QStringLiteral("LUT"), parent)
{
    accordion_ = new QtAccordion(this);
    graphPage_ = accordion_->addPage(L"Graph");
    graphFrame_ = new QFrame(this);
    graphFrame_->setMinimumWidth(365);
    graphFrame_->setMinimumHeight(224);
    graphFrame_->setMaximumHeight(224);
    auto* frameLayout = new QVBoxLayout(graphFrame_);
    frameLayout->setContentsMargins(8, 8, 8, 8);
    pictureBox_ = new PictureBox(graphFrame_);
    frameLayout->addWidget(pictureBox_);
    graphPage_->content()->addWidget(graphFrame_);
    auto* graphGrid = new PropertyGrid(this);
    graphGrid->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::MinimumExpanding);
    modeList_ = graphGrid->addListParameter(L"Interpolation Mode", {L"Cubic", L"Linear", L"Raw"}, L"Cubic").second;
    graphPage_->content()->addWidget(graphGrid);

    parameterPage_ = accordion_->addPage(L"Parameter");
    auto* parameterGrid = new PropertyGrid(this);
    parameterGrid->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::MinimumExpanding);
    selectorList_ = parameterGrid->addListParameter(L"Selector", {}, L"").second;
    enableSwitch_ = parameterGrid->addBoolParameter(L"Enabled", false).second;
    auto [resetLabel, reset] = parameterGrid->addPushParameter(L"");
    resetLabel->setText(QString());
    reset->setText(QStringLiteral("Reset"));
    resetButton_ = reset;
    parameterPage_->content()->addWidget(parameterGrid);

    setWidget(accordion_);
    graphPage_->setExpanded(true);
    parameterPage_->setExpanded(true);
    setMinimumWidth(365);
    setMaximumSize(2160, 2160);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setContextMenuPolicy(Qt::PreventContextMenu);

    selectorList_->eventValueChanged.push_back([this](IViewBase*, std::wstring t) { selectorListChanged(t); });
    enableSwitch_->eventValueChanged.push_back([this](IViewBase*, bool v) { enableSwitchToggled(v); });
    modeList_->eventValueChanged.push_back([this](IViewBase*, std::wstring t) { modeListChanged(t); });
    reset->eventPushed.push_back([this](IViewBase*) { resetButtonClicked(); });
    pictureBox_->eventPaint = [this](orvix::Graphics* g) { graphPaint(g); };
    pictureBox_->eventMouseMove = [this](QMouseEvent* e) { graphMouseMove(e); };
    pictureBox_->eventMousePress = [this](QMouseEvent* e) { graphMousePress(e); };
    pictureBox_->eventMouseRelease = [this](QMouseEvent* e) { graphMouseRelease(e); };
    recalculateCurve(false);
}

QtLutView::~QtLutView() = default;

void QtLutView::closeEvent(QCloseEvent* event)
{
    fireEvent(onClosed, this);
    QDockWidget::closeEvent(event);
}

void QtLutView::resizeEvent(QResizeEvent* event)
{
    QDockWidget::resizeEvent(event);
    pictureBox_->update();
}

float QtLutView::graphWidth() const
{
    return float(pictureBox_->width() - 2 * margin_);
}

float QtLutView::graphHeight() const
{
    return float(pictureBox_->height() - 2 * margin_);
}

QPointF QtLutView::toWidget(orvix::Vec2<float> p) const
{
    const double gx = double(p.x) / double(std::max<std::int64_t>(indexRange(), 1)) * graphWidth();
    const double gy = double(p.y) / double(std::max<std::int64_t>(valueRange(), 1)) * graphHeight();
    return {margin_ + gx, pictureBox_->height() - margin_ - gy};
}

// ---- operations

void QtLutView::updateData(std::vector<std::wstring> selectors, std::wstring selector, const LutSelectorData& data)
{
    indexMin_ = data.indexMin;
    indexMax_ = data.indexMax;
    valueMin_ = data.valueMin;
    valueMax_ = data.valueMax;
    lutEnabled_ = data.enabled;
    points_ = data.points;
    mode_ = helper::toWide(data.mode);
    hovered_ = dragged_ = lastEdited_ = -1;
    {
        const QSignalBlocker block(selectorList_);
        selectorList_->clearEntries();
        selectorList_->setEntries(selectors);
        selectorList_->selectEntry(selector);
    }
    usable_ = rangesUsable();
    if (usable_) {
        // The table starts from this selector's own curve, in every mode: never from the previous selector's
        // table or from zeros that "Raw" would otherwise keep and write back.
        table_ = sampleLutTable(points_, mode_ == L"Linear" ? "Linear" : "Cubic", indexRange(), valueRange());
        points_ = sanitizeLutPoints(points_, indexRange(), valueRange());
        if (points_.size() < 2)
            points_ = defaultLutLine(indexRange(), valueRange());
    } else {
        table_.clear();
        points_.clear();
    }
    QWidget::setEnabled(usable_ && isEnabled());
    recalculateCurve(true);
    selectorList_->setEnabled(selectorList_->entries().size() != 1 && !selector.empty());
    updateWidgets();
}

void QtLutView::updateSelector(std::string selector)
{
    {
        const QSignalBlocker block(selectorList_);
        selectorList_->selectEntry(helper::toWide(selector));
    }
    fireCurveChanged();
}

void QtLutView::updateValue(std::int64_t value)
{
    const std::int64_t i = currentIndex_ - indexMin_;
    if (i < 0 || i >= std::int64_t(table_.size()))
        return;
    const std::int64_t entry = value - valueMin_;
    if (table_[size_t(i)] != entry) {
        table_[size_t(i)] = std::clamp<std::int64_t>(entry, 0, valueRange());
        modeList_->selectEntry(L"Raw");
    }
    updateWidgets();
}

void QtLutView::updateIndex(std::int64_t index)
{
    currentIndex_ = index;
}

void QtLutView::updateState(bool enabled)
{
    lutEnabled_ = enabled;
    updateWidgets();
}

std::vector<std::int64_t> QtLutView::computeLutValues(std::vector<orvix::Vec2<float>> points, std::string mode,
                                                      std::int64_t indexRange, std::int64_t valueRange)
{
    if (mode == "Raw")
        return {};
    return sampleLutTable(points, mode, indexRange, valueRange);
}

void QtLutView::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled && usable_);
}

// ---- table and widgets

void QtLutView::recalculateCurve(bool repaint)
{
    if (points_.size() >= 2 && mode_ != L"Raw" && usable_)
        table_ = sampleLutTable(points_, helper::toUtf8(mode_), indexRange(), valueRange());
    if (repaint)
        pictureBox_->update();
}

void QtLutView::updateWidgets()
{
    {
        const QSignalBlocker block(enableSwitch_);
        enableSwitch_->updateState(lutEnabled_, false, false);
    }
    {
        const QSignalBlocker block(modeList_);
        modeList_->selectEntry(mode_);
    }
    pictureBox_->update();
}

void QtLutView::fireCurveChanged()
{
    fireEvent(curveChangedHandlers, this, points_, table_);
}

void QtLutView::selectorListChanged(const std::wstring& text)
{
    hovered_ = dragged_ = lastEdited_ = -1;
    fireEvent(selectorChangedHandlers, this, text);
}

void QtLutView::enableSwitchToggled(bool state)
{
    lutEnabled_ = state;
    fireEvent(enableChangedHandlers, this, state);
    recalculateCurve(true);
}

void QtLutView::modeListChanged(const std::wstring& text)
{
    mode_ = text;
    fireEvent(modeChangedHandlers, this, text);
    recalculateCurve(true);
    if (mode_ != L"Raw")
        fireCurveChanged();
}

void QtLutView::resetButtonClicked()
{
    fireEvent(resetHandlers, this);
    recalculateCurve(true);
    fireCurveChanged();
}

// ---- mouse

void QtLutView::graphMouseMove(QMouseEvent* e)
{
    if (!usable_)
        return;
    const float gx = float(e->position().x()) - float(margin_);
    const float gy = float(pictureBox_->height() - margin_) - float(e->position().y());
    if (dragged_ < 0) {
        hovered_ = pointAt(e->position());
        if (hovered_ >= 0)
            pictureBox_->update();
        else
            updateWidgets();
        return;
    }
    const float n = float(indexRange());
    const float r = float(valueRange());
    const float y = std::clamp(std::trunc(gy / graphHeight() * r), 0.0f, r);
    float x;
    if (dragged_ == 0) {
        x = 0.0f;
    } else if (dragged_ == int(points_.size()) - 1) {
        x = n;
    } else {
        x = std::clamp(std::trunc(gx / graphWidth() * n), 0.0f, n);
        x = std::min(x, std::trunc(points_[size_t(dragged_) + 1].x - float(hitRadius_)));
        x = std::max(x, std::trunc(points_[size_t(dragged_) - 1].x + float(hitRadius_)));
    }
    points_[size_t(dragged_)] = {x, y};
    recalculateCurve(true);
    fireCurveChanged();
}

int QtLutView::pointAt(const QPointF& position) const
{
    const float gx = float(position.x()) - float(margin_);
    const float gy = float(pictureBox_->height() - margin_) - float(position.y());
    for (size_t i = 0; i < points_.size(); ++i) {
        const QPointF w = toWidget(points_[i]);
        const float px = float(w.x()) - float(margin_);
        const float py = float(pictureBox_->height() - margin_) - float(w.y());
        if (px - hitRadius_ <= gx && gx <= px + hitRadius_ && py - hitRadius_ <= gy && gy <= py + hitRadius_)
            return int(i);
    }
    return -1;
}

void QtLutView::graphMousePress(QMouseEvent* e)
{
    if (!usable_)
        return;
    // The pointer need not have moved since the points last changed, for instance onto a point that a right click
    // just put under it: what the press hits is where it happens.
    hovered_ = pointAt(e->position());
    if (e->button() == Qt::LeftButton) {
        if (hovered_ >= 0)
            dragged_ = hovered_;
    } else if (e->button() == Qt::RightButton) {
        if (mode_ != L"Raw") {
            if (hovered_ > 0 && hovered_ < int(points_.size()) - 1) {
                points_.erase(points_.begin() + hovered_);
                lastEdited_ = std::clamp(lastEdited_, -1, int(points_.size()) - 1);
                recalculateCurve(true);
            } else if (points_.size() >= 2) {
                const float gx = float(e->position().x()) - float(margin_);
                const float gy = float(pictureBox_->height() - margin_) - float(e->position().y());
                const float n = float(indexRange());
                const float r = float(valueRange());
                const float x = std::clamp(std::trunc(gx / graphWidth() * n), 0.0f, n);
                const float y = std::clamp(std::trunc(gy / graphHeight() * r), 0.0f, r);
                for (size_t i = 0; i + 1 < points_.size(); ++i) {
                    if (points_[i].x + float(hitRadius_) < x && x < points_[i + 1].x - float(hitRadius_)) {
                        points_.insert(points_.begin() + std::ptrdiff_t(i) + 1, orvix::Vec2<float>{x, y});
                        recalculateCurve(true);
                        break;
                    }
                }
            }
        }
        fireCurveChanged();
        hovered_ = pointAt(e->position());
    }
    updateWidgets();
}

void QtLutView::graphMouseRelease(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    lastEdited_ = dragged_;
    dragged_ = -1;
    pictureBox_->update();
}

// ---- painting

void QtLutView::graphPaint(orvix::Graphics* g)
{
    g->setBlendMode(orvix::BLEND_NONE);
    g->setColorRGB(255, 255, 255);
    g->setAlpha(1.0f);
    g->clear(orvix::Color{0x25, 0x25, 0x26, 0xFF});
    if (!isEnabled() || !usable_)
        return;
    const float W = graphWidth();
    const float H = graphHeight();
    const float R = float(valueRange());
    const float height = float(pictureBox_->height());
    const float width = float(pictureBox_->width());
    const float bw = W / float(table_.size() ? table_.size() : 1);
    g->setColor(orvix::Color{0x3f, 0x3f, 0x46, 0xFF});
    for (size_t i = 0; i < table_.size(); ++i) {
        const float h = float(table_[i]) / R * H;
        g->fillRectF(float(margin_) + float(i) * bw, float(margin_) + H - h, bw, h);
    }
    g->setColorARGB(0xFFFFFFFFu);
    g->drawLine(float(margin_), float(margin_), float(margin_), height - float(margin_ / 2));
    g->drawLine(float(margin_ / 2), height - float(margin_), width - float(margin_), height - float(margin_));
    if (mode_ == L"Raw")
        return;
    for (size_t i = 0; i + 1 < table_.size(); ++i) {
        g->drawLine(float(margin_) + float(i) * bw, float(margin_) + H - float(table_[i]) / R * H,
                    float(margin_) + float(i + 1) * bw, float(margin_) + H - float(table_[i + 1]) / R * H);
    }
    auto square = [&](size_t i, int inset) {
        const QPointF w = toWidget(points_[i]);
        g->fillRect(int(w.x()) - hitRadius_ + inset, int(w.y()) - hitRadius_ + inset, 2 * (hitRadius_ - inset),
                    2 * (hitRadius_ - inset));
    };
    g->setColorARGB(0xFF007ACCu);
    for (size_t i = 0; i < points_.size(); ++i)
        square(i, 0);
    if (hovered_ >= 0 && hovered_ < int(points_.size())) {
        g->setColorARGB(0xFFFF0000u);
        square(size_t(hovered_), 0);
    } else if (lastEdited_ >= 0 && lastEdited_ < int(points_.size())) {
        g->setColorARGB(0xFFFFFFFFu);
        square(size_t(lastEdited_), 0);
        g->setColorARGB(0xFF007ACCu);
        square(size_t(lastEdited_), 1);
    }
}

} // namespace app::QtView
