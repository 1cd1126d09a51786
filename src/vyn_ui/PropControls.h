#pragma once
#include "vyn_ui/PropControlBase.h"

#include "vyn/PropBoolean.h"
#include "vyn/PropCategory.h"
#include "vyn/PropCommand.h"
#include "vyn/PropEnumeration.h"
#include "vyn/PropString.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace vyn::ui {

class PropBooleanControl : public PropControlBase<vyn::PropBoolean> {
public:
    // Shows first, when given, instead of reading the feature.
    PropBooleanControl(vyn::PropBoolean property, QWidget* parent, vyn::Grabber* grabber,
                       const BooleanControlValues* first = nullptr);
    // Any thread.
    static BooleanControlValues read(const vyn::PropBoolean& prop);
    void update_all() override { readAndShow(this); }
    void showValues(const ControlValues& values) override { showValuesOf(this, values); }
    void display(const BooleanControlValues& values);
    void onCheckStateChanged(Qt::CheckState state);

    app::CaptureFocus<QCheckBox>* checkBox = nullptr;

protected:
    void onRefreshFailed(const QString& message) override;
};

class PropCommandControl : public PropControlBase<vyn::PropCommand> {
public:
    // Shows first, when given, instead of reading the feature.
    PropCommandControl(vyn::PropCommand property, QWidget* parent, vyn::Grabber* grabber,
                       const CommandControlValues* first = nullptr);
    // Any thread.
    static CommandControlValues read(const vyn::PropCommand& prop);
    void update_all() override { readAndShow(this); }
    void showValues(const ControlValues& values) override { showValuesOf(this, values); }
    void display(const CommandControlValues& values);
    void execute();

    app::CaptureFocus<QPushButton>* button = nullptr;

private:
    // Asks again whether the running command is done. The library reports changes by comparing states now and
    // then, so a command that finishes soon after it began may never be reported as running nor as done.
    QTimer donePoll;
};

// An empty band in the category style: categories have nothing to edit.
class PropCategoryControl : public PropControlBase<vyn::PropCategory> {
public:
    PropCategoryControl(vyn::PropCategory property, QWidget* parent);
    void update_all() override {}
    void showValues(const ControlValues&) override {}
};

class PropStringControl : public PropControlBase<vyn::PropString> {
public:
    // Keypad Enter commits like Return; Escape drops the edit.
    class StringLineEdit : public EscapeLineEdit {
    public:
        using EscapeLineEdit::EscapeLineEdit;
    };

    // Shows first, when given, instead of reading the feature.
    PropStringControl(vyn::PropString property, QWidget* parent, vyn::Grabber* grabber,
                      const StringControlValues* first = nullptr);
    // Any thread.
    static StringControlValues read(const vyn::PropString& prop);
    void update_all() override { readAndShow(this); }
    void showValues(const ControlValues& values) override { showValuesOf(this, values); }
    void display(const StringControlValues& values);
    void commitText();

    StringLineEdit* lineEdit = nullptr;

protected:
    void onRefreshFailed(const QString& message) override;
};

// A combo box of the entries the device offers now, or a read-only line edit for a read-only enumeration.
class PropEnumerationControl : public PropControlBase<vyn::PropEnumeration> {
public:
    // Shows first, when given, instead of reading the feature.
    PropEnumerationControl(vyn::PropEnumeration property, QWidget* parent, vyn::Grabber* grabber,
                           const EnumerationControlValues* first = nullptr);
    // Any thread.
    static EnumerationControlValues read(const vyn::PropEnumeration& prop);
    void update_all() override { readAndShow(this); }
    void showValues(const ControlValues& values) override { showValuesOf(this, values); }
    void display(const EnumerationControlValues& values);
    void onCurrentIndexChanged();

    app::CaptureFocus<QComboBox>* comboBox = nullptr;
    app::CaptureFocus<QLineEdit>* readOnlyEdit = nullptr;

protected:
    void onRefreshFailed(const QString& message) override;

private:
    class Entries;
    Entries* entries_ = nullptr; // the combo box's model, owned by it
};

} // namespace vyn::ui
