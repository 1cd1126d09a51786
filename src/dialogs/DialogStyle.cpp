#include "dialogs/DialogStyle.h"

namespace dialogs {

DialogStyle& dialogStyle()
{
    static DialogStyle style;
    return style;
}

void applyDarkDialogStyle()
{
    DialogStyle& s = dialogStyle();
    s.groupTitleStyleSheet = "QLabel { margin: 0px; background-color: #252526; padding: 4px }";
    s.acceptableInputStyleSheet = "background-color: #252526";
    s.invalidInputDarkStyleSheet = "background-color: #FF4040";
    s.invalidInputLightStyleSheet = "background-color: #FF4040";
    s.ipWarningFrameStyleSheet =
        "QFrame#WarningFrame { border: 1px solid red; background-color: #2d2d30; color: red; padding: 4px }";
    s.driverWarningFrameStyleSheet = s.ipWarningFrameStyleSheet;
    s.rightScrollStyleSheet =
        "QScrollArea#rightScroll { border-width: 1; border-style: solid; border-color: #3f3f46; }";
    s.rightBoxStyleSheet = "QFrame#rightBox { padding: 0px; }\nQLineEdit[readOnly=\"true\"] { background: #252526 "
                           "}\nQPlainTextEdit[readOnly=\"true\"] { background: #252526 }\n";
    s.deviceTreeStyleSheet =
        "QTreeWidget { border: 1px solid #3f3f46;  } QTreeView::item { padding: 4px; border-width: 1; } ";
    s.sizeGripEnabled = false;
    s.resizeToMinimumSize = true;
    s.dialogMinimumSize = QSize(900, 480);
}

} // namespace dialogs
