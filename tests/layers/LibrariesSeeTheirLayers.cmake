# cmake -DROOT=<Zorla_Daziv> -DINCLUDES=<folder of <library>.includes> -DCXX=<compiler>
#       -DWORK=<folder> -P LibrariesSeeTheirLayers.cmake
# Each folder library of the program, asked with exactly the include folders
# it compiles with (<library>.includes, written by the build) and from inside
# its own folder as its files are, which folders' headers it can include, in
# angle brackets and in quotes: its own and those of earlier lines, nothing
# else. A header it may not include is found as the build's refusal (an
# #error naming the rule), which counts as not included, and every such
# header has one.
file(STRINGS "${ROOT}/layers.txt" lines REGEX "^[a-z]")
set(folders)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(POP_FRONT words kind)
  list(APPEND folders ${words})
endforeach()

# One header of each folder, and the probe asking for all of them.
set(probe "")
set(probed)
foreach(folder IN LISTS folders)
  file(GLOB headers RELATIVE "${ROOT}" "${ROOT}/${folder}/*.h")
  if(NOT headers)
    continue()
  endif()
  list(SORT headers)
  list(GET headers 0 header)
  set(probed_${folder} ${header})
  string(APPEND probe
    "#if __has_include(<${header}>)\nsees angled ${folder}\n#endif\n"
    "#if __has_include(\"${header}\")\nsees quoted ${folder}\n#endif\n")
endforeach()
file(WRITE "${WORK}/probe.cpp" "${probe}")

set(wrong "")
set(below)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(POP_FRONT words kind)
  foreach(folder IN LISTS words)
    string(REPLACE "/" "_" library "zorla_${folder}")
    file(STRINGS "${INCLUDES}/${library}.includes" dirs)
    list(TRANSFORM dirs PREPEND "-I")
    # From standard input, a quoted name is looked for in the working folder
    # first, as it is beside a file of the library.
    execute_process(COMMAND "${CXX}" -std=c++20 -E -P -x c++ - ${dirs}
                    WORKING_DIRECTORY "${ROOT}/${folder}" INPUT_FILE "${WORK}/probe.cpp"
                    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(failed)
      string(APPEND wrong "${library}: the probe does not preprocess:\n${err}\n")
      continue()
    endif()
    set(may ${below} ${folder})
    foreach(other IN LISTS folders)
      # The build's refusal, in the folder of links the library sees.
      set(refused FALSE)
      if(probed_${other})
        set(view "${INCLUDES}/${library}")
        if(EXISTS "${view}/${probed_${other}}")
          file(READ "${view}/${probed_${other}}" text)
          if(text MATCHES "^#error \"${folder}/ may not include ${probed_${other}}: ")
            set(refused TRUE)
          endif()
        endif()
      endif()
      list(FIND may "${other}" allowed)
      if(probed_${other} AND allowed LESS 0 AND NOT refused)
        string(APPEND wrong "${library} has no refusal naming the rule for ${probed_${other}}\n")
      endif()
      foreach(form angled quoted)
        string(FIND "${out}" "sees ${form} ${other}\n" at)
        if(refused)
          set(at -1)
        endif()
        if(at GREATER_EQUAL 0 AND allowed LESS 0)
          string(APPEND wrong "${library} can include ${other}/ (${form}), which its line may not\n")
        elseif(at LESS 0 AND allowed GREATER_EQUAL 0 AND probe MATCHES "sees ${form} ${other}\n")
          string(APPEND wrong "${library} cannot include ${other}/ (${form}), which its line may\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(APPEND below ${words})
endforeach()
if(wrong)
  message(FATAL_ERROR "${wrong}")
endif()
list(LENGTH folders count)
message(STATUS "${count} libraries see exactly their own folder and the folders of earlier lines")
