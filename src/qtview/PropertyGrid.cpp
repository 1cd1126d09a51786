#include "qtview/PropertyGrid.h"

#include "helper/Localization.h"
#include "qtview/FloatParameter.h"
#include "qtview/IntParameter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace app::QtView {
namespace {

const QString normalBorder = QStringLiteral("QLineEdit { border-color: #3f3f46;}");
const QString invalidBorder = QStringLiteral("QLineEdit { border-color: #ff0000;}");

QString qs(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

} // namespace

void layOutEditor(QWidget* row, QWidget* slider, std::initializer_list<QWidget*> fixed)
{
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(8);
    layout->setContentsMargins(0, 0, 0, 0);
    if (slider != nullptr) {
        layout->addWidget(slider, 1);
    }
    for (QWidget* w : fixed) {
        if (w != nullptr) {
            layout->addWidget(w, 0);
        }
    }
}

PropertyGridLabelBase::PropertyGridLabelBase(const QString& text, QWidget* parent)
    : PropertyGridParameterBase<QLabel>(text, parent)
{
}

// ---- switch row

BoolParamater::BoolParamater(bool value, bool locked, bool readOnly, QWidget* parent)
    : PropertyGridParameterBase<QCheckBox>(QString(), parent), value_(value)
{
    setChecked(value);
    setEnabled(!(locked || readOnly));
    connect(
        this, &QCheckBox::stateChanged, this,
        [this](int state) {
            value_ = state != 0;
            if (!signalsBlocked()) {
                fireEvent(eventValueChanged, nullptr, value_);
            }
        },
        Qt::DirectConnection);
    installEventFilters();
}

void BoolParamater::setValue(bool value)
{
    if (value == value_) {
        return;
    }
    value_ = value;
    if (!signalsBlocked()) {
        fireEvent(eventValueChanged, nullptr, value);
    }
    const QSignalBlocker block(this);
    setChecked(value);
}

void BoolParamater::updateState(bool value, bool locked, bool readOnly)
{
    setEnabled(!(locked || readOnly));
    const QSignalBlocker block(this);
    value_ = value;
    setChecked(value);
}

// ---- list row

ListParameter::ListParameter(std::vector<std::wstring> entries, std::wstring current, bool locked, bool readOnly,
                             QWidget* parent)
    : PropertyGridParameterBase<QWidget>(parent)
{
    if (readOnly) {
        textField_ = new QLineEdit(this);
        textField_->setReadOnly(true);
    } else {
        comboBox_ = new QComboBox(this);
    }
    setEntriesAndSelection(std::move(current), std::move(entries), locked, readOnly);
    if (comboBox_ != nullptr) {
        connect(
            comboBox_, &QComboBox::currentIndexChanged, this, [this](int i) { indexChanged(i); }, Qt::DirectConnection);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(comboBox_ != nullptr ? static_cast<QWidget*>(comboBox_) : textField_, 1);
    installEventFilters();
}

void ListParameter::indexChanged(int index)
{
    if (entries_.empty()) {
        return;
    }
    const int k = std::clamp(index, 0, static_cast<int>(entries_.size()) - 1);
    current_ = entries_[static_cast<std::size_t>(k)];
    if (!signalsBlocked()) {
        fireEvent(eventValueChanged, nullptr, current_);
    }
}

void ListParameter::fill(int index)
{
    comboBox_->clear();
    for (const auto& e : entries_) {
        comboBox_->addItem(qs(e));
    }
    comboBox_->setCurrentIndex(index);
}

void ListParameter::setEntriesAndSelection(std::wstring current, std::vector<std::wstring> entries, bool locked,
                                           bool readOnly)
{
    current_ = std::move(current);
    entries_ = std::move(entries);
    if (comboBox_ != nullptr) {
        const QSignalBlocker block(comboBox_);
        comboBox_->setEnabled(!(locked || readOnly));
        int index = -1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i] == current_) {
                index = static_cast<int>(i);
            }
        }
        fill(index);
    }
    if (textField_ != nullptr) {
        const QSignalBlocker block(textField_);
        textField_->setText(qs(current_));
    }
}

void ListParameter::setEntries(std::vector<std::wstring> entries)
{
    entries_ = std::move(entries);
    if (comboBox_ == nullptr) {
        return;
    }
    // The refill is done silently: clearing and refilling the box would otherwise report passing entries and
    // lose the current one. Only the outcome is reported, when the current text changed.
    int index = -1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i] == current_) {
            index = static_cast<int>(i);
        }
    }
    const std::wstring before = current_;
    {
        const QSignalBlocker block(comboBox_);
        fill(entries_.empty() ? -1 : std::max(index, 0));
    }
    if (!entries_.empty()) {
        current_ = entries_[static_cast<std::size_t>(std::max(index, 0))];
        if (current_ != before && !signalsBlocked()) {
            fireEvent(eventValueChanged, nullptr, current_);
        }
    }
    installEventFilters();
}

