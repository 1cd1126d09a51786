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

// The read-only box under a property tree that describes the feature last clicked or focused, and follows its
// changes (value, limits, access) while it is shown. GUI thread.
class PropertyInfoBox : public QTextEdit {
    Q_OBJECT
public:
    explicit PropertyInfoBox(QWidget* parent = nullptr);
    ~PropertyInfoBox() override;

    // Shows the feature's description; when reading it fails, the failure's text instead.
    void showProperty(vyn::Property property);
    // Empties the box and stops following the feature shown, e.g. when its device goes away.
    void clearProperty();
    const vyn::Property& shownProperty() const { return shown; }

    QString typeDetails(vyn::PropBoolean property) const;
    QString typeDetails(vyn::PropEnumeration property) const;
    QString typeDetails(vyn::PropFloat property) const;
    QString typeDetails(vyn::PropInteger property) const;
    QString typeDetails(vyn::PropString property) const;

protected:
    void customEvent(QEvent* event) override;

private:
    QString describe(const vyn::Property& property) const;
    void format();
    void follow(vyn::Property property);

    vyn::Property shown;
    vyn::NotificationToken notificationToken = nullptr;
};
