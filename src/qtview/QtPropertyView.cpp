#include "qtview/QtPropertyView.h"

#include "helper/Parameter.h"
#include "qtview/QtAccordion.h"
#include "qtview/QtPropertyViewRows.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace app::QtView {
namespace {

const char* firstButtonStyle =
    "QPushButton{ \tborder-right: none; \tborder-top: 1px solid #3f3f46; \tborder-bottom: 1px solid #3f3f46; "
    "\tborder-left: none;}QPushButton:hover{ \tborder: 1px solid #007acc;\tpadding-left: 0px;}QPushButton:pressed{ "
    "\tbackground-color: #007acc;\tborder: 1px solid #007acc;\tpadding-left: 0px;}";
const char* nextButtonStyle =
    "QPushButton{ \tborder-right: none; \tborder-top: 1px solid #3f3f46; \tborder-bottom: 1px solid #3f3f46; "
    "\tborder-left: 1px solid #3f3f46;}QPushButton:hover{ \tborder: 1px solid #007acc;\tpadding-left: "
    "1px;}QPushButton:pressed{ \tbackground-color: #007acc;\tborder: 1px solid #007acc;\tpadding-left: 1px;}";

} // namespace

QtPropertyView::QtPropertyView(const std::wstring& title, QWidget* parent, bool withDescription, bool grouped,
                               bool multiOpen, std::vector<ButtonDesc> buttons)
    : QDockWidget(QString::fromStdWString(title), parent), grouped_(grouped)
{
    setObjectName(QString::fromStdWString(title));
    accordion_ = new QtAccordion(this);
    accordion_->setMultiExpand(multiOpen);
    QFrame* buttonRow = nullptr;
    if (!buttons.empty()) {
        buttonRow = new QFrame(this);
        auto* row = new QHBoxLayout(buttonRow);
        row->setSpacing(0);
        row->setContentsMargins(0, 0, 0, 0);
        bool first = true;
        for (const ButtonDesc& desc : buttons) {
            auto* button = new QPushButton(QString::fromStdString(desc.text), buttonRow);
            if (desc.flag) {
                flaggedButton_ = button;
            }
            connect(button, &QPushButton::clicked, this, [handler = desc.handler] { handler(); });
            button->setStyleSheet(QString::fromUtf8(first ? firstButtonStyle : nextButtonStyle));
            first = false;
            row->addWidget(button);
        }
    }
    auto* frame = new QFrame(this);
    auto* grid = new QGridLayout(frame);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setRowStretch(0, 0);
    if (buttonRow != nullptr) {
        grid->addWidget(buttonRow, 0, 0);
        grid->setRowStretch(1, 1);
    }
    grid->addWidget(accordion_, 1, 0);
    if (withDescription) {
        titleLabel_ = new QLabel(frame);
        titleLabel_->setObjectName(QStringLiteral("descriptionTitle"));
        titleLabel_->setFixedHeight(32);
        titleLabel_->setStyleSheet(QStringLiteral(
            "QLabel{ \tmargin-top: 4px;\tfont-size: 13px;\tfont-weight: bold;\tborder-right: none; \tborder-top: 1px "
            "solid #3f3f46; \tborder-bottom: none; \tborder-left: none;}"));
        grid->addWidget(titleLabel_, 2, 0);
        grid->setRowStretch(2, 0);
        descriptionLabel_ = new QLabel(frame);
        descriptionLabel_->setObjectName(QStringLiteral("descriptionText"));
        descriptionLabel_->setMargin(4);
        descriptionLabel_->setFixedHeight(96);
        descriptionLabel_->setWordWrap(true);
        descriptionLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        descriptionLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        descriptionLabel_->setStyleSheet(QStringLiteral(
            "QLabel{ \tborder-right: none; \tborder-top: none; \tborder-bottom: none; \tborder-left: none;}"));
        grid->addWidget(descriptionLabel_, 3, 0);
        grid->setRowStretch(3, 0);
    }
    setWidget(frame);
    setMinimumWidth(360);
    setMaximumSize(2160, 2160);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

QtPropertyView::~QtPropertyView() = default;

QtAccordionPage* QtPropertyView::findPage(const std::wstring& title) const
{
    for (QtAccordionPage* page : accordion_->pages()) {
        if (page->title() == title) {
            return page;
        }
    }
    return nullptr;
}

void QtPropertyView::relayOut(QtAccordionPage* page)
{
    page->setExpanded(false);
    page->content()->update();
    page->updateSize();
    page->setExpanded(true);
}

void QtPropertyView::closeView()
{
    close();
}

void QtPropertyView::clearCategory(const std::wstring& title)
{
    for (QtAccordionPage* page : accordion_->pages()) {
        if (page->title() == title && page->content()->count() > 0) {
            QLayoutItem* item = page->content()->takeAt(0);
            QWidget* w = item->widget();
            delete item;
            for (auto it = groupGrids_.begin(); it != groupGrids_.end();) {
                it = it->second == w ? groupGrids_.erase(it) : std::next(it);
            }
            delete w;
            return;
        }
    }
}

void QtPropertyView::clearView()
{
    accordion_->clear();
    groupGrids_.clear();
    canvasFrame_ = nullptr;
    canvasPage_ = nullptr;
}

void QtPropertyView::addCategory(const std::wstring& title)
{
    if (findPage(title) == nullptr) {
        accordion_->addPage(title);
    }
}

PropertyGrid* QtPropertyView::getPropertyGrid(const std::wstring& category, const std::wstring& group)
{
    if (grouped_) {
        QtAccordionPage* page = findPage(category);
        const std::wstring key = category + L"_" + group;
        if (page != nullptr) {
            const auto it = groupGrids_.find(key);
            if (it != groupGrids_.end()) {
                return it->second;
            }
        } else {
            page = accordion_->addPage(category);
        }
        auto* header = new QLabel(QString::fromStdWString(group));
        header->setObjectName(QStringLiteral("Label"));
        header->setStyleSheet(
            QStringLiteral("QLabel{ \tpadding-left: 16px;\tbackground-color: #3f3f46;\tborder: none;   "
                           "min-height: 24px;   max-height: 24px;}"));
        page->content()->addWidget(header);
        auto* grid = new PropertyGrid(this);
        grid->setObjectName(QStringLiteral("grid"));
        page->content()->addWidget(grid);
        groupGrids_[key] = grid;
        return grid;
    }
    QtAccordionPage* page = findPage(group);
    if (page != nullptr && page->content()->count() > 0) {
        if (auto* grid = dynamic_cast<PropertyGrid*>(page->content()->itemAt(0)->widget())) {
            return grid;
        }
    }
    if (page == nullptr) {
        page = accordion_->addPage(group);
    }
    auto* grid = new PropertyGrid(this);
    page->content()->addWidget(grid);
    return grid;
}

void QtPropertyView::refreshLayout()
{
    setUpdatesEnabled(false);
    for (QtAccordionPage* page : accordion_->pages()) {
        page->content()->update();
    }
    accordion_->update();
    setUpdatesEnabled(true);
}

std::wstring QtPropertyView::getExpandedCategory()
{
    for (QtAccordionPage* page : accordion_->pages()) {
        if (page->isExpanded()) {
            return page->title();
        }
    }
    return {};
}

void QtPropertyView::setExpandedCategory(const std::wstring& title)
{
    const auto pages = accordion_->pages();
    if (pages.empty()) {
        return;
    }
    QtAccordionPage* page = findPage(title.empty() ? pages.front()->title() : title);
    if (page != nullptr) {
        page->updateSize();
        page->setExpanded(true);
    }
}

void QtPropertyView::addParameters(const std::wstring& category, std::vector<std::shared_ptr<helper::Parameter>> params)
{
    PropertyGrid* grid = getPropertyGrid(std::wstring(), category);
    for (const std::shared_ptr<helper::Parameter>& p : params) {
        const std::wstring label = p->getDescription().empty() ? p->getName() : p->getDescription();
        if (label == L"Enabled") {
            continue;
        }
        auto changed = [this, label] { fireEvent(onParameterChanged, static_cast<IViewBase*>(this), label); };
        switch (p->getType()) {
        case helper::INT: {
            auto param = std::static_pointer_cast<helper::IntParameter>(p);
            IntParameter* editor =
                grid->addIntParameter(label, param->getMin(), param->getMax(), param->getValue()).second;
            // The full 64-bit value: a setting beyond 32 bits must not wrap on its way into the parameter.
            editor->eventValueChanged.push_back([param, changed](IViewBase*, std::int64_t v) {
                param->setValue(v);
                changed();
            });
            break;
        }
        case helper::FLOAT: {
            auto param = std::static_pointer_cast<helper::floatParameter>(p);
            FloatParameter* editor =
                grid->addFloatParameter(label, param->getMin(), param->getMax(), param->getValue()).second;
            editor->eventValueChanged.push_back([param, changed](IViewBase*, double v) {
                param->setValue(v);
                changed();
            });
            break;
        }
        case helper::BOOL: {
            auto param = std::static_pointer_cast<helper::boolParameter>(p);
            BoolParamater* editor = grid->addBoolParameter(label, param->getValue()).second;
            editor->eventValueChanged.push_back([param, changed](IViewBase*, bool v) {
                param->setValue(v);
                changed();
            });
            break;
        }
        case helper::LIST: {
            auto param = std::static_pointer_cast<helper::listParameter>(p);
            ListParameter* editor = grid->addListParameter(label, param->getValues(), param->getValue()).second;
            editor->selectEntry(param->getValue());
            editor->eventValueChanged.push_back([param, changed](IViewBase*, std::wstring v) {
                param->setValue(v);
                changed();
            });
            break;
        }
        case helper::STRING: {
            auto param = std::static_pointer_cast<helper::stringParameter>(p);
            StringParameter* editor = grid->addStringParameter(label, param->getValue()).second;
            editor->eventValueChanged.push_back([param, changed](IViewBase*, std::wstring v) {
                param->setValue(v);
                changed();
            });
            break;
        }
        case helper::COLOR: {
            auto param = std::static_pointer_cast<helper::ColorParamater>(p);
            PushParameter* button = grid->addPushParameter(label).second;
            showColor(button, QColor::fromRgba(param->getValue()));
            button->eventPushed.push_back([param, changed, button](IViewBase*) {
                const QColor chosen = QColorDialog::getColor(QColor::fromRgba(param->getValue()), nullptr,
                                                             QStringLiteral("Select Color"));
                if (!chosen.isValid()) {
                    return;
                }
                showColor(button, chosen);
                param->setValue(chosen.rgb());
                changed();
            });
            break;
        }
        default:
            break;
        }
    }
    for (QtAccordionPage* page : accordion_->pages()) {
        if (page->title() == category) {
            QTimer::singleShot(0, this, [this, title = category] {
                for (QtAccordionPage* p : accordion_->pages()) {
                    if (p->title() == title) {
                        relayOut(p);
                    }
                }
            });
            break;
        }
    }
}

std::shared_ptr<ICanvasDisplay> QtPropertyView::addCanvasDisplay(const std::wstring& title)
{
    auto* box = new PictureBox(this);
    auto* frame = new QFrame(this);
    frame->setMinimumSize(365, 480);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(box);
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    canvasFrame_ = frame;
    canvasPage_ = accordion_->addPage(title);
    canvasPage_->content()->addWidget(frame);
    return std::make_shared<QtCanvasDisplay>(frame, box);
}

template <typename Row, typename Pair> std::shared_ptr<Row> makeRow(Pair widgets)
{
    return std::make_shared<Row>(widgets);
}

std::shared_ptr<IPropertyViewPushParamater>
QtPropertyView::addPushParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label)
{
    return makeRow<QtPropertyViewPushParam>(getPropertyGrid(category, group)->addPushParameter(label));
}

