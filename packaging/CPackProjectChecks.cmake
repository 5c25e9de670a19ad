# Read by cpack before it makes a package. The Debian package lists the
# libraries it needs from what dpkg-shlibdeps (package dpkg-dev) finds in the
# binaries, which `file` picks out; without them cpack would only note it and
# write a package that installs but cannot start. So the package is refused
# instead, with what to install.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(zorla_missing_tools)
  foreach(tool dpkg-shlibdeps file)
    find_program(zorla_tool_path ${tool} NO_CACHE)
    if(NOT zorla_tool_path)
      list(APPEND zorla_missing_tools ${tool})
    endif()
    unset(zorla_tool_path)
  endforeach()
  if(zorla_missing_tools)
    list(JOIN zorla_missing_tools " and " zorla_missing_text)
    message(FATAL_ERROR "The Debian package is not made: ${zorla_missing_text} cannot be found. "
      "Without dpkg-shlibdeps (package dpkg-dev) and file the package would not name the libraries "
      "the program needs, and would install but not start. "
      "Install them first: sudo apt-get install dpkg-dev file")
  endif()
endif()
