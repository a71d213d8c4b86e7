# Helpers shared by the project's CMake files.

# A static library of every .cpp under the current source directory (recursive),
# or of the given SOURCES. Include paths are rooted at the project.
function(tvk3_glob_library target)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;EXCLUDE" ${ARGN})
  if(A_SOURCES OR "SOURCES" IN_LIST A_KEYWORDS_MISSING_VALUES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  foreach(ex ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    # Written only when absent or different: a file rewritten by every
    # configure would rebuild the library and relink all that uses it.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(CONFIGURE OUTPUT ${empty} CONTENT "// no sources yet\n" @ONLY)
    set(srcs ${empty})
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(A_DEPS)
    target_link_libraries(${target} PUBLIC ${A_DEPS})
  endif()
endfunction()

# The program's own code (plug-in core, engine, files, controls, editor) as one
# static library; these subsystems call each other in both directions. Each
# source compiles once per build folder: the three deliverables link this one
# library and choose their variant at run time (the AAX entry's table switch,
# the editor link each deliverable makes).
function(tvk3_core_library target)
  set(srcs)
  foreach(dir plugin engine files controls editor)
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  # Module exports live in the deliverables themselves.
  list(FILTER srcs EXCLUDE REGEX "/plugin/factory\\.cpp$")
  tvk3_glob_library(${target} SOURCES ${srcs}
    DEPS tvk3_vst3 tvk3_os tvk3_dsp tvk3_gui tvk3_resources PkgConfig::TINYXML2)
endfunction()

# The tests' own code compiles without optimisation in every build type: the
# code under test keeps its flags (it is in the libraries), and optimising the
# test sources only cost about half of their compile time.
function(tvk3_test_code_options target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# One GoogleTest executable per folder under tests/.
function(tvk3_test_folder dir)
  get_filename_component(name ${dir} NAME)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(target tests_${name})
  add_executable(${target} ${srcs} ${TVK3_TEST_PROGRAM_SRCS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE tvk3_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  tvk3_test_code_options(${target})
  tvk3_add_gtests(${target})
endfunction()

# Each test of a test program is a ctest test of its own, run in a process of
# its own. In the sanitizer build, where starting an instrumented process (and
# loading the instrumented module) costs more than most tests, each program
# runs whole instead, as one ctest test.
function(tvk3_add_gtests target)
  if(TVK3_SANITIZE)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "TVK3_TEST_ROOT=${CMAKE_BINARY_DIR}/test-root")
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "TVK3_TEST_ROOT=${CMAKE_BINARY_DIR}/test-root")
  endif()
endfunction()