std::shared_ptr<IPropertyViewSwitchParamater> QtPropertyView::addSwitchParameter(const std::wstring& category,
                                                                                 const std::wstring& group,
                                                                                 const std::wstring& label, bool value,
                                                                                 bool locked, bool readOnly)
{
    return makeRow<QtPropertyViewSwitchParamater>(
        getPropertyGrid(category, group)->addBoolParameterEx(label, value, locked, readOnly));
}

std::shared_ptr<IPropertyViewSwitchParamater> QtPropertyView::addSwitchParameter(const std::wstring& category,
                                                                                 const std::wstring& group,
                                                                                 const std::wstring& label, bool value)
{
    return addSwitchParameter(category, group, label, value, false, false);
}

std::shared_ptr<IPropertyViewRangeParameter>
QtPropertyView::addRangeParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                                  std::int64_t value, std::int64_t minimum, std::int64_t maximum,
                                  std::int64_t increment, std::vector<std::int64_t> validValues, int representation,
                                  bool locked, bool readOnly)
{
    return makeRow<QtPropertyViewRangeParameter>(
        getPropertyGrid(category, group)
            ->addIntParameterEx(label, minimum, maximum, value, increment, std::move(validValues),
                                static_cast<orvix::IntRepresentation>(representation), locked, readOnly));
}

