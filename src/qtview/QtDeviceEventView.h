/*
 * Declares a dock that is at once a QDockWidget for the main window and an IDeviceEventView for
 * whoever fills it, so neither side needs the other's type.
 */
#pragma once
#include "view_interfaces/IDeviceEventView.h"

#include <QDockWidget>

class QListWidget;
class QTextEdit;
class QToolBar;

namespace app::QtView {

// "Device Events": the device's events with a check box for their notification, and a log of arrived events.
class QtDeviceEventView : public QDockWidget, public IDeviceEventView {
    Q_OBJECT
public:
    explicit QtDeviceEventView(QWidget* parent);
    ~QtDeviceEventView() override;

    void setEvents(std::vector<DeviceEventEntry> events) override;
    void selectEvent(std::string name) override;
    void setEventChecked(std::string name, bool checked) override;
    void appendLog(std::string text) override;
    void setEnabled(bool enabled) override;
    void clearLog() override;
    void setLog(std::vector<std::string> lines) override;

    QListWidget* eventList() const { return list_; }
    QTextEdit* log() const { return log_; }
    QToolBar* toolBar() const { return toolBar_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Touches the scroll bar directly, so it is called from within the posted log work.
    void scrollLogToEnd();

    // The constructor puts these into the dock's frame, and Qt's parent chain deletes them.
    QListWidget* list_;
    QTextEdit* log_;
    QToolBar* toolBar_;
};

} // namespace app::QtView
