# Shared helpers of the build.

include(${CMAKE_CURRENT_LIST_DIR}/TestCosts.cmake)

# orlo_cheaper_code([LINE_TABLES] [OPTIMISE_LESS])
# Cheaper code in a RelWithDebInfo build for the targets made after the call
# in the calling folder and the folders below it: LINE_TABLES gives debug
# information of line tables only (-g1: backtraces with files and lines, no
# variables), OPTIMISE_LESS optimises at -O1. They come after the
# configuration's own -O2 -g on the compiler's command line, and the last
# level given is the one that counts.
function(orlo_cheaper_code)
  cmake_parse_arguments(A "LINE_TABLES;OPTIMISE_LESS" "" "" ${ARGN})
  if(A_LINE_TABLES)
    add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
  endif()
  if(A_OPTIMISE_LESS)
    add_compile_options($<$<CONFIG:RelWithDebInfo>:-O1>)
  endif()
endfunction()

# orlo_folder_targets(<out> <folder> ...)
# Every target made in the folders (source folders, relative to the tree's
# top) and the folders below them.
function(orlo_folder_targets out)
  set(targets)
  set(dirs)
  foreach(dir IN LISTS ARGN)
    list(APPEND dirs ${CMAKE_SOURCE_DIR}/${dir})
  endforeach()
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(made DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(below DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND targets ${made})
    list(APPEND dirs ${below})
  endwhile()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# orlo_library(<name> SOURCES ... [LIBS ...] [FORMS])
# A library of the tree. Core libraries link no Qt (no core file includes a
# Qt header); forms libraries (FORMS) pass their Qt modules in LIBS. Every
# library links only the layers below its own (README, "Layers";
# scripts/check-layers.py checks the graph). Qt-free core libraries are
# listed in ORLO_LIBRARIES (orlotool, fuzz targets and benchmarks link
# them), core libraries that use Qt in ORLO_QT_CORE_LIBRARIES, forms
# libraries in ORLO_FORMS_LIBRARIES.
function(orlo_library name)
  cmake_parse_arguments(A "FORMS" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  # A core library that links Qt (a file of its own uses it), directly or
  # through another such library.
  get_property(qt_users GLOBAL PROPERTY ORLO_QT_CORE_LIBRARIES)
  set(uses_qt FALSE)
  foreach(lib IN LISTS A_LIBS)
    if(lib MATCHES "^Qt6::" OR lib IN_LIST qt_users)
      set(uses_qt TRUE)
    endif()
  endforeach()
  if(A_FORMS)
    set_property(GLOBAL APPEND PROPERTY ORLO_FORMS_LIBRARIES ${name})
  elseif(uses_qt)
    set_property(GLOBAL APPEND PROPERTY ORLO_QT_CORE_LIBRARIES ${name})
  else()
    # No Qt: nothing for moc to do.
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    set_property(GLOBAL APPEND PROPERTY ORLO_LIBRARIES ${name})
  endif()
endfunction()

# orlo_test(<name> LABEL <unit|gui|e2e|oracle> [WIDGETS] [WM] SOURCES ... [LIBS ...] [ENV ...])
# One GoogleTest executable, registered with ctest under its label. gui tests,
# and others marked WIDGETS (end-to-end tests of a program with windows), get
# a QApplication. WM runs the test under a virtual X server of its own with a
# window manager (scripts/with-wm.sh) on the xcb platform, for what only a
# window manager shows: placement, final sizes, focus and painting.
function(orlo_test name)
  cmake_parse_arguments(A "WIDGETS;WM" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${name} ${A_SOURCES})
  # moc (off in tests/) where a source, or the header beside it, declares a
  # class for it.
  set(needs_moc FALSE)
  foreach(src IN LISTS A_SOURCES)
    get_filename_component(path ${src} ABSOLUTE)
    get_filename_component(dir ${path} DIRECTORY)
    get_filename_component(base ${path} NAME_WLE)
    foreach(file ${path} ${dir}/${base}.h)
      if(NOT EXISTS ${file})
        if(file STREQUAL path)
          set(needs_moc TRUE)
        endif()
        continue()
      endif()
      file(STRINGS ${file} declarations REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
      if(declarations)
        set(needs_moc TRUE)
      endif()
    endforeach()
  endforeach()
  set_target_properties(${name} PROPERTIES AUTOMOC ${needs_moc})
  if(A_LABEL STREQUAL "gui" OR A_WIDGETS OR A_WM)
    set(main orlo_test_main_gui)
  else()
    set(main orlo_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} ${main} GTest::gtest GTest::gmock)
  if(A_WM)
    add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/with-wm.sh $<TARGET_FILE:${name}>)
    set(platform "QT_QPA_PLATFORM=xcb")
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(platform "QT_QPA_PLATFORM=offscreen")
  endif()
  set(env "ORLO_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "ORLO_BINARY_DIR=${CMAKE_BINARY_DIR}"
          ${platform} "ORLO_LANG=en" "ORLO_LINK_DEADLINE_PERCENT=1000"
          "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/testhome/${name}/config"
          "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/testhome/${name}/state"
          "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/testhome/${name}/data"
          "XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/testhome/${name}/cache"
          "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/testhome/${name}/run"
          ${A_ENV})
  set_tests_properties(${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT}
                       ENVIRONMENT "${env}")
  orlo_test_cost(${name})
endfunction()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# A version manager's shim (pyenv's) starts a shell and the manager before
# the interpreter each time, a second or more on a busy machine, and the
# tests start Python hundreds of times: the build and the tests run the
# interpreter the shim chose at configure time.
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
                OUTPUT_VARIABLE orlo_python OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE orlo_python_rc ERROR_QUIET)
