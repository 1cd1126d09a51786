#include "vyn_ui/UiStyle.h"

namespace vyn::ui {

UiStyle uiStyle;

UiStyle::UiStyle()
    : treeStyleSheet("QTreeView::branch, QTreeView::item, QTreeView { outline: none; show-decoration-selected: "
                     "0;color: palette(text);background: palette(window);font-size: "
                     "13px;}QTreeView::branch:open:adjoins-item:has-children{background: transparent;margin : 0; "
                     "}QTreeView::branch:closed:adjoins-item:has-children{background: transparent;margin : 0; }"),
      rightBoxStyleSheet("QFrame#rightBox { padding: 0px; }\nQLineEdit[readOnly=\"true\"] { background: "
                         "palette(window) }\nQPlainTextEdit[readOnly=\"true\"] { background: palette(window) }\n")
{
}

} // namespace vyn::ui

namespace app::QtView {

void applyDarkTreeStyle()
{
    auto& s = vyn::ui::uiStyle;
    s.branchBackground = {true, QColor(0x252526)};
    s.branchArrow.set = true;
    s.treeStyleSheet = "QTreeView::branch, QTreeView::item, QTreeView { outline: none; show-decoration-selected: "
                       "0;color: #dcdcdc;background: #2d2d30;font-size: "
                       "13px;}QTreeView::branch:open:adjoins-item:has-children{background: transparent;margin : 0; "
                       "}QTreeView::branch:closed:adjoins-item:has-children{background: transparent;margin : 0; }";
    s.categoryWidgetStyleSheet = "QWidget { background-color: #252526;}";
    s.categoryLabelStyleSheet = "QWidget { background-color: #252526;}";
    s.categoryText.set = true;
    s.categoryBackground.set = true;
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

} // namespace app::QtView
