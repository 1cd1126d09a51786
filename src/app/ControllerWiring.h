#pragma once
#include "plugin_framework/TimeoutController.h"
#include "view_interfaces/IMainView.h"

#include <string>

namespace app {

class MainModel;

// What every part of the main controller is made with: the main window, the model, the GUI thread's queue and the
// handler scope that silences every handler the parts install. All four belong to MainViewController and outlive
// its parts (the scope goes quiet before any part is destroyed). GUI thread, like the controller.
struct ControllerWiring {
    IMainView& view;
    MainModel& model;
    TimeoutController& gui;
    const HandlerScope& handlers;

    // A box with an OK button and nothing to do after it.
    void showMessage(const std::wstring& title, const std::wstring& text) const
    {
        view.showMessageBox(title, text, nullptr, {});
    }
};

} // namespace app
