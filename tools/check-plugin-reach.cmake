# Fails when a file under src/plugins, or a header of src/plugin_framework that plug-ins include, reaches past the
# plug-ins' door: includes a header of src/device, src/liveview or src/app other than the plug-in interfaces and the
# records they carry, includes another plug-in's header, includes the application context's interface, calls the
# process-wide application context or asks the application for the user data folder (PluginContext::userDataFolder
# answers that), or names the host's interface of a device (IDeviceController), wherever it stands. A plug-in sees
# its devices through plugin_framework's IPluginDevice and the host through PluginContext; the folders below
# plugin_framework in the order of building (helper, vyn, ImageUtil, view_interfaces, ...) stay open to it.
# An include is taken as written; one found beside the including file is that folder's own and is not checked.
#   cmake -DSOURCE_DIR=<source tree> -P tools/check-plugin-reach.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(guarded_folders device liveview app)
set(interfaces
  device/IVideoRecorder.h
  device/IRoiDevice.h
  device/IHistogramSource.h
  liveview/ILiveViewMapping.h
  # The plain records the interfaces take and return.
  device/FlipState.h
  device/VideoFormat.h
  device/BinningSkippingValue.h
  liveview/ViewMapping.h
)
set(host_only application/IApplicationContext.h)

set(patterns "")
foreach(ext IN ITEMS h hpp cpp c)
  list(APPEND patterns ${SOURCE_DIR}/src/plugins/*.${ext})
endforeach()
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${patterns})
# The framework's sources may use more of the host's folders than its headers hand on.
file(GLOB framework_headers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/plugin_framework/*.h)
list(APPEND sources ${framework_headers})
list(SORT sources)

set(faults 0)
foreach(source IN LISTS sources)
  get_filename_component(source_folder ${source} DIRECTORY)
  # The plug-in the file belongs to (empty for the framework's headers).
  string(REGEX MATCH "^src/plugins/([^/]+)/" in_plugin "${source}")
  set(own_plugin "${CMAKE_MATCH_1}")
  file(STRINGS ${SOURCE_DIR}/${source} lines
       REGEX "include|get_application_context|get_user_data_directory|IDeviceController")
  foreach(line IN LISTS lines)
    # What a comment says is not a call.
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "(^|[^A-Za-z0-9_])IDeviceController([^A-Za-z0-9_]|$)")
      message(SEND_ERROR "${source}: names IDeviceController, the host's; plug-ins hold an IPluginDevice")
      math(EXPR faults "${faults} + 1")
    elseif(code MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
      set(header "${CMAKE_MATCH_1}")
      if(code MATCHES "^[ \t]*#[ \t]*include[ \t]*\"" AND EXISTS ${SOURCE_DIR}/${source_folder}/${header})
        continue()
      endif()
      if(header IN_LIST host_only)
        message(SEND_ERROR "${source}: \"${header}\" is the host's; plug-ins ask PluginContext")
        math(EXPR faults "${faults} + 1")
        continue()
      endif()
      if(header MATCHES "^plugins/([^/]+)/" AND NOT CMAKE_MATCH_1 STREQUAL own_plugin)
        message(SEND_ERROR "${source}: \"${header}\" is another plug-in's; what plug-ins share is plugin_framework's")
        math(EXPR faults "${faults} + 1")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" folder "${header}")
      if(folder IN_LIST guarded_folders AND NOT header IN_LIST interfaces AND EXISTS ${SOURCE_DIR}/src/${header})
        message(SEND_ERROR
                "${source}: \"${header}\" is of src/${folder} and not a plug-in interface; plug-ins reach a device "
                "through IPluginDevice and the host through PluginContext")
        math(EXPR faults "${faults} + 1")
      endif()
    elseif(code MATCHES "get_application_context[ \t]*\\(")
      message(SEND_ERROR "${source}: calls the application context; plug-ins ask PluginContext")
      math(EXPR faults "${faults} + 1")
    elseif(code MATCHES "get_user_data_directory[ \t]*\\(")
      message(SEND_ERROR "${source}: asks the application for the user data folder; plug-ins ask PluginContext")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
list(LENGTH sources count)
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} place(s) of the plug-ins reach past the plug-in interfaces")
endif()
message(STATUS "${count} files of the plug-ins and their framework's headers reach only the plug-in interfaces")