void ListParameter::selectEntry(const std::wstring& text)
{
    const auto it = std::find(entries_.begin(), entries_.end(), text);
    if (it == entries_.end()) {
        return;
    }
    current_ = text;
    if (comboBox_ != nullptr) {
        comboBox_->setCurrentIndex(static_cast<int>(it - entries_.begin()));
    }
    if (textField_ != nullptr) {
        const QSignalBlocker block(textField_);
        textField_->setText(qs(current_));
    }
}

void ListParameter::selectIndex(int index)
{
    if (index >= 0 && index < static_cast<int>(entries_.size()) && comboBox_ != nullptr) {
        comboBox_->setCurrentIndex(index);
    }
}

void ListParameter::clearEntries()
{
    if (comboBox_ != nullptr) {
        comboBox_->clear();
    }
    if (textField_ != nullptr) {
        textField_->setText(QString());
    }
}

// ---- dynamic list row

DynListParameter::DynListParameter(std::vector<std::wstring> items, std::wstring current, QWidget* parent)
    : PropertyGridParameterBase<QFrame>(parent), current_(current)
{
    nameField_ = new QLineEdit();
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& t) { renamed(t); });
    itemList_ = new QListWidget();
    itemList_->setFocusPolicy(Qt::NoFocus);
    connect(
        itemList_, &QListWidget::currentItemChanged, this,
        [this](QListWidgetItem* item, QListWidgetItem*) {
            if (item != nullptr) {
                selected(item->text());
            }
        },
        Qt::DirectConnection);
    addButton_ = new QPushButton(QStringLiteral("Add"));
    connect(addButton_, &QPushButton::clicked, this, [this] { add(); });
    removeButton_ = new QPushButton(QStringLiteral("Remove"));
    connect(removeButton_, &QPushButton::clicked, this, [this] { remove(); });
    setItems(std::move(items));
    current_ = current;
    selectItem(current);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(nameField_);
    layout->addWidget(itemList_, 1);
    auto* buttons = new QFrame(this);
    auto* row = new QHBoxLayout(buttons);
    row->setSpacing(8);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(addButton_);
    row->addWidget(removeButton_);
    layout->addWidget(buttons);
    installEventFilters();
}

void DynListParameter::setEditable(bool editable)
{
    nameField_->setEnabled(editable);
    itemList_->setEnabled(editable);
    removeButton_->setEnabled(editable);
}

void DynListParameter::selected(const QString& text)
{
    if (!signalsBlocked()) {
        fireEvent(eventSelected, nullptr, text.toStdWString());
    }
    nameField_->setText(text);
}

void DynListParameter::renamed(const QString& text)
{
    const int r = itemList_->currentRow();
    if (r < 0 || r >= static_cast<int>(items_.size())) {
        return;
    }
    const std::wstring t = text.toStdWString();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (static_cast<int>(i) != r && items_[i] == t) {
            nameField_->setStyleSheet(invalidBorder);
            return;
        }
    }
    nameField_->setStyleSheet(normalBorder);
    items_[static_cast<std::size_t>(r)] = t;
    itemList_->currentItem()->setText(text);
    fireEvent(eventRenamed, nullptr, r, t);
}

void DynListParameter::add()
{
    const std::wstring name = makeUniqueName(L"New item");
    itemList_->addItem(qs(name));
    items_.push_back(name);
    setEditable(true);
    fireEvent(eventAdded, nullptr, name);
    selectItem(name);
    nameField_->setFocus(Qt::OtherFocusReason);
    nameField_->selectAll();
}

void DynListParameter::remove()
{
    const int r = itemList_->currentRow();
    if (r < 0 || r >= static_cast<int>(items_.size()) || items_.size() < 2) {
        return;
    }
    const std::wstring t = itemList_->currentItem()->text().toStdWString();
    items_.erase(items_.begin() + r);
    delete itemList_->takeItem(r);
    fireEvent(eventRemoved, nullptr, t);
}

void DynListParameter::selectItem(const std::wstring& text)
{
    const auto it = std::find(items_.begin(), items_.end(), text);
    if (items_.empty() || it == items_.end()) {
        return;
    }
    current_ = text;
    itemList_->setCurrentRow(static_cast<int>(it - items_.begin()));
}

