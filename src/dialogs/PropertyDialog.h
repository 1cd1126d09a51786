// A dialog that shows one property map (a device's, a driver's, an interface's) as the full GenICam property tree,
// with a Close button. Changes act on the device at once; the dialog stores nothing.
#pragma once

#include "vyn/Grabber.h"
#include "vyn/PropertyMap.h"

#include <QDialog>

namespace vyn::ui {
class PropertyTreeWidget;
}

class PropertyDialog : public QDialog {
    Q_OBJECT
public:
    PropertyDialog(vyn::PropertyMap map, vyn::Grabber* grabber, QWidget* parent, const QString& title);
    // The grabber's device map; throws vyn::VYNException when it has none.
    PropertyDialog(vyn::Grabber* grabber, QWidget* parent, const QString& title);
    PropertyDialog(vyn::PropertyMap map, QWidget* parent, const QString& title);
    ~PropertyDialog() override;

    void setFilterText(const QString& text);
    void setVisibilityLevel(int index);
    // Shows the device map of another grabber; the tree stays as it was when that map cannot be read.
    void updateGrabber(vyn::Grabber* grabber);
    // Shows another map, which belongs to no grabber. Throws vyn::VYNException when the map has no "Root".
    void updatePropertyMap(vyn::PropertyMap map);

    vyn::ui::PropertyTreeWidget* treeWidget = nullptr;

private:
    void createUI();

    vyn::Grabber* grabber = nullptr;
    vyn::PropertyMap propertyMap;
};
