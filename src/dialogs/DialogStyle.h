// The looks of the device-selection dialog and its panels: the entries of the process-wide widget style record that
// these widgets read, with their palette-based defaults. The main window replaces them with its dark values
// (applyDarkDialogStyle) before any dialog is built; the dialogs read them when they build their widgets.
#pragma once

#include <QSize>
#include <QString>

namespace dialogs {

struct DialogStyle {
    QString groupTitleStyleSheet = "QLabel {margin: 0px; background-color: palette(base); padding: 4px }";
    QString acceptableInputStyleSheet = "background-color: palette(base)";
    QString invalidInputDarkStyleSheet = "background-color: darkred";
    QString invalidInputLightStyleSheet = "background-color: #FF4040";
    QString ipWarningFrameStyleSheet = "QFrame#WarningFrame { border: 1px solid red; background-color: palette(base); "
                                       "color: red; padding: 4px }";
    QString driverWarningFrameStyleSheet = "QFrame#WarningFrame { border: 1px solid red;background-color: "
                                           "palette(base); color: red; padding: 4px }";
    QString rightScrollStyleSheet =
        "QScrollArea#rightScroll { border-width: 1; border-style: solid; border-color: palette(base); }";
    QString rightBoxStyleSheet =
        "QFrame#rightBox { padding: 0px; }\nQLineEdit[readOnly=\"true\"] { background: "
        "palette(window) }\nQPlainTextEdit[readOnly=\"true\"] { background: palette(window) }\n";
    QString deviceTreeStyleSheet = "QTreeView::item { padding: 4px; } ";
    bool sizeGripEnabled = true;
    bool resizeToMinimumSize = false;
    QSize dialogMinimumSize{900, 400};
};

// The one instance; GUI thread only.
DialogStyle& dialogStyle();
// Stores the application's dark values.
void applyDarkDialogStyle();

} // namespace dialogs