void DynListParameter::setItems(std::vector<std::wstring> items)
{
    items_ = std::move(items);
    current_.clear();
    itemList_->clear();
    if (items_.empty()) {
        setEditable(false);
        return;
    }
    int currentRow = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        itemList_->addItem(qs(items_[i]));
        if (items_[i] == current_) {
            currentRow = static_cast<int>(i);
        }
    }
    itemList_->setCurrentRow(currentRow);
    current_ = items_[static_cast<std::size_t>(currentRow)];
    setEditable(true);
}

std::wstring DynListParameter::makeUniqueName(const std::wstring& base) const
{
    for (int i = 0;; ++i) {
        const std::wstring candidate = base + std::to_wstring(i);
        if (std::find(items_.begin(), items_.end(), candidate) == items_.end()) {
            return candidate;
        }
    }
}

// ---- text, file name, info, push rows

StringParameter::StringParameter(const std::wstring& text, QWidget* parent)
    : PropertyGridParameterBase<QLineEdit>(qs(text), parent)
{
    setReadOnly(true);
    setAlignment(Qt::AlignLeft);
    setMaximumWidth(1000);
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& t) { fireEvent(eventValueChanged, nullptr, t.toStdWString()); });
    installEventFilters();
}

void StringParameter::setValue(const std::wstring& text)
{
    value_ = text;
    setText(qs(text));
}

void StringParameter::setValid(bool valid)
{
    setStyleSheet(valid ? normalBorder : invalidBorder);
}

FilenameParameter::FilenameParameter(const std::wstring& path, QWidget* parent)
    : PropertyGridParameterBase<QWidget>(parent), path_(path)
{
    pathField_ = new QLineEdit(qs(path), this);
    pathField_->setReadOnly(true);
    pathField_->setAlignment(Qt::AlignLeft);
    connect(pathField_, &QLineEdit::textChanged, this, [this](const QString& t) {
        path_ = t.toStdWString();
        fireEvent(eventValueChanged, nullptr, path_);
    });
    browseButton_ = new QPushButton(qs(Localization::getString("Messages/Browse")), this);
    browseButton_->setMinimumWidth(75);
    browseButton_->setMaximumHeight(24);
    connect(browseButton_, &QPushButton::clicked, this, [this] { fireEvent(eventBrowse, nullptr); });
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pathField_, 1);
    layout->addWidget(browseButton_);
    installEventFilters();
}

void FilenameParameter::setValue(const std::wstring& path)
{
    path_ = path;
    const QSignalBlocker block(pathField_);
    pathField_->setText(qs(path));
}

InfoParameter::InfoParameter(const std::wstring& text, QWidget* parent)
    : PropertyGridParameterBase<QLabel>(qs(text), parent)
{
    show();
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setWordWrap(true);
    adjustSize();
    installEventFilters();
}

PushParameter::PushParameter(QWidget* parent) : PropertyGridParameterBase<QPushButton>(QPushButton::tr("Push"), parent)
{
    connect(this, &QPushButton::clicked, this, [this] { fireEvent(eventPushed, nullptr); });
    installEventFilters();
}

// ---- grid

PropertyGrid::PropertyGrid(QWidget* parent) : QFrame(parent)
{
    layout_ = new QGridLayout(this);
    layout_->setSpacing(0);
    layout_->setContentsMargins(8, 8, 8, 8);
    const int widths[] = {4, 128, 8, 196, 0};
    const int stretches[] = {0, 4, 0, 8, 0};
    for (int c = 0; c < 5; ++c) {
        layout_->setColumnMinimumWidth(c, widths[c]);
        layout_->setColumnStretch(c, stretches[c]);
    }
    setLayout(layout_);
}

PropertyGrid::~PropertyGrid() = default;

void PropertyGrid::addRow(QWidget* label, QWidget* editor)
{
    const int n = layout_->rowCount();
    const int r = n - 1;
    layout_->setRowMinimumHeight(r, 40);
    layout_->setRowStretch(r, 0);
    layout_->setRowStretch(n, 2);
    layout_->addWidget(label, r, 1, 1, 1);
    layout_->addWidget(editor, r, 3, 1, 1);
    layout_->update();
    setMinimumSize(300, 40 * layout_->rowCount() - 24);
}

PropertyGridLabelBase* PropertyGrid::createLabel(const std::wstring& text)
{
    auto* label = new PropertyGridLabelBase(qs(text), this);
    label->installEventFilters();
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setContentsMargins(0, 4, 0, 4);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    label->setWordWrap(true);
    label->show();
    return label;
}

