#pragma once
#include "qtview/interfaces/IMainView.h"

#include <QMainWindow>

namespace app {

namespace QtView {
class QTitleBar;
}

// The main window. The application context keeps it alive until the process ends and installs it as the
// application's event filter.
class QtMainView : public QMainWindow, public IMainView {
    Q_OBJECT
public:
    // Placed at (left, top) with the given size; not shown.
    QtMainView(int left, int top, int width, int height, QWidget* parent = nullptr);

    // The window's own title bar, or null while the window uses the system frame.
    QtView::QTitleBar* titleBar() const;

    // Picks a language by its display name (Localization::languages): fires onLanguageChanged with its code
    // (empty for an unknown name), closes the window and ends the event loop with -1, which restarts.
    void chooseLanguage(const std::wstring& displayName);

    void setTitle(const std::wstring& title) override;
    void setWindowGeometry(orvix::Vec2<int> position, orvix::Vec2<int> size) override;
    bool isMinimized() override;
    bool isMaximized() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // "Language": the display names of Localization::languages in the map's order, the current language checked
    // ("English" when the current code is none of them); picking one calls chooseLanguage.
    void addLanguageMenu();
};

} // namespace app
