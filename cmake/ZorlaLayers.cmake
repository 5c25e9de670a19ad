# The build's side of a layer file (see Zorla_Daziv/layers.txt): each folder
# named in it becomes a static library that sees and links only what its line
# may use.
#
# zorla_add_layers(<layer file> <source root> <prefix>)
#   For each folder F named in the file, lowest line first:
#   - <prefix><F> ("/" written "_"), a static library without sources (the
#     folder's own CMakeLists.txt adds them) that links, PUBLIC, the libraries
#     of every earlier line and compiles against <build>/<prefix>layers/<library>, a
#     folder of links to F and the folders of earlier lines only. Neither the
#     source root nor a folder of F's own line nor a later sub-folder of F is in
#     it, so an include against the order is not found, spelled <a/b.h> or
#     "a/b.h".
#   - <prefix><F>_linkcheck, a shared library made of every file of <prefix><F>
#     that must resolve each symbol from the earlier lines' libraries or the
#     system: a call against the order does not link.
#   Sets in the caller:
#   - ZORLA_LAYER_LIBRARIES_<kind>: the libraries of the lines of that kind
#     (the first word of a line), in order;
#   - ZORLA_LAYER_FOLDERS: every folder named, in order.
# A library's own folder's CMakeLists.txt is not added here: see the caller.

# Makes <view>/<folder> show <root>/<folder> without the folders named in
# `named` that lie below it: a link to the whole folder when none does, else a
# folder of links to its entries (re-read when an entry is added or removed).
function(zorla_layers_show view root folder named)
  set(nested FALSE)
  foreach(other IN LISTS named)
    string(FIND "${other}" "${folder}/" at)
    if(at EQUAL 0)
      set(nested TRUE)
    endif()
  endforeach()
  get_filename_component(parent "${view}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(NOT nested)
    file(CREATE_LINK "${root}/${folder}" "${view}/${folder}" SYMBOLIC)
    return()
  endif()
  file(MAKE_DIRECTORY "${view}/${folder}")
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${root}" CONFIGURE_DEPENDS "${root}/${folder}/*")
  foreach(entry IN LISTS entries)
    if(entry IN_LIST named)
      continue() # a folder of its own, shown only where its line allows
    elseif(IS_DIRECTORY "${root}/${entry}")
      zorla_layers_show("${view}" "${root}" "${entry}" "${named}")
    else()
      file(CREATE_LINK "${root}/${entry}" "${view}/${entry}" SYMBOLIC)
    endif()
  endforeach()
endfunction()

function(zorla_add_layers layer_file root prefix)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${layer_file}")
  file(STRINGS "${layer_file}" lines REGEX "^[a-z]")
  set(named)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" ";" words "${line}")
    list(POP_FRONT words kind)
    list(APPEND named ${words})
    set(ZORLA_LAYER_LIBRARIES_${kind})
  endforeach()

  set(views "${CMAKE_BINARY_DIR}/${prefix}layers")
  # Made afresh, so a folder that left a line leaves its views too. Links are
  # removed, never followed.
  file(REMOVE_RECURSE "${views}")
  set(empty "${CMAKE_CURRENT_BINARY_DIR}/${prefix}linkcheck.cpp")
  file(CONFIGURE OUTPUT "${empty}" CONTENT "")
  set(below_folders)
  set(below_libraries)
  set(kinds)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" ";" words "${line}")
    list(POP_FRONT words kind)
    list(APPEND kinds ${kind})
    set(line_libraries)
    foreach(folder IN LISTS words)
      string(REPLACE "/" "_" name "${prefix}${folder}")
      set(view "${views}/${name}")
      foreach(shown IN LISTS below_folders folder)
        zorla_layers_show("${view}" "${root}" "${shown}" "${named}")
      endforeach()
      add_library(${name} STATIC)
      # Its files are linked into a shared library below.
      set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      target_include_directories(${name} PRIVATE "${view}")
      # Every folder the library compiles against, one a line (for the tests).
      file(GENERATE OUTPUT "${views}/${name}.includes"
           CONTENT "$<JOIN:$<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>,\n>\n")
      target_link_libraries(${name} PUBLIC ${below_libraries})

      add_library(${name}_linkcheck SHARED "${empty}")
      target_link_libraries(${name}_linkcheck PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
      target_link_options(${name}_linkcheck PRIVATE LINKER:--no-undefined)
      set_target_properties(${name}_linkcheck PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
                            DISABLE_PRECOMPILE_HEADERS ON UNITY_BUILD OFF)

      list(APPEND line_libraries ${name})
      list(APPEND ZORLA_LAYER_LIBRARIES_${kind} ${name})
    endforeach()
    list(APPEND below_folders ${words})
    list(APPEND below_libraries ${line_libraries})
  endforeach()
  list(REMOVE_DUPLICATES kinds)
  foreach(kind IN LISTS kinds)
    set(ZORLA_LAYER_LIBRARIES_${kind} ${ZORLA_LAYER_LIBRARIES_${kind}} PARENT_SCOPE)
  endforeach()
  set(ZORLA_LAYER_FOLDERS ${named} PARENT_SCOPE)
endfunction()
