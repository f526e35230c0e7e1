# Which way a library may look is said by what it links. o4_forbid_links(target
# lib...) records that target must not link any of the libraries named, neither
# itself nor through the project's own libraries it links (their
# LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES, followed to the end); outside
# packages' targets (Qt, OpenGL) are checked by name and not followed. The
# rules are checked once the whole tree is configured, so links added later
# in other folders count too; a broken rule stops the configuration and names
# the chain of links that brings the forbidden library in.

# The OpenGL libraries, for "no OpenGL".
set(O4_OPENGL_LIBRARIES OpenGL::GL OpenGL::GLU OpenGL::OpenGL Qt6::OpenGL Qt6::OpenGLWidgets)

function(o4_forbid_links target)
  set_property(GLOBAL APPEND PROPERTY O4_LINK_RULES "${target}")
  set_property(GLOBAL APPEND PROPERTY O4_LINK_RULE_${target} ${ARGN})
endfunction()

# Sets out_var to the chain "a -> b -> lib" by which target reaches one of
# forbidden, or to empty.
function(_o4_find_forbidden target forbidden chain out_var)
  set(${out_var} "" PARENT_SCOPE)
  get_property(seen GLOBAL PROPERTY _O4_SEEN)
  if(target IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY _O4_SEEN "${target}")
  get_target_property(direct ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  set(links "")
  foreach(list direct interface)
    if(${list})
      list(APPEND links ${${list}})
    endif()
  endforeach()
  foreach(lib ${links})
    # $<LINK_ONLY:x> and the like name x.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(lib IN_LIST forbidden)
      set(${out_var} "${chain} -> ${lib}" PARENT_SCOPE)
      return()
    endif()
    if(TARGET ${lib})
      get_target_property(aliased ${lib} ALIASED_TARGET)
      if(aliased)
        set(lib ${aliased})
      endif()
      get_target_property(imported ${lib} IMPORTED)
      if(NOT imported)
        _o4_find_forbidden(${lib} "${forbidden}" "${chain} -> ${lib}" found)
        if(found)
          set(${out_var} "${found}" PARENT_SCOPE)
          return()
        endif()
      endif()
    endif()
  endforeach()
endfunction()

function(o4_check_link_rules)
  get_property(targets GLOBAL PROPERTY O4_LINK_RULES)
  foreach(target ${targets})
    if(NOT TARGET ${target})
      continue()
    endif()
    get_property(forbidden GLOBAL PROPERTY O4_LINK_RULE_${target})
    set_property(GLOBAL PROPERTY _O4_SEEN "")
    _o4_find_forbidden(${target} "${forbidden}" "${target}" found)
    if(found)
      string(REPLACE ";" ", " names "${forbidden}")
      message(FATAL_ERROR "${target} must not link any of ${names}, but links ${found}")
    endif()
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL o4_check_link_rules)
