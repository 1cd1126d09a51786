# The plug-in reach check on a small tree of its own: plug-ins that use only the plug-in interfaces, the framework
# and the folders below pass, and each way past the door makes the check fail with a message naming the file.
#   cmake -DCHECK=<tools/check-plugin-reach.cmake> -DWORK_DIR=<empty folder> -P PluginReachCheckTest.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/CheckCases.cmake)

function(make_tree root)
  file(REMOVE_RECURSE ${root})
  foreach(header IN ITEMS device/IRoiDevice.h device/FlipState.h device/VideoDeviceController.h
                          liveview/ILiveViewMapping.h liveview/LiveViewController.h app/IDeviceController.h app/Names.h
                          application/IApplicationContext.h application/ApplicationInfo.h
                          plugin_framework/PluginContext.h helper/TextUtil.h)
    file(WRITE ${root}/src/${header} "#pragma once\n")
  endforeach()
  file(WRITE ${root}/src/plugins/roi/Roi.cpp
       "#include \"device/IRoiDevice.h\"\n#include <device/FlipState.h>\n#include \"liveview/ILiveViewMapping.h\"\n"
       "#include \"plugin_framework/PluginContext.h\"\n#include \"application/ApplicationInfo.h\"\n"
       "#include \"helper/TextUtil.h\"\n#include \"Roi.h\"\n#include \"plugins/roi/Roi.h\"\n#include <vector>\n"
       "// Dialogs were once asked of application::get_application_context().\n"
       "const auto folder = context->userDataFolder(); // not application::get_user_data_directory()\n")
  # A header beside the plug-in's file is its own, whatever folder of the host has one of the same name.
  file(WRITE ${root}/src/plugins/roi/Roi.h "#pragma once\n#include \"app/Names.h\"\n")
  file(WRITE ${root}/src/plugins/roi/app/Names.h "#pragma once\n")
endfunction()

# Each case: the file written into the clean tree, its text, and what the check must say about it.
set(cases
  "src/plugins/roi/Device.cpp|#include \"device/VideoDeviceController.h\"|src/plugins/roi/Device.cpp: \"device/VideoDeviceController.h\" is of src/device and not a plug-in interface"
  "src/plugins/roi/View.h|#include <liveview/LiveViewController.h>|src/plugins/roi/View.h: \"liveview/LiveViewController.h\" is of src/liveview and not a plug-in interface"
  "src/plugins/other/Host.cpp|#include \"app/Names.h\"|src/plugins/other/Host.cpp: \"app/Names.h\" is of src/app and not a plug-in interface"
  "src/plugins/roi/Host.cpp|#include \"plugin_framework/IDeviceController.h\"|src/plugins/roi/Host.cpp: names IDeviceController"
  "src/plugins/roi/Ask.cpp|#include \"application/IApplicationContext.h\"|src/plugins/roi/Ask.cpp: \"application/IApplicationContext.h\" is the host's"
  "src/plugins/roi/Call.cpp|if (auto a = application::get_application_context()) {}|src/plugins/roi/Call.cpp: calls the application context"
  "src/plugins/roi/Folder.cpp|return application::get_user_data_directory () / name|src/plugins/roi/Folder.cpp: asks the application for the user data folder"
  "src/plugins/roi/Keep.h|std::weak_ptr<app::IDeviceController> device|src/plugins/roi/Keep.h: names IDeviceController"
  "src/plugins/other/Borrow.cpp|#include \"plugins/roi/Roi.h\"|src/plugins/other/Borrow.cpp: \"plugins/roi/Roi.h\" is another plug-in's"
  "src/plugin_framework/Door.h|#include \"device/VideoDeviceController.h\"|src/plugin_framework/Door.h: \"device/VideoDeviceController.h\" is of src/device"
)
check_tree_cases(make_tree "plug-ins that use only the plug-in interfaces" "${cases}" "plug-in reach check")
