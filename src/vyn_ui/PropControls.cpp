/*
 * Implements the controls for boolean, command, category, string and enumeration properties. Apart
 * from the category, each splits a refresh in two: a static read() collects the feature's state
 * into a plain struct without touching a widget, and display() puts that struct into the widgets.
 * A constructor shows the values it was given or calls refresh() to get them. Edits travel the
 * other way, through commit() or writeWithStreamRestart(). The editing widgets' signals are
 * blocked while display() fills them, since a value just read would otherwise count as an edit and
 * be written back.
 */
#include "vyn_ui/PropControls.h"
#include "vyn_ui/UiStyle.h"

#include "vyn/PropEnumEntry.h"
#include "vyn/VYNException.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QtDebug>

#include <algorithm>
#include <iterator>

namespace vyn::ui {

namespace {

// Entries of an enumeration that its combo box measures for its width at most.
constexpr size_t kMeasuredEntries = 1000;

// Serves log messages only, so a name that cannot be read must not raise a second error while the
// first is being reported.
QString nameOf(const vyn::Property& p)
{
    return QString::fromUtf8(p.name(vyn::Error::ignoreError()));
}

} // namespace

// ---- boolean

PropBooleanControl::PropBooleanControl(vyn::PropBoolean property, QWidget* parent, vyn::Grabber* grabberPtr,
                                       const BooleanControlValues* first)
    : PropControlBase<vyn::PropBoolean>(std::move(property), parent, grabberPtr)
{
    checkBox = new app::CaptureFocus<QCheckBox>(QString(), this);
    attachFocus(checkBox);
    // Qt 6.4 has no checkStateChanged yet; stateChanged carries the same state.
    QObject::connect(checkBox, &QCheckBox::stateChanged, this,
                     [this](int state) { onCheckStateChanged(static_cast<Qt::CheckState>(state)); });
    // The check box is already connected here, so this first display relies on display() blocking
    // its signals.
    if (first)
        showRead(*first, [this](const BooleanControlValues& values) { display(values); });
    else
        refresh();
    layout->addWidget(checkBox);
    layout->setContentsMargins(8, 8, 0, 8);
}

void PropBooleanControl::onCheckStateChanged(Qt::CheckState state)
{
    // Only a full check mark counts as true; a partially checked state would be written as false.
    commit("PropBooleanControl::onCheckStateChanged()", &vyn::PropBoolean::setValue, state == Qt::Checked);
}

BooleanControlValues PropBooleanControl::read(const vyn::PropBoolean& prop)
{
    return readValues<BooleanControlValues>([&](BooleanControlValues& values) {
        values.lock = readLock(prop);
        values.readOnly = prop.isReadOnly(vyn::Error::ignoreError());
        // The value's error is recorded instead of raised, so the lock and read-only state read
        // above still reach display() together with the message.
        vyn::Error err(vyn::ErrorMode::Record);
        values.value = prop.getValue(err);
        if (err.isError())
            values.valueError = QString::fromUtf8(err.message());
    });
}

void PropBooleanControl::display(const BooleanControlValues& values)
{
    // Enabling does not depend on valueError: after a failed value read the box keeps its previous
    // check mark and can still be operated.
    checkBox->setEnabled(!isEffectivelyLocked(values.lock) && !values.readOnly);
    withSignalsBlocked(checkBox, [&] {
        if (values.valueError.isEmpty())
            checkBox->setChecked(values.value);
        else
            qWarning().noquote() << "Error " + nameOf(prop) + " in update_all " + values.valueError;
    });
}

void PropBooleanControl::onRefreshFailed(const QString&)
{
    // Only disables the box; the check mark stays at the last state shown. The next successful
    // display() decides anew whether it is enabled.
    checkBox->setEnabled(false);
}

// ---- command

PropCommandControl::PropCommandControl(vyn::PropCommand property, QWidget* parent, vyn::Grabber* grabberPtr,
                                       const CommandControlValues* first)
    : PropControlBase<vyn::PropCommand>(std::move(property), parent, grabberPtr)
{
    // The button's text is read here and not in read(), so it is fetched once per control, even
    // when first is given, and a failure raises out of the constructor.
    const QString text = QString::fromUtf8(prop.displayName(vyn::Error::followLibraryBehavior()));
    button = new app::CaptureFocus<QPushButton>(text, this);
    attachFocus(button);
    QObject::connect(button, &QPushButton::clicked, this, [this] { execute(); });
    // Only sets the pace, ten times a second. execute() starts the timer when a command is still
    // running, and display() stops it.
    donePoll.setInterval(100);
    QObject::connect(&donePoll, &QTimer::timeout, this, [this] { refresh(); });
    if (first)
        showRead(*first, [this](const CommandControlValues& values) { display(values); });
    else
        refresh();
    layout->addWidget(button);
}

// Starts the command and, if it has not finished at once, hands over to the poll: each tick
// refreshes, and display() enables the button again when the command is done.
void PropCommandControl::execute()
{
    vyn::Error err(vyn::ErrorMode::Record);
    if (!writeWithStreamRestart("PropCommandControl::execute()", err, &vyn::PropCommand::execute)) {
        showWriteError(this, err.message());
        return;
    }
    // Disabling the button now, not at the first tick 100 ms later, keeps a second click from
    // starting the command again while it runs.
    if (!prop.isDone(err)) {
        button->setEnabled(false);
        donePoll.start();
    }
}

CommandControlValues PropCommandControl::read(const vyn::PropCommand& prop)
{
    return readValues<CommandControlValues>([&](CommandControlValues& values) {
        vyn::Error err(vyn::ErrorMode::Record);
        // A done of false can mean still running or not known. doneFailed tells the two apart, so
        // that polling goes on for the first and ends for the second.
        values.done = prop.isDone(err);
        values.doneFailed = err.isError();
        values.lock = readLock(prop);
    });
}

void PropCommandControl::display(const CommandControlValues& values)
{
    // With done false and doneFailed true the button is disabled and the timer stops; with both
    // false the button is disabled too, but the timer keeps asking.
    button->setEnabled(values.done && !isEffectivelyLocked(values.lock));
    // A device that cannot say stays as it is until its next change notification.
    if (values.done || values.doneFailed)
        donePoll.stop();
}

// ---- category

PropCategoryControl::PropCategoryControl(vyn::PropCategory property, QWidget* parent)
    : PropControlBase<vyn::PropCategory>(std::move(property), parent, nullptr)
{
    setStyleSheet(uiStyle.categoryWidgetStyleSheet);
    // The label gets no text; its expanding size policy lets it fill the band with the category
    // style.
    auto* label = new QLabel(this);
    label->setStyleSheet(uiStyle.categoryLabelStyleSheet);
    label->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    layout->addWidget(label);
    layout->setContentsMargins(0, 4, 0, 4);
}

// ---- string

PropStringControl::PropStringControl(vyn::PropString property, QWidget* parent, vyn::Grabber* grabberPtr,
                                     const StringControlValues* first)
    : PropControlBase<vyn::PropString>(std::move(property), parent, grabberPtr)
{
    // The limit is set once, at construction; display() does not apply it again. A maxLength of 64
    // limits the field to 64 characters, while 0 or 100000 gives 32767, the default of QLineEdit.
    // The comparison is made on the 64-bit number, before the cast to int.
    const uint64_t maxLength = first ? first->maxLength : prop.maxLength(vyn::Error::followLibraryBehavior());
    lineEdit = new StringLineEdit(this);
    // Provisional: display() sets this again and then takes the lock into account as well.
    lineEdit->setReadOnly(first ? first->readOnly : prop.isReadOnly(vyn::Error::followLibraryBehavior()));
    QObject::connect(lineEdit, &QLineEdit::editingFinished, this, [this] { commitText(); });
    // The device's text back as a refresh reads it after the key: in the tree, off the GUI thread.
    lineEdit->escapeHandlers.push_back([this](app::IViewBase*) { refreshFromNow(); });
    // Lengths beyond int are no limit a line edit could enforce.
    lineEdit->setMaxLength(maxLength > 0 && maxLength < 32767 ? static_cast<int>(maxLength) : 32767);
    attachFocus(lineEdit);
    if (first)
        showRead(*first, [this](const StringControlValues& values) { display(values); });
    else
        refresh();
    layout->addWidget(lineEdit);
}

// Runs on editingFinished, which Qt emits for Return and also when the field loses the focus, so
// most calls may have nothing to write.
void PropStringControl::commitText()
{
    if (lineEdit->isReadOnly())
        return;
    // Leaving an unchanged field writes nothing: a write could stop the stream for no reason.
    if (!lineEdit->isModified())
        return;
    // Cleared before the write, so that a further editingFinished arriving while the commit is
    // under way finds an unmodified field and does not write the same text twice.
    lineEdit->setModified(false);
    const std::string text = lineEdit->text().toStdString();
    // The cast picks the overload of setValue that takes a std::string and an error object; the
    // bare name would be ambiguous.
    commit("PropStringControl::commitText()",
           static_cast<bool (vyn::PropString::*)(const std::string&, vyn::Error&)>(&vyn::PropString::setValue), text);
}

StringControlValues PropStringControl::read(const vyn::PropString& prop)
{
    return readValues<StringControlValues>([&](StringControlValues& values) {
        // Length and text are needed to show anything, so their failure raises and ends the read.
        // The read-only query ignores errors and cannot spoil the rest.
        auto& strict = vyn::Error::followLibraryBehavior();
        values.maxLength = prop.maxLength(strict);
        values.readOnly = prop.isReadOnly(vyn::Error::ignoreError());
        values.text = QString::fromUtf8(prop.getValue(strict));
        values.lock = readLock(prop);
    });
}

void PropStringControl::display(const StringControlValues& values)
{
    // setText() also resets the modified flag, so commitText() does not take the device's own text
    // for an edit.
    withSignalsBlocked(lineEdit, [&] { lineEdit->setText(values.text); });
    withSignalsBlocked(lineEdit, [&] {
        const bool readOnly = values.readOnly || isEffectivelyLocked(values.lock);
        // setText() leaves the cursor at the end. Moving it to the front shows the beginning of a
        // text longer than the field.
        lineEdit->setSelection(0, 0);
        lineEdit->setCursorPosition(0);
        // A locked feature makes the field read-only, not disabled, so its text can still be
        // selected and copied.
        lineEdit->setReadOnly(readOnly);
    });
    lineEdit->update();
}

void PropStringControl::onRefreshFailed(const QString&)
{
    // Read-only matters as much as the text: commitText() returns early for such a field, so the
    // placeholder can never be written to the device. The next display() replaces both.
    withSignalsBlocked(lineEdit, [&] {
        lineEdit->setText(QStringLiteral("<Error>"));
        lineEdit->setReadOnly(true);
    });
}

// ---- enumeration

// The entries as the combo box offers them, set in one go: a camera's enumeration may have 100 000 entries, and
// inserting them into the combo box one by one held the GUI thread most of a second.
class PropEnumerationControl::Entries : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces the whole list within one model reset. Rows and indexes from before are void
    // afterwards, so the caller has to select the current row again.
    void set(std::vector<EnumerationControlValues::Entry> entries)
    {
        beginResetModel();
        entries_ = std::move(entries);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat list: an entry has no children, hence 0 for a valid parent.
        return parent.isValid() ? 0 : static_cast<int>(entries_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= static_cast<int>(entries_.size()))
            return {};
        const auto& entry = entries_[static_cast<size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return entry.text;
        // The integer value behind the text; onCurrentIndexChanged() fetches it under this role to
        // write it.
        if (role == Qt::UserRole)
            return QVariant::fromValue<qlonglong>(entry.value);
        return {};
    }

private:
    std::vector<EnumerationControlValues::Entry> entries_;
};

PropEnumerationControl::PropEnumerationControl(vyn::PropEnumeration property, QWidget* parent, vyn::Grabber* grabberPtr,
                                               const EnumerationControlValues* first)
    : PropControlBase<vyn::PropEnumeration>(std::move(property), parent, grabberPtr)
{
    // Decides once which widget exists: exactly one of readOnlyEdit and comboBox is set for the
    // life of the control, and the other methods branch on that. If the feature turns read-only
    // later, display() disables the combo box but does not swap it for a line edit.
    if (first ? first->readOnly : prop.isReadOnly(vyn::Error::followLibraryBehavior())) {
        readOnlyEdit = new app::CaptureFocus<QLineEdit>(this);
        readOnlyEdit->setReadOnly(true);
    } else {
        comboBox = new app::CaptureFocus<QComboBox>(this);
        // The combo box is the model's parent and deletes it, so entries_ is valid exactly as long
        // as comboBox.
        entries_ = new Entries(comboBox);
        comboBox->setModel(entries_);
        // All rows of the list are one line high: the list lays out many entries without measuring each.
        if (auto* list = qobject_cast<QListView*>(comboBox->view()))
            list->setUniformItemSizes(true);
    }
    if (first)
        showRead(*first, [this](const EnumerationControlValues& values) { display(values); });
    else
        refresh();
    // Connected after the first display, so filling the list cannot reach onCurrentIndexChanged().
    // Later fills depend on the blocked signals in display() and onRefreshFailed().
    if (comboBox) {
        QObject::connect(
            comboBox, &QComboBox::currentIndexChanged, comboBox, [this] { onCurrentIndexChanged(); },
            Qt::DirectConnection);
        attachFocus(comboBox);
        layout->addWidget(comboBox);
    } else {
        attachFocus(readOnlyEdit);
        layout->addWidget(readOnlyEdit);
    }
}

EnumerationControlValues PropEnumerationControl::read(const vyn::PropEnumeration& prop)
{
    return readValues<EnumerationControlValues>([&](EnumerationControlValues& values) {
        values.readOnly = prop.isReadOnly(vyn::Error::followLibraryBehavior());
        values.lock = readLock(prop);
        vyn::Error err(vyn::ErrorMode::Record);
        // There are three outcomes: an error fills selectedError, an entry fills selectedText and
        // selectedRead, and an empty entry without an error leaves all of them at their defaults.
        const vyn::PropEnumEntry selected = prop.selectedEntry(err);
        if (err.isError())
            values.selectedError = QString::fromUtf8(err.message());
        else if (!selected.isEmpty()) {
            values.selectedText = QString::fromUtf8(selected.displayName(vyn::Error::followLibraryBehavior()));
            values.selectedRead = true;
        }
        // A read-only enumeration shows just the selected text, so the reads for each entry are
        // saved.
        if (values.readOnly)
            return;
        for (const auto& entry : prop.entries(vyn::Error::ignoreError())) {
            // The try block sits inside the loop so that an entry that raises is logged and left
            // out while the others are still offered.
            try {
                auto& strict = vyn::Error::followLibraryBehavior();
                const int64_t value = entry.intValue(strict);
                if (!entry.isAvailable(strict))
                    continue;
                if (entry.visibility(strict) == vyn::PropVisibility::Invisible)
                    continue;
                // The selected entry is recognised by its handle. If it is unavailable or
                // invisible it was skipped above, and then no entry in the list is marked
                // selected.
                values.entries.push_back({QString::fromUtf8(entry.displayName(strict)), value,
                                          !selected.isEmpty() && entry.handle() == selected.handle()});
            } catch (const std::exception& e) {
                qDebug().noquote() << "Error " + nameOf(prop) + " in update_all " + QString::fromUtf8(e.what());
            }
        }
    });
}

void PropEnumerationControl::display(const EnumerationControlValues& values)
{
    if (readOnlyEdit) {
        withSignalsBlocked(readOnlyEdit, [&] {
            // An empty selection shows as an error as well, since only selectedRead is asked.
            readOnlyEdit->setText(values.selectedRead ? values.selectedText : QStringLiteral("<Error>"));
        });
        return;
    }
    withSignalsBlocked(comboBox, [&] {
        comboBox->setEnabled(!values.readOnly && !isEffectivelyLocked(values.lock));
        if (!values.selectedError.isEmpty())
            qDebug().noquote() << "Failed to query selected entry for " + nameOf(prop) + ": " + values.selectedError;
        const auto selected = std::find_if(values.entries.begin(), values.entries.end(),
                                           [](const EnumerationControlValues::Entry& e) { return e.selected; });
        // With three entries of which the second is selected this gives 1. Without a selected one
        // it gives -1, which leaves the combo box without a current entry.
        const int current =
            selected == values.entries.end() ? -1 : static_cast<int>(std::distance(values.entries.begin(), selected));
        // A combo box measures every entry's text for its width; one of many entries is as wide as it is given.
        const bool many = values.entries.size() > kMeasuredEntries;
        // 1000 entries are still measured; from 1001 on the box asks for a width of 24 characters.
        // Both settings are made on every display, because the number of entries can change
        // between reads.
        comboBox->setSizeAdjustPolicy(many ? QComboBox::AdjustToMinimumContentsLengthWithIcon
                                           : QComboBox::AdjustToContentsOnFirstShow);
        comboBox->setMinimumContentsLength(many ? 24 : 0);
        entries_->set(values.entries);
        // Has to follow the new entries: the index counts rows of the new list, and the reset
        // would not keep it.
        comboBox->setCurrentIndex(current);
    });
}

// Writes the chosen entry's value. The result is handled here and not by commit(), because a
// failure has to bring up a message and then restore the list's selection.
void PropEnumerationControl::onCurrentIndexChanged()
{
    const int64_t value = comboBox->currentData(Qt::UserRole).toLongLong();
    vyn::Error err(vyn::ErrorMode::Record);
    const bool ok = writeWithStreamRestart(
        "PropEnumerationControl::onCurrentIndexChanged()", err,
        static_cast<bool (vyn::PropEnumeration::*)(int64_t, vyn::Error&)>(&vyn::PropEnumeration::setIntValue), value);
    // The combo box already shows the user's choice although the device refused it. Once the
    // message is closed, refresh() reads the feature again to bring back the entry that really
    // applies.
    if (!ok) {
        QMessageBox::warning(nullptr, QStringLiteral("Set property"), QString::fromUtf8(err.message()),
                             QMessageBox::Ok);
        refresh();
    }
}

void PropEnumerationControl::onRefreshFailed(const QString&)
{
    if (readOnlyEdit) {
        withSignalsBlocked(readOnlyEdit, [&] { readOnlyEdit->setText(QStringLiteral("<Error>")); });
    } else {
        withSignalsBlocked(comboBox, [&] {
            // Emptying the list keeps outdated entries from being shown; the next successful
            // display() fills and enables it again.
            entries_->set({});
            comboBox->setEnabled(false);
        });
    }
}

} // namespace vyn::ui
