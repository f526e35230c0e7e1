# Which way a library may look is said by what it links. o4_forbid_links(target
# lib...) records that target must not link any of the libraries named, neither
# itself nor through anything it links: every link is followed to its end,
# the project's targets (LINK_LIBRARIES, INTERFACE_LINK_LIBRARIES) and
# imported ones (Qt, OpenGL) alike, inside generator expressions too, and a
# library named plainly (Qt6Widgets, -lQt6Widgets, a path to
# libQt6Widgets.so) counts as its target. The rules are checked once the whole
# tree is configured, so links added later in other folders count too; every
# broken rule is named with the chain of links that brings the forbidden
# library in, and the configuration stops.
#
# What a rule forbids to link it also forbids to include: the test
# o4_include_rules fails when a source of a rule's target includes a header of
# a forbidden library (cmake/O4CheckIncludes.cmake reads the includes the
# compiler recorded for each object in the last build).

# The OpenGL libraries, for "no OpenGL".
set(O4_OPENGL_LIBRARIES OpenGL::GL OpenGL::GLU OpenGL::OpenGL OpenGL::GLX Qt6::OpenGL Qt6::OpenGLWidgets GL GLU)

# Qt's Gui module links OpenGL for its own QOpenGLContext; a library that
# uses QImage cannot do without it. That link is not followed: the include
# check holds such a library to no OpenGL header.
set(O4_LINKS_NOT_FOLLOWED "Qt6::Gui -> WrapOpenGL::WrapOpenGL")

# The headers of a library, as parts of an include's path.
set(O4_HEADERS_OF_Qt6::Widgets "/QtWidgets/")
set(O4_HEADERS_OF_Qt6::OpenGL "/QtOpenGL/")
set(O4_HEADERS_OF_Qt6::OpenGLWidgets "/QtOpenGLWidgets/")
foreach(lib OpenGL::GL OpenGL::GLU OpenGL::OpenGL OpenGL::GLX GL GLU)
  set(O4_HEADERS_OF_${lib} "/GL/" "/QtGui/qopengl")
endforeach()

function(o4_forbid_links target)
  set_property(GLOBAL APPEND PROPERTY O4_LINK_RULES "${target}")
  set_property(GLOBAL APPEND PROPERTY O4_LINK_RULE_${target} ${ARGN})
endfunction()

# Sets out_var to the properties named and their variants for each of the
# imported target's configurations (IMPORTED_LOCATION_RELEASE).
function(_o4_imported_properties target out_var)
  get_target_property(configs "${target}" IMPORTED_CONFIGURATIONS)
  set(props "")
  foreach(prop ${ARGN})
    list(APPEND props ${prop})
    foreach(config ${configs})
      list(APPEND props ${prop}_${config})
    endforeach()
  endforeach()
  set(${out_var} "${props}" PARENT_SCOPE)
endfunction()

# Sets out_var to what function(value out) gives for each of the target's
# properties named that is set.
function(_o4_gather target out_var function)
  set(all "")
  foreach(prop ${ARGN})
    get_target_property(value "${target}" ${prop})
    if(value)
      cmake_language(CALL ${function} "${value}" got)
      list(APPEND all ${got})
    endif()
  endforeach()
  set(${out_var} "${all}" PARENT_SCOPE)
endfunction()

# Sets out_var to the plain names item goes by: a target's own and its
# alias's, and the base name of each file an imported target stands for
# (libQt6Widgets.so.6 -> Qt6Widgets); for anything else its base name
# (-lGL, /usr/lib/libGL.so, GL -> GL).
function(_o4_link_names item out_var)
  set(names "")
  if(TARGET "${item}")
    list(APPEND names "${item}")
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      set(item "${aliased}")
      list(APPEND names "${item}")
    endif()
    get_target_property(imported "${item}" IMPORTED)
    if(imported)
      _o4_imported_properties("${item}" props IMPORTED_LOCATION IMPORTED_LIBNAME IMPORTED_SONAME)
      _o4_gather("${item}" file_names _o4_link_names ${props})
      list(APPEND names ${file_names})
    endif()
  else()
    string(REGEX REPLACE "^-l" "" name "${item}")
    get_filename_component(name "${name}" NAME)
    if(name MATCHES "^lib(.+)\\.(so|a)(\\.[0-9.]*)?$")
      set(name "${CMAKE_MATCH_1}")
    endif()
    list(APPEND names "${name}")
  endif()
  list(REMOVE_DUPLICATES names)
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# Sets out_var to every library a link value names, inside generator
# expressions too, whatever their conditions: $<$<BOOL:1>:Qt6::Widgets> and
# $<LINK_ONLY:Qt6::Widgets> both name Qt6::Widgets.
function(_o4_link_items value out_var)
  set(items "")
  foreach(entry IN LISTS value)
    string(REPLACE "::" "%O4SCOPE%" entry "${entry}")
    string(REGEX REPLACE "\\$<[A-Za-z0-9_]+:" ";" entry "${entry}")
    string(REGEX REPLACE "\\$<[A-Za-z0-9_]+>" ";" entry "${entry}")
    string(REPLACE "$<" ";" entry "${entry}")
    string(REPLACE ">" ";" entry "${entry}")
    string(REPLACE "," ";" entry "${entry}")
    string(REPLACE ":" ";" entry "${entry}")
    string(REPLACE "%O4SCOPE%" "::" entry "${entry}")
    foreach(item IN LISTS entry)
      # Directory markers that CMake puts around links made in another folder.
      if(item AND NOT item MATCHES "^::@")
        list(APPEND items "${item}")
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${items}" PARENT_SCOPE)
endfunction()