std::shared_ptr<IPropertyViewRangeParameter>
QtPropertyView::addRangeParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                                  std::int64_t value, std::int64_t minimum, std::int64_t maximum)
{
    return makeRow<QtPropertyViewRangeParameter>(
        getPropertyGrid(category, group)->addIntParameter(label, minimum, maximum, value));
}

std::shared_ptr<IPropertyViewColorParameter> QtPropertyView::addColorParameter(const std::wstring& category,
                                                                               const std::wstring& group,
                                                                               const std::wstring& label, int color)
{
    return std::make_shared<QtPropertyViewColorParameter>(getPropertyGrid(category, group)->addPushParameter(label),
                                                          color);
}

std::shared_ptr<IPropertyViewAbsParameter>
QtPropertyView::addAbsParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                                std::vector<double> validValues, int representation, bool locked, bool readOnly,
                                double value, double minimum, double maximum, double increment)
{
    return makeRow<QtPropertyViewAbsParameter>(
        getPropertyGrid(category, group)
            ->addFloatParameterEx(label, minimum, maximum, value, increment, std::move(validValues),
                                  static_cast<orvix::FloatRepresentation>(representation), locked, readOnly));
}

std::shared_ptr<IPropertyViewAbsParameter> QtPropertyView::addAbsParameter(const std::wstring& category,
                                                                           const std::wstring& group,
                                                                           const std::wstring& label, double value,
                                                                           double minimum, double maximum)
{
    return makeRow<QtPropertyViewAbsParameter>(
        getPropertyGrid(category, group)->addFloatParameter(label, minimum, maximum, value));
}