if(orlo_python_rc EQUAL 0 AND IS_ABSOLUTE "${orlo_python}" AND EXISTS "${orlo_python}"
   AND NOT orlo_python STREQUAL Python3_EXECUTABLE)
  set(Python3_EXECUTABLE ${orlo_python})
  set_property(TARGET Python3::Interpreter PROPERTY IMPORTED_LOCATION ${orlo_python})
endif()

# orlo_message_catalogue(<out-var> INPUT data/x.msg NAME Fn FIRST n LAST n
#                        ZH_FALLBACK text EN_FALLBACK text
#                        [NAMESPACE ns] [PREFIX Msg])
# Generates the C++ table of a message catalogue and the header
# catalogues/Fn.h of its numbers by name (in ns, default orlo, each name
# after PREFIX, default Msg); <out-var> receives both, to add to a library.
function(orlo_message_catalogue out)
  cmake_parse_arguments(A "" "INPUT;NAME;FIRST;LAST;ZH_FALLBACK;EN_FALLBACK;NAMESPACE;PREFIX" "" ${ARGN})
  if(NOT A_NAMESPACE)
    set(A_NAMESPACE orlo)
  endif()
  if(NOT A_PREFIX)
    set(A_PREFIX Msg)
  endif()
  set(gen ${CMAKE_BINARY_DIR}/generated/catalogues/${A_NAME}.cpp)
  set(header ${CMAKE_BINARY_DIR}/generated/catalogues/${A_NAME}.h)
  add_custom_command(
    OUTPUT ${gen} ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/catalogues
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/msggen/msggen.py
            ${CMAKE_SOURCE_DIR}/${A_INPUT} ${gen} --name ${A_NAME}
            --first ${A_FIRST} --last ${A_LAST}
            --zh-fallback "${A_ZH_FALLBACK}" --en-fallback "${A_EN_FALLBACK}"
            --header ${header} --namespace ${A_NAMESPACE} --prefix ${A_PREFIX}
    DEPENDS ${CMAKE_SOURCE_DIR}/${A_INPUT} ${CMAKE_SOURCE_DIR}/tools/msggen/msggen.py
    COMMENT "Generating message catalogue ${A_NAME}"
    VERBATIM)
  set(${out} ${gen} ${header} PARENT_SCOPE)
endfunction()

# orlo_subsystem(<folder> [DEPS lib ...] [FORMS_DEPS lib ...]
#                [EXTRA_SOURCES file ...] [EXCLUDE path ...])
# The library of a subsystem folder: orlo_<folder> from every .cpp below the
# folder except forms/ and the EXCLUDE paths (relative to the folder: files
# or subfolders that are libraries of their own), and, when <folder>/forms
# exists, orlo_<folder>_forms from the .cpp files below forms/ (linked with
# Qt Widgets). Core libraries include no Qt header.
function(orlo_subsystem folder)
  cmake_parse_arguments(A "" "" "DEPS;FORMS_DEPS;EXTRA_SOURCES;EXCLUDE" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/${folder})
  file(GLOB_RECURSE core_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER core_sources EXCLUDE REGEX "^${dir}/forms/")
  list(FILTER core_sources EXCLUDE REGEX "/main[^/]*\\.cpp$")
  foreach(path IN LISTS A_EXCLUDE)
    list(FILTER core_sources EXCLUDE REGEX "^${dir}/${path}")
  endforeach()
  if(NOT core_sources AND NOT A_EXTRA_SOURCES)
    set(placeholder ${CMAKE_BINARY_DIR}/generated/placeholder_${folder}.cpp)
    if(NOT EXISTS ${placeholder})
      file(WRITE ${placeholder} "// ${folder} has no sources yet.\n")
    endif()
    set(core_sources ${placeholder})
  endif()
  if(folder STREQUAL "common")
    set(base)
  elseif(folder STREQUAL "mcs51")
    set(base orlo_common)
  else()
    set(base orlo_common orlo_mcs51)
  endif()
  orlo_library(orlo_${folder} SOURCES ${core_sources} ${A_EXTRA_SOURCES} LIBS ${base} ${A_DEPS})
  if(IS_DIRECTORY ${dir}/forms)
    file(GLOB_RECURSE form_sources CONFIGURE_DEPENDS ${dir}/forms/*.cpp ${dir}/forms/*.h)
    orlo_library(orlo_${folder}_forms FORMS SOURCES ${form_sources}
                 LIBS orlo_${folder} Qt6::Widgets Qt6::Gui ${A_FORMS_DEPS})
  endif()
endfunction()
