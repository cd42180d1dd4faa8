# The include order of the tree, checked by CTest (test "layering"):
#   cmake -DROOT=<source folder> -P cmake/CheckLayers.cmake
#
# Every source file belongs to the layer whose folder holds it (the longest match below). A file may include
# only headers of its own layer or of a lower one; a file in no layer, or an include of ours that names a
# header in no layer, fails as well, so that a new folder is given its place here. The list runs from the
# bottom up; folders joined by "|" are one layer.
set(ZT_LAYERS
  # The simulated DSP target and its I2C/SPI bridge: stand-alone, beneath the in-process environment.
  sim/i2cbrdg
  sim/target
  designer/platform/services
  designer/platform/profile
  designer/platform/archive
  designer/platform/diagram
  designer/platform/xml
  designer/platform/devenv
  designer/com/tuning/common
  designer/com/tuning/spi
  designer/com/tuning/hxl
  designer/ztapp/definitions/util
  designer/ztapp/definitions/expr
  designer/ztapp/definitions/xml
  designer/ztapp/model/variables
  designer/ztapp/model/xmlvars
  designer/ztapp/model/system
  designer/ztapp/model/presets
  designer/ztapp/model/layout
  designer/ztapp/codegen/router
  designer/ztapp/codegen/writers
  designer/ztapp/codegen/subsystem
  designer/ztapp/uikit
  designer/ztapp/tuning/host
  designer/ztapp/tuning/inspectors
  designer/ztapp/tuning/biquadinspector
  designer/ztapp/shell/core
  designer/ztapp/shell/view
  designer/ztapp/shell/editor
  designer/ztapp/shell/dialogs
  designer/ztapp/shell/frame
  # The shell's own tests drive the whole program's window: the shared harness and the widget tests of
  # every shell folder stand above the frame.
  "designer/ztapp/shell/tests|designer/ztapp/shell/core/tests|designer/ztapp/shell/view/tests|designer/ztapp/shell/editor/tests|designer/ztapp/shell/dialogs/tests|designer/ztapp/shell/frame/tests"
  designer/ztapp/automation
  designer/ztapp/shell/program
  # Programs and tools over everything: the Octave bridge, zt-sim, benchmarks, fuzz targets.
  "designer/invokezt|sim/devenv|bench|fuzz")

# Where an include path of ours points: the folder prefix the compiler finds it under.
function(zt_include_path include out)
  if(include MATCHES "^(ztapp|platform|com|invokezt)/")
    set(${out} "designer/${include}" PARENT_SCOPE)
  elseif(include MATCHES "^sim/")
    set(${out} "${include}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The rank of the layer holding path (-1: none) by the longest matching folder.
function(zt_layer_of path out)
  set(best -1)
  set(bestLength 0)
  set(rank 0)
  foreach(layer IN LISTS ZT_LAYERS)
    string(REPLACE "|" ";" folders "${layer}")
    foreach(folder IN LISTS folders)
      string(LENGTH "${folder}/" n)
      string(SUBSTRING "${path}" 0 ${n} head)
      if(head STREQUAL "${folder}/" AND n GREATER bestLength)
        set(best ${rank})
        set(bestLength ${n})
      endif()
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: pass -DROOT=<source folder>")
endif()
file(GLOB_RECURSE files RELATIVE "${ROOT}"
  "${ROOT}/designer/*.h" "${ROOT}/designer/*.hpp" "${ROOT}/designer/*.c" "${ROOT}/designer/*.cpp"
  "${ROOT}/sim/*.h" "${ROOT}/sim/*.c" "${ROOT}/sim/*.cpp"
  "${ROOT}/bench/*.h" "${ROOT}/bench/*.cpp" "${ROOT}/fuzz/*.h" "${ROOT}/fuzz/*.cpp")
# Module sources of the shipped library are C for the DSP, built by its toolchain, not by us.
list(FILTER files EXCLUDE REGEX "^designer/Designer/")

set(faults "")
set(checked 0)
foreach(file IN LISTS files)
  zt_layer_of("${file}" own)
  if(own EQUAL -1)
    string(APPEND faults "${file}: in no layer\n")
    continue()
  endif()
  list(GET ZT_LAYERS ${own} ownName)
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" include "${line}")
    zt_include_path("${include}" target)
    if(target STREQUAL "")
      continue()   # a header beside the file, or another project's
    endif()
    zt_layer_of("${target}" theirs)
    if(theirs EQUAL -1)
      string(APPEND faults "${file}: includes \"${include}\", in no layer\n")
    elseif(theirs GREATER own)
      list(GET ZT_LAYERS ${theirs} theirName)
      string(APPEND faults "${file}: includes \"${include}\" (${theirName}) above its own layer (${ownName})\n")
    endif()
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()

if(NOT faults STREQUAL "")
  message(FATAL_ERROR "Includes against the layer order (cmake/CheckLayers.cmake):\n${faults}")
endif()
list(LENGTH files count)
message(STATUS "layering: ${checked} includes of ${count} files in order")