std::shared_ptr<IPropertyViewExposureParameter>
QtPropertyView::addExposureParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                                     bool locked, bool readOnly, double value, double minimum, double maximum,
                                     double increment)
{
    return makeRow<QtPropertyViewExposureParameter>(
        getPropertyGrid(category, group)
            ->addExposureParameter(label, minimum, maximum, value, increment, locked, readOnly));
}

std::shared_ptr<IPropertyViewListParameter>
QtPropertyView::addListParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                                 std::vector<std::wstring> entries, std::wstring current, bool locked, bool readOnly)
{
    return makeRow<QtPropertyViewListParameter>(
        getPropertyGrid(category, group)->addListParameterEx(label, std::move(entries), current, locked, readOnly));
}

std::shared_ptr<IPropertyViewListParameter>
QtPropertyView::addListParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                                 std::vector<std::wstring> entries, std::wstring current)
{
    return addListParameter(category, group, label, std::move(entries), std::move(current), false, false);
}

std::shared_ptr<IPropertyViewDynListParameter>
QtPropertyView::addDynListParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                                    std::vector<std::wstring> items, std::wstring text)
{
    return makeRow<QtPropertyDynListParameter>(
        getPropertyGrid(category, group)->addDynListParameter(label, std::move(items), text));
}

std::shared_ptr<IPropertyViewStringParameter> QtPropertyView::addStringParameter(const std::wstring& category,
                                                                                 const std::wstring& group,
                                                                                 const std::wstring& label,
                                                                                 std::wstring text)
{
    return makeRow<QtPropertyViewStringParamater>(getPropertyGrid(category, group)->addStringParameter(label, text));
}

std::shared_ptr<IPropertyViewFilenameParameter> QtPropertyView::addFilenameParameter(const std::wstring& category,
                                                                                     const std::wstring& group,
                                                                                     const std::wstring& label,
                                                                                     std::wstring path)
{
    return makeRow<QtPropertyViewFilenameParamater>(
        getPropertyGrid(category, group)->addFilenameParameter(label, path));
}

std::shared_ptr<IPropertyViewInfoParamater> QtPropertyView::addInfoParameter(const std::wstring& category,
                                                                             const std::wstring& group,
                                                                             const std::wstring& label,
                                                                             std::wstring text)
{
    return makeRow<QtPropertyViewInfoParam>(getPropertyGrid(category, group)->addInfoParameter(label, text));
}

