# cmake -DSOURCE=<tests/layers/order> -DBINARY=<folder> -DGENERATOR=<generator>
#       -DCXX=<compiler> [-DLAUNCHER=<compiler launcher>] -DMODULE=<cmake/ZorlaLayers.cmake>
#       -DUNITY=ON|OFF -P BuildHoldsOrder.cmake
# Builds the small tree of order/ with the program's layer rules: what goes
# down the order builds, and an include up the order (either spelling), across
# a line or into a later sub-folder does not compile, and a call up the order
# does not link, not even when only the program is asked for. A refused
# include names both folders and the lines of the layer file; a refused call
# is the linker's own, naming the function.
file(REMOVE_RECURSE "${BINARY}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}"
                        "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}"
                        "-DZORLA_LAYERS_MODULE=${MODULE}"
                        "-DZORLA_UNITY_BUILD=${UNITY}" -DCMAKE_BUILD_TYPE=Release
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "the small tree does not configure:\n${out}")
endif()

set(above "low/ may not include top/Part.h: top/ is on line 4 of layers.txt \\(core top\\), above low/ on line 2 \\(core low\\)")
set(unresolved "undefined (reference to|symbol:) .?top\\(\\)")
# <target> <what it must say, or "builds">
set(rows
  "allowed_top_linkcheck@builds"
  "allowed_low_window_linkcheck@builds"
  "allowed_program@builds"
  "up_angled_low@${above}"
  "up_quoted_low@${above}"
  "same_line_left@left/ may not include right/Part.h: both are on line 3 of layers.txt \\(core left right\\)"
  "later_sub_folder_low@low/ may not include low/window/Part.h: low/window/ is on line 5 of layers.txt \\(gui low/window\\), above low/ on line 2"
  "call_up_low@builds"
  "call_up_low_linkcheck@${unresolved}"
  "call_up_program@${unresolved}")
set(wrong "")
foreach(row IN LISTS rows)
  string(REPLACE "@" ";" row "${row}")
  list(GET row 0 target)
  list(GET row 1 expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY}" --target ${target}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "builds")
    if(failed)
      string(APPEND wrong "${target} should build:\n${out}\n")
    else()
      message(STATUS "${target}: builds")
    endif()
  elseif(NOT failed)
    string(APPEND wrong "${target} built, though it goes against the order\n")
  elseif(NOT out MATCHES "${expected}")
    string(APPEND wrong "${target} failed, but not as expected (${expected}):\n${out}\n")
  else()
    message(STATUS "${target}: refused (${CMAKE_MATCH_0})")
  endif()
endforeach()
if(wrong)
  message(FATAL_ERROR "${wrong}")
endif()
