#include "vyn_ui/PropControls.h"
#include "vyn_ui/UiStyle.h"

#include "vyn/PropEnumEntry.h"
#include "vyn/VYNException.h"

#include <QKeyEvent>
#include <QLabel>
#include <QtDebug>

namespace vyn::ui {

namespace {

QString nameOf(const vyn::Property& p)
{
    return QString::fromUtf8(p.name(vyn::Error::ignoreError()));
}

} // namespace

// ---- boolean

PropBooleanControl::PropBooleanControl(vyn::PropBoolean property, QWidget* parent, vyn::Grabber* grabberPtr)
    : PropControlBase<vyn::PropBoolean>(std::move(property), parent, grabberPtr)
{
    checkBox = new app::CaptureFocus<QCheckBox>(QString(), this);
    attachFocus(checkBox);
    // Qt 6.4 has no checkStateChanged yet; stateChanged carries the same state.
    QObject::connect(checkBox, &QCheckBox::stateChanged, this,
                     [this](int state) { onCheckStateChanged(static_cast<Qt::CheckState>(state)); });
    refresh();
    layout->addWidget(checkBox);
    layout->setContentsMargins(8, 8, 0, 8);
}

void PropBooleanControl::onCheckStateChanged(Qt::CheckState state)
{
    commit("PropBooleanControl::onCheckStateChanged()", &vyn::PropBoolean::setValue, state == Qt::Checked);
}

void PropBooleanControl::update_all()
{
    const bool editable = !isEffectivelyLocked() && !prop.isReadOnly(vyn::Error::ignoreError());
    checkBox->setEnabled(editable);
    withSignalsBlocked(checkBox, [&] {
        vyn::Error err(vyn::ErrorMode::Record);
        const bool value = prop.getValue(err);
        if (!err.isError())
            checkBox->setChecked(value);
        else
            qWarning().noquote() << "Error " + nameOf(prop) + " in update_all " + QString::fromUtf8(err.message());
    });
}

void PropBooleanControl::onRefreshFailed(const QString&)
{
    checkBox->setEnabled(false);
}

// ---- command

PropCommandControl::PropCommandControl(vyn::PropCommand property, QWidget* parent, vyn::Grabber* grabberPtr)
    : PropControlBase<vyn::PropCommand>(std::move(property), parent, grabberPtr)
{
    const QString text = QString::fromUtf8(prop.displayName(vyn::Error::followLibraryBehavior()));
    button = new app::CaptureFocus<QPushButton>(text, this);
    attachFocus(button);
    QObject::connect(button, &QPushButton::clicked, this, [this] { execute(); });
    donePoll.setInterval(100);
    QObject::connect(&donePoll, &QTimer::timeout, this, [this] { refresh(); });
    refresh();
    layout->addWidget(button);
}

void PropCommandControl::execute()
{
    vyn::Error err(vyn::ErrorMode::Record);
    if (!writeWithStreamRestart("PropCommandControl::execute()", err, &vyn::PropCommand::execute)) {
        showWriteError(this, err.message());
        return;
    }
    if (!prop.isDone(err)) {
        button->setEnabled(false);
        donePoll.start();
    }
}

void PropCommandControl::update_all()
{
    vyn::Error err(vyn::ErrorMode::Record);
    const bool done = prop.isDone(err);
    button->setEnabled(done && !isEffectivelyLocked());
    // A device that cannot say stays as it is until its next change notification.
    if (done || err.isError())
        donePoll.stop();
}

// ---- category

PropCategoryControl::PropCategoryControl(vyn::PropCategory property, QWidget* parent)
    : PropControlBase<vyn::PropCategory>(std::move(property), parent, nullptr)
{
    setStyleSheet(uiStyle.categoryWidgetStyleSheet);
    auto* label = new QLabel(this);
    label->setStyleSheet(uiStyle.categoryLabelStyleSheet);
    label->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    layout->addWidget(label);
    layout->setContentsMargins(0, 4, 0, 4);
}

// ---- string

PropStringControl::PropStringControl(vyn::PropString property, QWidget* parent, vyn::Grabber* grabberPtr)
    : PropControlBase<vyn::PropString>(std::move(property), parent, grabberPtr)
{
    const uint64_t maxLength = prop.maxLength(vyn::Error::followLibraryBehavior());
    lineEdit = new StringLineEdit(this);
    lineEdit->setReadOnly(prop.isReadOnly(vyn::Error::followLibraryBehavior()));
    QObject::connect(lineEdit, &QLineEdit::editingFinished, this, [this] { commitText(); });
    lineEdit->escapeHandlers.push_back([this](app::IViewBase*) {
        guarded(
            "PropStringControl::updateText()", [this] { updateText(); },
            [this](const QString& m) { onRefreshFailed(m); });
    });
    // Lengths beyond int are no limit a line edit could enforce.
    lineEdit->setMaxLength(maxLength > 0 && maxLength < 32767 ? static_cast<int>(maxLength) : 32767);
    attachFocus(lineEdit);
    refresh();
    layout->addWidget(lineEdit);
}

void PropStringControl::updateText()
{
    const QString text = QString::fromUtf8(prop.getValue(vyn::Error::followLibraryBehavior()));
    withSignalsBlocked(lineEdit, [&] { lineEdit->setText(text); });
}

void PropStringControl::commitText()
{
    if (lineEdit->isReadOnly())
        return;
    // Leaving an unchanged field writes nothing: a write could stop the stream for no reason.
    if (!lineEdit->isModified())
        return;
    lineEdit->setModified(false);
    const std::string text = lineEdit->text().toStdString();
    commit("PropStringControl::commitText()",
           static_cast<bool (vyn::PropString::*)(const std::string&, vyn::Error&)>(&vyn::PropString::setValue), text);
}

void PropStringControl::update_all()
{
    updateText();
    withSignalsBlocked(lineEdit, [&] {
        const bool readOnly = prop.isReadOnly(vyn::Error::ignoreError()) || isEffectivelyLocked();
        lineEdit->setSelection(0, 0);
        lineEdit->setCursorPosition(0);
        lineEdit->setReadOnly(readOnly);
    });
    lineEdit->update();
}

void PropStringControl::onRefreshFailed(const QString&)
{
    withSignalsBlocked(lineEdit, [&] {
        lineEdit->setText(QStringLiteral("<Error>"));
        lineEdit->setReadOnly(true);
    });
}

// ---- enumeration

PropEnumerationControl::PropEnumerationControl(vyn::PropEnumeration property, QWidget* parent, vyn::Grabber* grabberPtr)
    : PropControlBase<vyn::PropEnumeration>(std::move(property), parent, grabberPtr)
{
    if (prop.isReadOnly(vyn::Error::followLibraryBehavior())) {
        readOnlyEdit = new app::CaptureFocus<QLineEdit>(this);
        readOnlyEdit->setReadOnly(true);
    } else {
        comboBox = new app::CaptureFocus<QComboBox>(this);
    }
    refresh();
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

void PropEnumerationControl::update_all()
{
    if (readOnlyEdit) {
        withSignalsBlocked(readOnlyEdit, [&] {
            vyn::Error err(vyn::ErrorMode::Record);
            const vyn::PropEnumEntry selected = prop.selectedEntry(err);
            if (err.isError() || selected.isEmpty())
                readOnlyEdit->setText(QStringLiteral("<Error>"));
            else
                readOnlyEdit->setText(QString::fromUtf8(selected.displayName(vyn::Error::followLibraryBehavior())));
        });
        return;
    }
    withSignalsBlocked(comboBox, [&] {
        comboBox->setEnabled(!prop.isReadOnly(vyn::Error::ignoreError()) && !isEffectivelyLocked());
        comboBox->clear();
        vyn::Error err(vyn::ErrorMode::Record);
        const vyn::PropEnumEntry selected = prop.selectedEntry(err);
        if (err.isError())
            qDebug().noquote() << "Failed to query selected entry for " + nameOf(prop) + ": " +
                                      QString::fromUtf8(err.message());
        bool found = false;
        for (const auto& entry : prop.entries(vyn::Error::ignoreError())) {
            try {
                auto& strict = vyn::Error::followLibraryBehavior();
                const int64_t value = entry.intValue(strict);
                if (!entry.isAvailable(strict))
                    continue;
                if (entry.visibility(strict) == vyn::PropVisibility::Invisible)
                    continue;
                const QString text = QString::fromUtf8(entry.displayName(strict));
                comboBox->insertItem(comboBox->count(), text, QVariant::fromValue<qlonglong>(value));
                if (!selected.isEmpty() && entry.handle() == selected.handle()) {
                    comboBox->setCurrentIndex(comboBox->count() - 1);
                    found = true;
                }
            } catch (const std::exception& e) {
                qDebug().noquote() << "Error " + nameOf(prop) + " in update_all " + QString::fromUtf8(e.what());
            }
        }
        if (!found)
            comboBox->setCurrentIndex(-1);
    });
}

void PropEnumerationControl::onCurrentIndexChanged()
{
    const int64_t value = comboBox->currentData(Qt::UserRole).toLongLong();
    vyn::Error err(vyn::ErrorMode::Record);
    const bool ok = writeWithStreamRestart(
        "PropEnumerationControl::onCurrentIndexChanged()", err,
        static_cast<bool (vyn::PropEnumeration::*)(int64_t, vyn::Error&)>(&vyn::PropEnumeration::setIntValue), value);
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
            comboBox->clear();
            comboBox->setEnabled(false);
        });
    }
}

} // namespace vyn::ui