void QtPropertyView::saveCategoryStates()
{
    savedStates_.clear();
    for (QtAccordionPage* page : accordion_->pages()) {
        savedStates_.push_back(page->isExpanded());
    }
}

void QtPropertyView::restoreCategoryStates()
{
    QTimer::singleShot(0, this, [this] {
        const auto pages = accordion_->pages();
        if (pages.empty() || pages.size() != savedStates_.size()) {
            return;
        }
        for (std::size_t i = 0; i < pages.size(); ++i) {
            pages[i]->setExpanded(false);
            if (savedStates_[i]) {
                pages[i]->content()->update();
                pages[i]->setExpanded(true);
            }
        }
    });
}

void QtPropertyView::raiseView()
{
    raise();
}

void QtPropertyView::suspendUpdates()
{
    setUpdatesEnabled(false);
}

void QtPropertyView::resumeUpdates()
{
    setUpdatesEnabled(true);
}

void QtPropertyView::invoke(std::function<void()> work)
{
    if (work) {
        work();
    }
}

void QtPropertyView::expandAll()
{
    for (QtAccordionPage* page : accordion_->pages()) {
        page->updateSize();
        page->setExpanded(true);
    }
}

void QtPropertyView::setDescription(std::string title, std::string text)
{
    if (titleLabel_ != nullptr) {
        titleLabel_->setText(QString::fromStdString(title));
    }
    if (descriptionLabel_ != nullptr) {
        descriptionLabel_->setText(QString::fromStdString(text));
    }
}

void QtPropertyView::setButtonEnabled(bool enabled)
{
    if (flaggedButton_ != nullptr) {
        flaggedButton_->setEnabled(enabled);
    }
}

void QtPropertyView::setViewEnabled(bool enabled)
{
    for (QtAccordionPage* page : accordion_->pages()) {
        if (page->content()->count() > 0 && page->content()->itemAt(0)->widget() != nullptr) {
            page->content()->itemAt(0)->widget()->setEnabled(enabled);
        }
    }
}

void QtPropertyView::collapse(std::wstring title)
{
    for (QtAccordionPage* page : accordion_->pages()) {
        if (page->title() == title) {
            page->setExpanded(false);
        }
    }
}

void QtPropertyView::expand(std::wstring title)
{
    for (QtAccordionPage* page : accordion_->pages()) {
        if (page->title() == title) {
            relayOut(page);
        }
    }
}

void QtPropertyView::closeEvent(QCloseEvent* event)
{
    fireEvent(onClosed, static_cast<IViewBase*>(this));
    QDockWidget::closeEvent(event);
}

void QtPropertyView::resizeEvent(QResizeEvent* event)
{
    QDockWidget::resizeEvent(event);
    if (canvasFrame_ == nullptr || canvasPage_ == nullptr) {
        return;
    }
    // The pages' area takes its new size from the dock's layout only after this event: the canvas is sized once it
    // has, or it would follow the size before.
    QMetaObject::invokeMethod(
        this, [this] { sizeCanvas(); }, Qt::QueuedConnection);
}

void QtPropertyView::sizeCanvas()
{
    if (canvasFrame_ == nullptr || canvasPage_ == nullptr) {
        return;
    }
    setUpdatesEnabled(false);
    // What the other pages take: their headers, and the content of the open ones. The rest of the dock (its title,
    // its buttons and labels) and the canvas page's own header are not the canvas's either: counted in, the canvas
    // would stand taller than the dock and its foot be cut off.
    int available = accordion_->viewport()->height() - canvasPage_->header->height();
    for (QtAccordionPage* page : accordion_->pages()) {
        if (page == canvasPage_) {
            continue;
        }
        available -= page->header->height() + 16;
        if (page->isExpanded() && page->content()->count() > 0 && page->content()->itemAt(0)->widget() != nullptr) {
            available -= page->content()->itemAt(0)->widget()->height();
        }
    }
    const int canvasHeight = std::max(available, 192);
    canvasFrame_->setFixedSize(width() - 4, canvasHeight);
    canvasFrame_->setMinimumHeight(canvasHeight);
    const bool open = canvasPage_->isExpanded();
    canvasPage_->setExpanded(!open);
    canvasPage_->setExpanded(open);
    for (QtAccordionPage* page : accordion_->pages()) {
        page->updateSize();
    }
    accordion_->update();
    setUpdatesEnabled(true);
}

} // namespace app::QtView
