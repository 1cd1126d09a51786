#pragma once
#include "qtview/PropertyGridParameterBase.h"

#include "orvix/Representation.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

class QComboBox;
class QGridLayout;
class QListWidget;

namespace app::QtView {

class IntParameter;
class FloatParameter;
class ExposureParameter;

// Lays the row's widgets out side by side (8 pixels apart, no margins); the slider, when present, takes the spare
// width. Null widgets are left out.
void layOutEditor(QWidget* row, QWidget* slider, std::initializer_list<QWidget*> fixed);

// The label of a row.
class PropertyGridLabelBase : public PropertyGridParameterBase<QLabel> {
public:
    PropertyGridLabelBase(const QString& text, QWidget* parent);
};

// Switch row: a check box.
class BoolParamater : public PropertyGridParameterBase<QCheckBox> {
public:
    BoolParamater(bool value, bool locked, bool readOnly, QWidget* parent);

    // A changed value is reported (unless the row's signals are blocked).
    void setValue(bool value);
    // Value and enabled state without a report.
    void updateState(bool value, bool locked, bool readOnly);
    bool value() const { return value_; }

    std::vector<std::function<void(IViewBase*, bool)>> eventValueChanged;

private:
    bool value_;
};

// List row: a combo box, or a read-only text field when the value can never be changed.
class ListParameter : public PropertyGridParameterBase<QWidget> {
public:
    ListParameter(std::vector<std::wstring> entries, std::wstring current, bool locked, bool readOnly, QWidget* parent);

    // Replaces entries, selection and access without a report.
    void setEntriesAndSelection(std::wstring current, std::vector<std::wstring> entries, bool locked, bool readOnly);
    // Replaces the entries and keeps the current entry where it still is one (the last equal entry); otherwise
    // the first entry becomes current. A change of the current text is reported once.
    void setEntries(std::vector<std::wstring> entries);
    // Makes the first entry with exactly this text current; any other text changes nothing.
    void selectEntry(const std::wstring& text);
    // Selects by position when 0 <= index < number of entries.
    void selectIndex(int index);
    // Empties the shown selector; entries and current stay.
    void clearEntries();
    const std::wstring& current() const { return current_; }
    const std::vector<std::wstring>& entries() const { return entries_; }
    QComboBox* comboBox() const { return comboBox_; }
    QLineEdit* textField() const { return textField_; }

    std::vector<std::function<void(IViewBase*, std::wstring)>> eventValueChanged;

private:
    void fill(int index);
    void indexChanged(int index);

    QComboBox* comboBox_ = nullptr;
    QLineEdit* textField_ = nullptr;
    std::vector<std::wstring> entries_;
    std::wstring current_;
};

// Dynamic list row: an editable list of unique names with a name field and "Add" and "Remove".
class DynListParameter : public PropertyGridParameterBase<QFrame> {
public:
    DynListParameter(std::vector<std::wstring> items, std::wstring current, QWidget* parent);

    void setItems(std::vector<std::wstring> items);
    void selectItem(const std::wstring& text);
    // base followed by the first of 0, 1, 2, ... that no item has.
    std::wstring makeUniqueName(const std::wstring& base) const;
    const std::wstring& current() const { return current_; }
    const std::vector<std::wstring>& items() const { return items_; }
    QLineEdit* nameField() const { return nameField_; }
    QListWidget* itemList() const { return itemList_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* removeButton() const { return removeButton_; }

    std::vector<std::function<void(IViewBase*, std::wstring)>> eventSelected;
    std::vector<std::function<void(IViewBase*, int, std::wstring)>> eventRenamed;
    std::vector<std::function<void(IViewBase*, std::wstring)>> eventAdded;
    std::vector<std::function<void(IViewBase*, std::wstring)>> eventRemoved;

private:
    void selected(const QString& text);
    void renamed(const QString& text);
    void add();
    void remove();
    void setEditable(bool editable);

    std::vector<std::wstring> items_;
    std::wstring current_;
    QLineEdit* nameField_;
    QListWidget* itemList_;
    QPushButton* addButton_;
    QPushButton* removeButton_;
};

// Text row: a line edit, read-only until its owner makes it editable.
class StringParameter : public PropertyGridParameterBase<QLineEdit> {
public:
    StringParameter(const std::wstring& text, QWidget* parent);

    // Stores and shows the text; a change of the shown text is reported.
    void setValue(const std::wstring& text);
    // Red frame when not valid.
    void setValid(bool valid);
    // The text last given to setValue.
    const std::wstring& value() const { return value_; }

