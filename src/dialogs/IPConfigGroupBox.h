// The "IP Configuration" panel: the persistent IP settings of a reachable GigE Vision camera, or a forced
// temporary address for one that the network adapter cannot reach by unicast.
#pragma once

#include "dialogs/FormGroupBox.h"

#include "vyn/DeviceInfo.h"
#include "vyn/PropertyMap.h"

#include <QLineEdit>
#include <QPointer>
#include <QValidator>

class QCheckBox;
class QLabel;
class QPushButton;

// Accepts strict dotted IPv4 text; anything else is Intermediate (the user may still be typing), never Invalid.
class IPV4Validator : public QValidator {
    Q_OBJECT
public:
    explicit IPV4Validator(QObject* parent) : QValidator(parent) {}
    State validate(QString& text, int& pos) const override;
};

// Return and Enter move the focus on when the text is acceptable, and are swallowed either way.
class ReturnFocusNextLineEdit : public QLineEdit {
    Q_OBJECT
public:
    ReturnFocusNextLineEdit(const QString& text, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class IPConfigGroupBox : public FormGroupBox {
    Q_OBJECT
public:
    explicit IPConfigGroupBox(const QString& title);

    // Opens the device for a moment; false when it cannot be accessed (the panel then shows why).
    bool setupReachable(vyn::DeviceInfo& device);
    void setupUnreachable(vyn::PropertyMap map);
    void clear() override;
    void setControlsEnabled(bool enabled);

    void persistentIPEnableChanged(Qt::CheckState state);
    void applyPersistentIP();
    void forceTemporaryIP();

    // Observing pointers of the rows; null for the form that is not shown.
    QCheckBox* persistentIPEnableBox = nullptr;
    QCheckBox* dhcpEnableBox = nullptr;
    ReturnFocusNextLineEdit* persistentIPEdit = nullptr;
    ReturnFocusNextLineEdit* persistentSubnetEdit = nullptr;
    ReturnFocusNextLineEdit* persistentGatewayEdit = nullptr;
    QPushButton* applyButton = nullptr;
    ReturnFocusNextLineEdit* forceIPEdit = nullptr;
    ReturnFocusNextLineEdit* forceSubnetEdit = nullptr;
    ReturnFocusNextLineEdit* forceGatewayEdit = nullptr;
    QPushButton* forceButton = nullptr;
    // Why the apply or force button is disabled; empty while the input is sound.
    QLabel* problemLabel = nullptr;

    static QFrame* addWarningFrame(const QString& text, const QIcon& icon, const QString& styleSheet);

private:
    // The three edits as one configuration: the reason it cannot be used, empty when it can.
    static QString settingsProblem(const QLineEdit* ip, const QLineEdit* mask, const QLineEdit* gateway);
    void updateApplyButton();
    void updateForceButton();
    QLabel* addProblemLabel();

    vyn::DeviceInfo device;
    vyn::PropertyMap interfaceMap;
};
