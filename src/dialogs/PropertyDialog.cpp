#include "dialogs/PropertyDialog.h"

#include "vyn_ui/PropertyTreeWidget.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

PropertyDialog::PropertyDialog(vyn::PropertyMap map, vyn::Grabber* grabber_, QWidget* parent, const QString& title)
    : QDialog(parent), grabber(grabber_), propertyMap(std::move(map))
{
    setWindowTitle(title);
    createUI();
}

PropertyDialog::PropertyDialog(vyn::Grabber* grabber_, QWidget* parent, const QString& title)
    : PropertyDialog(grabber_->devicePropertyMap(), grabber_, parent, title)
{
}

PropertyDialog::PropertyDialog(vyn::PropertyMap map, QWidget* parent, const QString& title)
    : PropertyDialog(std::move(map), nullptr, parent, title)
{
}

PropertyDialog::~PropertyDialog() = default;

void PropertyDialog::createUI()
{
    setMinimumSize(500, 700);
    vyn::ui::PropertyTreeWidget::Settings settings;
    settings.showRootCategory = false;
    settings.showInfoBox = true;
    settings.showFilterControls = true;
    settings.visibilityLevel = 0;
    treeWidget = new vyn::ui::PropertyTreeWidget(propertyMap.findCategory("Root"), grabber, settings, this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close ends the dialog as Accepted; Escape and the window's close button as Rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(treeWidget);
    layout->addWidget(buttons);
}

void PropertyDialog::setFilterText(const QString& text)
{
    treeWidget->filterEdit->setText(text);
    treeWidget->applyFilter();
}

void PropertyDialog::setVisibilityLevel(int index)
{
    treeWidget->visibilityCombo->setCurrentIndex(index);
    treeWidget->applyFilter();
}

void PropertyDialog::updateGrabber(vyn::Grabber* newGrabber)
{
    propertyMap = newGrabber->devicePropertyMap();
    grabber = newGrabber;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = grabber->devicePropertyMap(err);
    vyn::PropCategory root = err.isError() ? vyn::PropCategory() : map.findCategory("Root", err);
    if (err.isError() || root.isEmpty())
        return;
    treeWidget->itemDelegate.grabber = grabber;
    treeWidget->setModel(std::move(root));
}

void PropertyDialog::updatePropertyMap(vyn::PropertyMap map)
{
    vyn::PropCategory root = map.findCategory("Root");
    propertyMap = std::move(map);
    grabber = nullptr;
    // Controls must not stop or restart the stream of the grabber shown before: this map has none.
    treeWidget->itemDelegate.grabber = nullptr;
    treeWidget->setModel(std::move(root));
}
