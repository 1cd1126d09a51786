/*
 * Shows a device's events in a dock: a checkable list on top, then a tool bar with a clear action,
 * then a read-only log. What the user does in the list leaves through onEventChecked and
 * onEventSelected, and onClosed reports the end of the dock. The methods that fill or change the
 * list block its signals meanwhile, so a change made by the program is not reported back as the
 * user's. The log writers post their work to the widget's thread and return before the text is
 * visible.
 */
#include "qtview/QtDeviceEventView.h"

#include "vyn/ThreadHandOff.h"

#include <QCloseEvent>
#include <QFrame>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace app::QtView {

QtDeviceEventView::QtDeviceEventView(QWidget* parent) : QDockWidget(QStringLiteral("Device Events"), parent)
{
    setObjectName(QStringLiteral("Device Events"));
    list_ = new QListWidget();
    list_->setStyleSheet(QStringLiteral("QListWidget {  max-height: 240; }"));
    // itemChanged comes for any change of an item, so the handler passes on the text and the check
    // state the item has at that moment.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (item != nullptr) {
            fireEvent(onEventChecked, static_cast<IViewBase*>(this), item->text().toStdString(),
                      item->checkState() == Qt::Checked);
        }
    });
    // The current item is null when the list loses it, and there is no name to report then.
    connect(
        list_, &QListWidget::currentItemChanged, list_,
        [this](QListWidgetItem* current, QListWidgetItem*) {
            if (current != nullptr) {
                fireEvent(onEventSelected, static_cast<IViewBase*>(this), current->text().toStdString());
            }
        },
        Qt::DirectConnection);
    log_ = new QTextEdit();
    log_->setReadOnly(true);
    toolBar_ = new QToolBar();
    toolBar_->setOrientation(Qt::Vertical);
    QAction* clear = toolBar_->addAction(QStringLiteral("Clear"));
    connect(clear, &QAction::triggered, this, [this] { log_->clear(); });
    auto* frame = new QFrame(this);
    frame->setMinimumSize(365, 480);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(list_);
    layout->addWidget(toolBar_);
    layout->addWidget(log_);
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    setWidget(frame);
    setMinimumWidth(365);
    setMaximumSize(2160, 2160);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

QtDeviceEventView::~QtDeviceEventView() = default;

// Replaces the whole list. Without the blocker, clear() and the check states set below would run
// the constructor's handlers.
void QtDeviceEventView::setEvents(std::vector<DeviceEventEntry> events)
{
    const QSignalBlocker block(list_);
    list_->clear();
    for (const DeviceEventEntry& e : events) {
        // Made with the list as parent, the item appends itself and is owned by the list, so the
        // next clear() deletes it.
        auto* item = new QListWidgetItem(QString::fromStdString(e.name), list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(e.enabled ? Qt::Checked : Qt::Unchecked);
    }
}

// Compares the whole text, case included, and takes the first match; an unknown name leaves the
// current row as it is.
void QtDeviceEventView::selectEvent(std::string name)
{
    const QSignalBlocker block(list_);
    const QString wanted = QString::fromStdString(name);
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->text() == wanted) {
            list_->setCurrentRow(i);
            return;
        }
    }
}

void QtDeviceEventView::setEventChecked(std::string name, bool checked)
{
    const QSignalBlocker block(list_);
    const QString wanted = QString::fromStdString(name);
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->text() == wanted) {
            list_->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
            return;
        }
    }
}

void QtDeviceEventView::scrollLogToEnd()
{
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

// The log operations may come from the device's threads: the widget is only touched on its own thread. New lines
// go to the end whatever the user clicked into the log.
void QtDeviceEventView::appendLog(std::string text)
{
    // The closure owns the text, so the caller's string may go at once. With this view as context,
    // the work is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, vyn::handedOver([this, text = std::move(text)] {
                           log_->moveCursor(QTextCursor::End);
                           log_->insertPlainText(QString::fromStdString(text) + QLatin1Char('\n'));
                           scrollLogToEnd();
                       }));
}

void QtDeviceEventView::setEnabled(bool enabled)
{
    // The qualified name picks the widget's own method; a plain setEnabled() here would call
    // itself.
    QDockWidget::setEnabled(enabled);
}

void QtDeviceEventView::clearLog()
{
    QTimer::singleShot(0, this, vyn::handedOver([this] { log_->clear(); }));
}

// Joins first and inserts once: "a" and "b" become "a\nb\n", and an empty vector just clears the
// log.
void QtDeviceEventView::setLog(std::vector<std::string> lines)
{
    std::string joined;
    for (const std::string& l : lines) {
        joined += l + "\n";
    }
    QTimer::singleShot(0, this, vyn::handedOver([this, joined = std::move(joined)] {
                           log_->clear();
                           log_->insertPlainText(QString::fromStdString(joined));
                           scrollLogToEnd();
                       }));
}

void QtDeviceEventView::closeEvent(QCloseEvent* event)
{
    // Listeners are told before the base class handles the close; the main window uses this to let
    // go of its pointer.
    fireEvent(onClosed, static_cast<IViewBase*>(this));
    QDockWidget::closeEvent(event);
}

} // namespace app::QtView
