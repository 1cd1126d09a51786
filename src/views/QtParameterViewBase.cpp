#include "views/QtParameterViewBase.h"

#include "helper/Parameter.h"
#include "qtview/FloatParameter.h"
#include "qtview/IntParameter.h"
#include "qtview/PropertyGrid.h"
#include "qtview/QtAccordion.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QTimer>
#include <QVBoxLayout>

namespace app::QtView {

QtParameterViewBase::QtParameterViewBase(const std::wstring& title, QWidget* parent)
    : QDockWidget(QString::fromStdWString(title), parent)
{
    pickColor = [](const QColor& initial) {
        return QColorDialog::getColor(initial, nullptr, QStringLiteral("Select Color"));
    };
    accordion = new QtAccordion(this);
    generalPage = accordion->addPage(L"General");
    parametersPage = accordion->addPage(L"Parameters");
    generalGrid = new PropertyGrid(this);
    parametersGrid = new PropertyGrid(this);
    generalPage->content()->addWidget(generalGrid);
    parametersPage->content()->addWidget(parametersGrid);

    selectorRow = generalGrid->addListParameter(title, {}, L"").second;
    enabledRow = generalGrid->addBoolParameter(L"Enabled:", false).second;
    selectorRow->eventValueChanged.push_back([this](IViewBase*, std::wstring text) {
        if (!suppressEvents)
            fireEvent(selectionChanged, this, text);
    });
    enabledRow->eventValueChanged.push_back([this](IViewBase*, bool value) {
        if (!suppressEvents)
            fireEvent(enabledChanged, this, value);
    });

    setWidget(accordion);
    setMinimumWidth(365);
    setMaximumSize(2160, 2160);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setContextMenuPolicy(Qt::PreventContextMenu);
    generalPage->setExpanded(true);
    parametersPage->setExpanded(true);
}

QtParameterViewBase::~QtParameterViewBase() = default;

void QtParameterViewBase::closeEvent(QCloseEvent* event)
{
    fireEvent(onClosed, this);
    QDockWidget::closeEvent(event);
}

void QtParameterViewBase::setEnabled(bool enabled)
{
    if (accordion)
        accordion->setEnabled(enabled);
}

void QtParameterViewBase::updateItems(std::vector<std::wstring> names)
{
    rows.clear();
    selectorRow->clearEntries();
    selectorRow->setEntries(names);
    if (!names.empty())
        selectorRow->selectIndex(0);
}

std::wstring QtParameterViewBase::selectedItem()
{
    return selectorRow->current();
}

void QtParameterViewBase::setItemEnabled(bool enabled)
{
    suppressEvents = true;
    enabledRow->setValue(enabled);
    suppressEvents = false;
}

void QtParameterViewBase::setSelectedItem(const std::wstring& name)
{
    selectorRow->selectEntry(name);
}

void QtParameterViewBase::clearParameters()
{
    rows.clear();
    parametersPage->content()->removeWidget(parametersGrid);
    delete parametersGrid;
    parametersGrid = new PropertyGrid(this);
    parametersPage->content()->addWidget(parametersGrid);
    scheduleRelayout();
}

void QtParameterViewBase::addParameters(std::vector<std::shared_ptr<helper::Parameter>> params)
{
    for (const auto& param : params) {
        if (!param || param->getName() == L"Enabled")
            continue;
        const std::wstring label = param->getName();
        switch (param->getType()) {
        case helper::INT:
            if (auto p = std::dynamic_pointer_cast<helper::IntParameter>(param)) {
                auto* row = parametersGrid->addIntParameter(label, p->getMin(), p->getMax(), p->getValue()).second;
                row->eventValueChanged.push_back([p](IViewBase*, std::int64_t v) { p->setValue(v); });
                rows[param] = row;
            }
            break;
        case helper::FLOAT:
            if (auto p = std::dynamic_pointer_cast<helper::floatParameter>(param)) {
                auto* row = parametersGrid->addFloatParameter(label, p->getMin(), p->getMax(), p->getValue()).second;
                // The row works in single precision; the parameter holds exactly the value the row shows.
                row->eventValueChanged.push_back([p](IViewBase*, double v) { p->setValue(double(float(v))); });
                rows[param] = row;
            }
            break;
        case helper::BOOL:
            if (auto p = std::dynamic_pointer_cast<helper::boolParameter>(param)) {
                auto* row = parametersGrid->addBoolParameter(label, p->getValue()).second;
                row->eventValueChanged.push_back([p](IViewBase*, bool v) { p->setValue(v); });
                rows[param] = row;
            }
            break;
        case helper::LIST:
            if (auto p = std::dynamic_pointer_cast<helper::listParameter>(param)) {
                auto* row = parametersGrid->addListParameter(label, p->getValues(), p->getValue()).second;
                row->eventValueChanged.push_back([p](IViewBase*, std::wstring v) { p->setValue(v); });
                rows[param] = row;
            }
            break;
        case helper::STRING:
            if (auto p = std::dynamic_pointer_cast<helper::stringParameter>(param)) {
                auto* row = parametersGrid->addStringParameter(label, p->getValue()).second;
                row->eventValueChanged.push_back([p](IViewBase*, std::wstring v) { p->setValue(v); });
            }
            break;
        case helper::COLOR:
            if (auto p = std::dynamic_pointer_cast<helper::ColorParamater>(param)) {
                auto* button = parametersGrid->addPushParameter(label).second;
                const QColor initial = QColor::fromRgb(p->getValue() & 0xFFFFFFu);
                auto show = [button](const QColor& c) {
                    button->setText(c.name());
                    button->setStyleSheet(QStringLiteral("background-color: ") + c.name());
                };
                show(initial);
                button->setAutoFillBackground(true);
                button->eventPushed.push_back([this, p, button, initial, show](IViewBase*) {
                    const QColor picked = pickColor ? pickColor(initial) : QColor();
                    if (!picked.isValid())
                        return;
                    show(picked);
                    p->setValue(picked.rgb());
                });
            }
            break;
        default:
            break;
        }
    }
    auto [label, button] = parametersGrid->addPushParameter(L"Reset");
    label->setText(QString());
    button->setText(QStringLiteral("Reset"));
    resetButton = button;
    button->eventPushed.push_back([this](IViewBase*) { reset(); });
    scheduleRelayout();
}

void QtParameterViewBase::reset()
{
    for (const auto& [param, widget] : rows) {
        switch (param->getType()) {
        case helper::INT:
            static_cast<IntParameter*>(widget)->setValue(
                std::static_pointer_cast<helper::IntParameter>(param)->getDefault());
            break;
        case helper::FLOAT:
            static_cast<FloatParameter*>(widget)->setValue(
                std::static_pointer_cast<helper::floatParameter>(param)->getDefault());
            break;
        case helper::BOOL:
            static_cast<BoolParamater*>(widget)->setValue(
                std::static_pointer_cast<helper::boolParameter>(param)->getDefault());
            break;
        case helper::LIST:
            static_cast<ListParameter*>(widget)->selectEntry(
                std::static_pointer_cast<helper::listParameter>(param)->getDefault());
            break;
        default:
            break;
        }
    }
}

void QtParameterViewBase::scheduleRelayout()
{
    QTimer::singleShot(0, this, [this] {
        parametersPage->setExpanded(false);
        parametersPage->content()->update();
        parametersPage->setExpanded(true);
        parametersPage->updateSize();
    });
}

} // namespace app::QtView