# What a target links, as _o4_link_items names it.
function(_o4_links_of target out_var)
  get_target_property(aliased "${target}" ALIASED_TARGET)
  if(aliased)
    set(target "${aliased}")
  endif()
  get_target_property(imported "${target}" IMPORTED)
  if(imported)
    _o4_imported_properties("${target}" props IMPORTED_LINK_INTERFACE_LIBRARIES
                            IMPORTED_LINK_DEPENDENT_LIBRARIES)
    list(APPEND props INTERFACE_LINK_LIBRARIES)
  else()
    set(props LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
  endif()
  list(APPEND props INTERFACE_LINK_LIBRARIES_DIRECT)
  _o4_gather("${target}" links _o4_link_items ${props})
  set(${out_var} "${links}" PARENT_SCOPE)
endfunction()

# Sets out_var to the chain "a -> b -> lib" by which target reaches a library
# whose names are among forbidden_names, or to empty.
function(_o4_find_forbidden target forbidden_names chain out_var)
  set(${out_var} "" PARENT_SCOPE)
  get_property(seen GLOBAL PROPERTY _O4_SEEN)
  if("${target}" IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY _O4_SEEN "${target}")
  _o4_links_of("${target}" links)
  foreach(lib ${links})
    _o4_link_names("${lib}" names)
    foreach(name ${names})
      if(name IN_LIST forbidden_names)
        set(${out_var} "${chain} -> ${lib}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
    if(TARGET "${lib}" AND NOT "${target} -> ${lib}" IN_LIST O4_LINKS_NOT_FOLLOWED)
      _o4_find_forbidden("${lib}" "${forbidden_names}" "${chain} -> ${lib}" found)
      if(found)
        set(${out_var} "${found}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
endfunction()

function(o4_check_link_rules)
  get_property(targets GLOBAL PROPERTY O4_LINK_RULES)
  set(broken FALSE)
  set(rules "")
  foreach(target ${targets})
    if(NOT TARGET ${target})
      continue()
    endif()
    get_property(forbidden GLOBAL PROPERTY O4_LINK_RULE_${target})
    set(forbidden_names "")
    set(headers "")
    foreach(lib ${forbidden})
      _o4_link_names("${lib}" names)
      list(APPEND forbidden_names ${names})
      list(APPEND headers ${O4_HEADERS_OF_${lib}})
    endforeach()
    set_property(GLOBAL PROPERTY _O4_SEEN "")
    _o4_find_forbidden(${target} "${forbidden_names}" "${target}" found)
    if(found)
      string(REPLACE ";" ", " names "${forbidden}")
      message(SEND_ERROR "${target} must not link any of ${names}, but links ${found}")
      set(broken TRUE)
    endif()
    if(headers)
      list(REMOVE_DUPLICATES headers)
      string(APPEND rules "list(APPEND O4_RULE_TARGETS [==[${target}]==])\n"
                          "set([==[O4_OBJECTS_${target}]==] [==[$<TARGET_OBJECTS:${target}>]==])\n"
                          "set([==[O4_HEADERS_${target}]==] [==[${headers}]==])\n")
    endif()
  endforeach()
  if(broken)
    message(FATAL_ERROR "A library links what its rule forbids (cmake/O4LinkRules.cmake).")
  endif()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/o4_include_rules.cmake CONTENT "${rules}")
  # Only Ninja keeps the includes of each object.
  if(O4_BUILD_TESTS AND CMAKE_GENERATOR MATCHES "Ninja")
    add_test(NAME o4_include_rules
             COMMAND ${CMAKE_COMMAND} -DO4_BINARY_DIR=${CMAKE_BINARY_DIR} -DO4_NINJA=${CMAKE_MAKE_PROGRAM}
                     -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/O4CheckIncludes.cmake)
  endif()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL o4_check_link_rules)
