# Shared build rules: strict warnings on our own code, one library target a folder, and each library's own
# include root.

# Warnings stop the build only where TARVO_WERROR asks (the test command does): a user's build with a newer
# compiler that warns about more still builds.
function(tarvo_warnings target)
  if(TARVO_WERROR)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  endif()
endfunction()

# tarvo_export_headers(TARGET files...): the target's include root in the build tree, holding a link to each of
# its headers (the .h among the files) at its path in the source tree, so `#include "runtime/engine/registers.h"`
# finds the header where the target is linked and nowhere else. A library thus exports only its own headers and,
# through its PUBLIC links, those of what it links: an include of a higher layer does not compile in a lower one.
# The root is made anew at each configure, so a header that left the target leaves its root too.
function(tarvo_export_headers target)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(file IN LISTS ARGN)
    if(NOT file MATCHES "\\.h$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    if(relative MATCHES "^\\.\\.")
      message(FATAL_ERROR "${target}: header ${file} lies outside the source tree")
    endif()
    cmake_path(GET relative PARENT_PATH folder)
    file(MAKE_DIRECTORY ${root}/${folder})
    file(CREATE_LINK ${file} ${root}/${relative} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# tarvo_library(NAME [QT] [DIR dir] [ONLY files...] [EXCLUDE files...] [LIBS libs...])
# Builds every .cpp/.h below DIR (default: the current folder, main.cpp left out) into one static library; ONLY
# keeps just the files matching one of its patterns, EXCLUDE leaves out those matching one of its.
function(tarvo_library name)
  cmake_parse_arguments(ARG "QT;NORECURSE" "DIR" "ONLY;EXCLUDE;LIBS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(ARG_NORECURSE)
    file(GLOB srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  endif()
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(ARG_ONLY)
    list(JOIN ARG_ONLY "|" only)
    list(FILTER srcs INCLUDE REGEX "${only}")
  endif()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(${name} STATIC ${srcs})
  tarvo_export_headers(${name} ${srcs})
  if(ARG_QT)
    # The moc step of Ninja builds re-runs only when one of its known inputs changes, and a header added later
    # is not one of them. A generated unit that lists the sources is: it is rewritten only when the glob's result
    # changes, which makes the moc step pick up the new header in an incremental build too.
    set(listunit ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.cpp)
    string(JOIN "\n// " content ${srcs})
    file(CONFIGURE OUTPUT ${listunit} CONTENT "// Sources of ${name}:\n// ${content}\n")
    target_sources(${name} PRIVATE ${listunit})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  tarvo_warnings(${name})
endfunction()

# tarvo_program(NAME main.cpp LIBS ...): one of the five executables.
function(tarvo_program name main)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${main})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  tarvo_warnings(${name})
  add_dependencies(programs ${name})
endfunction()

# The Qt modules the project uses (CMakeLists.txt finds these).
set(TARVO_QT_MODULES Core Gui Widgets Network SerialPort Sql PrintSupport Multimedia Test)

# tarvo_qt_modules(TARGET modules...): the Qt modules whose headers the target's own files may include (those it
# links, directly or through what it links). The Qt root stands on the path of every Qt target, so without more a
# module-prefixed include (<QtWidgets/QWidget>) would compile in a library that links no widgets. For each other
# module of the project, a folder in the build tree holds under the module's prefix a header of every name the
# module has, which stops the compile with the reason; it comes first on the target's private include path, so it
# reaches the target's own files and not those of the targets that link it. The layer probes of the target take
# it too (the target's property TARVO_QT_REFUSED).
function(tarvo_qt_modules target)
  get_target_property(qtdirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  set(qtroot "")
  foreach(dir IN LISTS qtdirs)
    if(EXISTS ${dir}/QtCore/QString)
      set(qtroot ${dir})
    endif()
  endforeach()
  if(NOT qtroot)
    message(FATAL_ERROR "tarvo_qt_modules: the Qt include root is not among Qt6::Core's include folders")
  endif()
  set(refused ${CMAKE_BINARY_DIR}/qt_refused/${target})
  file(REMOVE_RECURSE ${refused})
  foreach(module IN LISTS TARVO_QT_MODULES)
    if(module IN_LIST ARGN)
      continue()
    endif()
    file(GLOB headers LIST_DIRECTORIES false RELATIVE ${qtroot}/Qt${module} ${qtroot}/Qt${module}/*)
    foreach(header IN LISTS headers)
      file(WRITE ${refused}/Qt${module}/${header}
        "#error \"<Qt${module}/${header}>: ${target} does not use Qt ${module}\"\n")
    endforeach()
  endforeach()
  target_include_directories(${target} BEFORE PRIVATE ${refused})
  set_target_properties(${target} PROPERTIES TARVO_QT_REFUSED ${refused})
endfunction()
