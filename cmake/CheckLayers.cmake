# Fails when a source file includes a header of a layer above its own.
# The layers, lowest first: platform, protocol, switch, app, mainwnd, screens;
# the simulator sits on protocol and platform. A lower layer reaches a higher
# one only through an interface it declares itself.
#   cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(_layers platform protocol switch app mainwnd screens)
# What each folder may include, besides the standard and system headers.
set(_allowed_platform platform)
set(_allowed_protocol platform protocol)
set(_allowed_switch platform protocol switch)
set(_allowed_app platform protocol switch app)
set(_allowed_mainwnd platform protocol switch app mainwnd)
set(_allowed_screens platform protocol switch app mainwnd screens)
set(_allowed_sim platform protocol sim)

set(_violations "")
set(_checked 0)
foreach(_dir IN LISTS _layers ITEMS sim)
  file(GLOB_RECURSE _files "${SOURCE_DIR}/${_dir}/*.h" "${SOURCE_DIR}/${_dir}/*.cpp")
  foreach(_file IN LISTS _files)
    math(EXPR _checked "${_checked} + 1")
    file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _header "${_line}")
      if(NOT _header MATCHES "/")
        continue()  # a header beside the file
      endif()
      string(REGEX REPLACE "/.*" "" _target "${_header}")
      list(FIND _layers "${_target}" _is_layer)
      if(_is_layer EQUAL -1 AND NOT _target STREQUAL "sim")
        continue()  # not one of ours
      endif()
      list(FIND _allowed_${_dir} "${_target}" _ok)
      if(_ok EQUAL -1)
        file(RELATIVE_PATH _rel "${SOURCE_DIR}" "${_file}")
        list(APPEND _violations "${_rel} includes ${_header}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_checked EQUAL 0)
  message(FATAL_ERROR "no source file found below ${SOURCE_DIR}")
endif()
if(_violations)
  list(JOIN _violations "\n  " _text)
  message(FATAL_ERROR "includes from a higher layer:\n  ${_text}")
endif()
message(STATUS "${_checked} files, every include from the file's own layer or below")