template <typename Editor>
std::pair<PropertyGridLabelBase*, Editor*> PropertyGrid::place(const std::wstring& label, Editor* editor)
{
    PropertyGridLabelBase* l = createLabel(label);
    addRow(l, editor);
    return {l, editor};
}

std::pair<PropertyGridLabelBase*, BoolParamater*> PropertyGrid::addBoolParameter(const std::wstring& label, bool value)
{
    return addBoolParameterEx(label, value, false, false);
}

std::pair<PropertyGridLabelBase*, BoolParamater*>
PropertyGrid::addBoolParameterEx(const std::wstring& label, bool value, bool locked, bool readOnly)
{
    return place(label, new BoolParamater(value, locked, readOnly, this));
}

std::pair<PropertyGridLabelBase*, ListParameter*> PropertyGrid::addListParameter(const std::wstring& label,
                                                                                 std::vector<std::wstring> entries,
                                                                                 const std::wstring& current)
{
    return addListParameterEx(label, std::move(entries), current, false, false);
}

std::pair<PropertyGridLabelBase*, ListParameter*> PropertyGrid::addListParameterEx(const std::wstring& label,
                                                                                   std::vector<std::wstring> entries,
                                                                                   const std::wstring& current,
                                                                                   bool locked, bool readOnly)
{
    return place(label, new ListParameter(std::move(entries), current, locked, readOnly, this));
}

std::pair<PropertyGridLabelBase*, DynListParameter*> PropertyGrid::addDynListParameter(const std::wstring& label,
                                                                                       std::vector<std::wstring> items,
                                                                                       const std::wstring& current)
{
    return place(label, new DynListParameter(std::move(items), current, this));
}

std::pair<PropertyGridLabelBase*, StringParameter*> PropertyGrid::addStringParameter(const std::wstring& label,
                                                                                     const std::wstring& text)
{
    return place(label, new StringParameter(text, this));
}

std::pair<PropertyGridLabelBase*, FilenameParameter*> PropertyGrid::addFilenameParameter(const std::wstring& label,
                                                                                         const std::wstring& path)
{
    return place(label, new FilenameParameter(path, this));
}

std::pair<PropertyGridLabelBase*, InfoParameter*> PropertyGrid::addInfoParameter(const std::wstring& label,
                                                                                 const std::wstring& text)
{
    return place(label, new InfoParameter(text, this));
}

std::pair<PropertyGridLabelBase*, PushParameter*> PropertyGrid::addPushParameter(const std::wstring& label)
{
    return place(label, new PushParameter(this));
}

std::pair<PropertyGridLabelBase*, IntParameter*>
PropertyGrid::addIntParameter(const std::wstring& label, std::int64_t minimum, std::int64_t maximum, std::int64_t value)
{
    return addIntParameterEx(label, minimum, maximum, value, 1, {}, orvix::IntLinear, false, false);
}

std::pair<PropertyGridLabelBase*, IntParameter*>
PropertyGrid::addIntParameterEx(const std::wstring& label, std::int64_t minimum, std::int64_t maximum,
                                std::int64_t value, std::int64_t increment, std::vector<std::int64_t> validValues,
                                orvix::IntRepresentation representation, bool locked, bool readOnly)
{
    return place(label, new IntParameter(minimum, maximum, value, increment, std::move(validValues), representation,
                                         locked, readOnly, this));
}

std::pair<PropertyGridLabelBase*, FloatParameter*>
PropertyGrid::addFloatParameter(const std::wstring& label, double minimum, double maximum, double value)
{
    return addFloatParameterEx(label, minimum, maximum, value, 0.01, {}, orvix::FloatLinear, false, false);
}

std::pair<PropertyGridLabelBase*, FloatParameter*>
PropertyGrid::addFloatParameterEx(const std::wstring& label, double minimum, double maximum, double value,
                                  double increment, std::vector<double> validValues,
                                  orvix::FloatRepresentation representation, bool locked, bool readOnly)
{
    return place(label, new FloatParameter(minimum, maximum, value, increment, std::move(validValues), representation,
                                           locked, readOnly, this));
}

std::pair<PropertyGridLabelBase*, ExposureParameter*> PropertyGrid::addExposureParameter(const std::wstring& label,
                                                                                         double minimum, double maximum,
                                                                                         double value, double increment,
                                                                                         bool locked, bool readOnly)
{
    return place(label, new ExposureParameter(minimum, maximum, value, increment, locked, readOnly, this));
}

} // namespace app::QtView
