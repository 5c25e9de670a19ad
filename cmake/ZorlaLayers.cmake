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
#   - in that folder of links, a header of the same name as each one F may
#     not include, each an #error naming both folders and their lines of the
#     layer file, so the compiler says which rule an include breaks instead of
#     "No such file".
#   For each kind of line (its first word), in the order they first appear:
#   - <prefix><kind>, an interface library gathering that kind's libraries
#     and the earlier kinds', which depends on their link checks: whatever
#     links it (the program, a test) is built only when the order holds.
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

# Writes into <view> one header for each header of <root> that <folder>
# may not include (listed in `headers`, each owned by the folder in `owners`
# at the same place), saying which rule it breaks.
function(zorla_layers_refuse view folder headers owners)
  foreach(header owner IN ZIP_LISTS headers owners)
    if(owner IN_LIST ZORLA_LAYERS_ALLOWED)
      continue()
    endif()
    set(line ${ZORLA_LAYERS_LINE_${owner}})
    set(own ${ZORLA_LAYERS_LINE_${folder}})
    if(line EQUAL own)
      set(why "both are on line ${line} of ${ZORLA_LAYERS_FILE} (${ZORLA_LAYERS_TEXT_${line}}), and folders of one line do not include each other")
    else()
      set(why "${owner}/ is on line ${line} of ${ZORLA_LAYERS_FILE} (${ZORLA_LAYERS_TEXT_${line}}), above ${folder}/ on line ${own} (${ZORLA_LAYERS_TEXT_${own}}); a folder includes only its own and earlier lines' folders")
    endif()
    file(WRITE "${view}/${header}" "#error \"${folder}/ may not include ${header}: ${why}\"\n")
  endforeach()
endfunction()

function(zorla_add_layers layer_file root prefix)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${layer_file}")
  file(STRINGS "${layer_file}" lines REGEX "^[a-z]")
  # The number of each layer line in the file, for the refusals' messages.
  file(STRINGS "${layer_file}" all_lines)
  file(RELATIVE_PATH ZORLA_LAYERS_FILE "${CMAKE_SOURCE_DIR}" "${layer_file}")
  set(number 0)
  foreach(text IN LISTS all_lines)
    math(EXPR number "${number} + 1")
    if(text MATCHES "^[a-z]")
      string(REGEX REPLACE "[ \t]+" ";" words "${text}")
      list(POP_FRONT words kind)
      set(ZORLA_LAYERS_TEXT_${number} "${text}")
      foreach(folder IN LISTS words)
        set(ZORLA_LAYERS_LINE_${folder} ${number})
      endforeach()
    endif()
  endforeach()
  set(named)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" ";" words "${line}")
    list(POP_FRONT words kind)
    list(APPEND named ${words})
    set(ZORLA_LAYER_LIBRARIES_${kind})
    set(checks_${kind})
  endforeach()
  # Every header and the folder it belongs to: the longest named folder that
  # holds it.
  file(GLOB_RECURSE headers RELATIVE "${root}" CONFIGURE_DEPENDS "${root}/*.h")
  set(owned_headers)
  set(owners)
  foreach(header IN LISTS headers)
    set(owner "")
    foreach(folder IN LISTS named)
      string(LENGTH "${folder}" length)
      string(LENGTH "${owner}" owner_length)
      string(FIND "${header}" "${folder}/" at)
      if(at EQUAL 0 AND length GREATER owner_length)
        set(owner "${folder}")
      endif()
    endforeach()
    if(owner)
      list(APPEND owned_headers "${header}")
      list(APPEND owners "${owner}")
    endif()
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
      set(ZORLA_LAYERS_ALLOWED ${below_folders} ${folder})
      zorla_layers_refuse("${view}" "${folder}" "${owned_headers}" "${owners}")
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
      list(APPEND checks_${kind} ${name}_linkcheck)
    endforeach()
    list(APPEND below_folders ${words})
    list(APPEND below_libraries ${line_libraries})
  endforeach()
  list(REMOVE_DUPLICATES kinds)
  set(earlier)
  foreach(kind IN LISTS kinds)
    set(ZORLA_LAYER_LIBRARIES_${kind} ${ZORLA_LAYER_LIBRARIES_${kind}} PARENT_SCOPE)
    # An interface library's dependencies are followed by whatever links it.
    add_library(${prefix}${kind} INTERFACE)
    target_link_libraries(${prefix}${kind} INTERFACE ${earlier} ${ZORLA_LAYER_LIBRARIES_${kind}})
    add_dependencies(${prefix}${kind} ${checks_${kind}})
    list(APPEND earlier ${prefix}${kind})
  endforeach()
  set(ZORLA_LAYER_FOLDERS ${named} PARENT_SCOPE)
endfunction()
