#pragma once
#include "vyn/Property.h"

#include <QTextEdit>

namespace vyn {
class PropBoolean;
class PropEnumeration;
class PropFloat;
class PropInteger;
class PropString;
} // namespace vyn

// The read-only box under a property tree that describes the feature last clicked or focused. GUI thread.
class PropertyInfoBox : public QTextEdit {
    Q_OBJECT
public:
    explicit PropertyInfoBox(QWidget* parent = nullptr);

    // Shows the feature's description; when reading it fails, the failure's text instead.
    void showProperty(vyn::Property property);

    QString typeDetails(vyn::PropBoolean property) const;
    QString typeDetails(vyn::PropEnumeration property) const;
    QString typeDetails(vyn::PropFloat property) const;
    QString typeDetails(vyn::PropInteger property) const;
    QString typeDetails(vyn::PropString property) const;

private:
    QString describe(const vyn::Property& property) const;
    void format();
};
