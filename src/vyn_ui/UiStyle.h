#pragma once
#include <QColor>
#include <QSize>
#include <QString>

namespace vyn::ui {

// A colour that readers replace by a palette colour while it is not set.
struct OptionalColor {
    bool set = false;
    QColor color;
    QColor orElse(const QColor& fallback) const { return set ? color : fallback; }
};

// The looks of the property tree, its controls and the device dialogs. Starts with palette-based values; the main
// window stores its dark values once, before any of those widgets exists. GUI thread only.
struct UiStyle {
    OptionalColor branchBackground{false, QColor(0xff0000)};
    OptionalColor branchArrow{false, QColor(0xdcdcdc)};
    QString treeStyleSheet;
    QString categoryWidgetStyleSheet = "QWidget { background-color: palette(mid);}";
    QString categoryLabelStyleSheet = "QWidget { background-color: palette(mid);}";
    OptionalColor categoryText{false, QColor(0xffffff)};
    OptionalColor categoryBackground{false, QColor(0x252526)};
    QString groupTitleStyleSheet = "QLabel {margin: 0px; background-color: palette(base); padding: 4px }";
    QString acceptableInputStyleSheet = "background-color: palette(base)";
    QString invalidInputDarkStyleSheet = "background-color: darkred";
    QString invalidInputLightStyleSheet = "background-color: #FF4040";
    QString ipWarningFrameStyleSheet =
        "QFrame#WarningFrame { border: 1px solid red; background-color: palette(base); color: red; padding: 4px }";
    QString driverWarningFrameStyleSheet =
        "QFrame#WarningFrame { border: 1px solid red;background-color: palette(base); color: red; padding: 4px }";
    QString rightScrollStyleSheet =
        "QScrollArea#rightScroll { border-width: 1; border-style: solid; border-color: palette(base); }";
    QString rightBoxStyleSheet;
    QString deviceTreeStyleSheet = "QTreeView::item { padding: 4px; } ";
    bool sizeGripEnabled = true;
    bool resizeToMinimumSize = false;
    QSize dialogMinimumSize{900, 400};

    UiStyle();
};

extern UiStyle uiStyle;

} // namespace vyn::ui

namespace app::QtView {
// Stores the application's dark looks into vyn::ui::uiStyle; the main window calls it once in its constructor.
void applyDarkTreeStyle();
} // namespace app::QtView
