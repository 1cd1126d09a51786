#pragma once
#include "view_interfaces/IParameterView.h"

#include <QColor>
#include <QDockWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QPushButton;
class QWidget;

namespace app::QtView {

class QtAccordion;
class QtAccordionPage;
class PropertyGrid;
class BoolParamater;
class ListParameter;

// A dock that edits the parameters of one item chosen from its list of names: the page "General" holds the list
// (labelled with the title) and the item's "Enabled:" switch, the page "Parameters" one row per parameter and a
// "Reset" row. It does not watch the parameters: rows show what they held when they were added.
class QtParameterViewBase : public QDockWidget, public IParameterView {
public:
    QtParameterViewBase(const std::wstring& title, QWidget* parent);
    ~QtParameterViewBase() override;

    void setEnabled(bool enabled) override;
    void updateItems(std::vector<std::wstring> names) override;
    std::wstring selectedItem() override;
    void setItemEnabled(bool enabled) override;
    void setSelectedItem(const std::wstring& name) override;
    void clearParameters() override;
    void addParameters(std::vector<std::shared_ptr<helper::Parameter>> params) override;

    // How a colour row asks for a new colour (initial colour; an invalid colour means cancelled). By default the
    // modal colour dialog titled "Select Color".
    std::function<QColor(const QColor&)> pickColor;

    QtAccordion* accordionWidget() const { return accordion; }
    PropertyGrid* parametersGridWidget() const { return parametersGrid; }
    BoolParamater* enabledSwitch() const { return enabledRow; }
    ListParameter* itemList() const { return selectorRow; }
    QPushButton* resetButtonWidget() const { return resetButton; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void reset();
    void scheduleRelayout();

    bool suppressEvents = false;
    QtAccordion* accordion = nullptr;
    QtAccordionPage* generalPage = nullptr;
    QtAccordionPage* parametersPage = nullptr;
    PropertyGrid* generalGrid = nullptr;
    PropertyGrid* parametersGrid = nullptr;
    BoolParamater* enabledRow = nullptr;
    ListParameter* selectorRow = nullptr;
    QPushButton* resetButton = nullptr;
    // The rows that Reset brings back to their parameters' defaults.
    std::map<std::shared_ptr<helper::Parameter>, QWidget*> rows;
};

} // namespace app::QtView

namespace app {

// The filter settings dock: the device's image filters, each switched on or off, with its parameters.
class QtFilterSettingsView : public QtView::QtParameterViewBase {
public:
    explicit QtFilterSettingsView(QWidget* parent) : QtParameterViewBase(L"Filter", parent) {}
};

} // namespace app