    std::vector<std::function<void(IViewBase*, std::wstring)>> eventValueChanged;

private:
    std::wstring value_;
};

// File-name row: a read-only path and a browse button; the row opens no file dialog itself.
class FilenameParameter : public PropertyGridParameterBase<QWidget> {
public:
    FilenameParameter(const std::wstring& path, QWidget* parent);

    // Shows the path without a report.
    void setValue(const std::wstring& path);
    std::wstring value() const { return path_; }
    QLineEdit* pathField() const { return pathField_; }
    QPushButton* browseButton() const { return browseButton_; }

    std::vector<std::function<void(IViewBase*, std::wstring)>> eventValueChanged;
    std::vector<std::function<void(IViewBase*)>> eventBrowse;

private:
    std::wstring path_;
    QLineEdit* pathField_;
    QPushButton* browseButton_;
};

// Info row: a wrapping text.
class InfoParameter : public PropertyGridParameterBase<QLabel> {
public:
    InfoParameter(const std::wstring& text, QWidget* parent);
};

// Push row: a button, captioned "Push" until its owner sets a caption.
class PushParameter : public PropertyGridParameterBase<QPushButton> {
public:
    explicit PushParameter(QWidget* parent);

    std::vector<std::function<void(IViewBase*)>> eventPushed;
};

// A form of rows: the label on the left, the editor on the right, packed at the top.
class PropertyGrid : public QFrame {
public:
    explicit PropertyGrid(QWidget* parent);
    ~PropertyGrid() override;

    void addRow(QWidget* label, QWidget* editor);
    PropertyGridLabelBase* createLabel(const std::wstring& text);

    std::pair<PropertyGridLabelBase*, BoolParamater*> addBoolParameter(const std::wstring& label, bool value);
    std::pair<PropertyGridLabelBase*, BoolParamater*> addBoolParameterEx(const std::wstring& label, bool value,
                                                                         bool locked, bool readOnly);
    std::pair<PropertyGridLabelBase*, ListParameter*>
    addListParameter(const std::wstring& label, std::vector<std::wstring> entries, const std::wstring& current);
    std::pair<PropertyGridLabelBase*, ListParameter*> addListParameterEx(const std::wstring& label,
                                                                         std::vector<std::wstring> entries,
                                                                         const std::wstring& current, bool locked,
                                                                         bool readOnly);
    std::pair<PropertyGridLabelBase*, DynListParameter*>
    addDynListParameter(const std::wstring& label, std::vector<std::wstring> items, const std::wstring& current);
    std::pair<PropertyGridLabelBase*, StringParameter*> addStringParameter(const std::wstring& label,
                                                                           const std::wstring& text);
    std::pair<PropertyGridLabelBase*, FilenameParameter*> addFilenameParameter(const std::wstring& label,
                                                                               const std::wstring& path);
    std::pair<PropertyGridLabelBase*, InfoParameter*> addInfoParameter(const std::wstring& label,
                                                                       const std::wstring& text);
    std::pair<PropertyGridLabelBase*, PushParameter*> addPushParameter(const std::wstring& label);
    std::pair<PropertyGridLabelBase*, IntParameter*> addIntParameter(const std::wstring& label, std::int64_t minimum,
                                                                     std::int64_t maximum, std::int64_t value);
    std::pair<PropertyGridLabelBase*, IntParameter*>
    addIntParameterEx(const std::wstring& label, std::int64_t minimum, std::int64_t maximum, std::int64_t value,
                      std::int64_t increment, std::vector<std::int64_t> validValues,
                      orvix::IntRepresentation representation, bool locked, bool readOnly);
    std::pair<PropertyGridLabelBase*, FloatParameter*> addFloatParameter(const std::wstring& label, double minimum,
                                                                         double maximum, double value);
    std::pair<PropertyGridLabelBase*, FloatParameter*>
    addFloatParameterEx(const std::wstring& label, double minimum, double maximum, double value, double increment,
                        std::vector<double> validValues, orvix::FloatRepresentation representation, bool locked,
                        bool readOnly);
    std::pair<PropertyGridLabelBase*, ExposureParameter*> addExposureParameter(const std::wstring& label,
                                                                               double minimum, double maximum,
                                                                               double value, double increment,
                                                                               bool locked, bool readOnly);

    QGridLayout* gridLayout() const { return layout_; }

private:
    template <typename Editor>
    std::pair<PropertyGridLabelBase*, Editor*> place(const std::wstring& label, Editor* editor);

    QGridLayout* layout_;
};

} // namespace app::QtView
