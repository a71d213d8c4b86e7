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
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${empty} "// no sources yet\n")
    set(srcs ${empty})
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(A_DEPS)
    target_link_libraries(${target} PUBLIC ${A_DEPS})
  endif()
endfunction()

# The program's own code (plug-in core, engine, files, controls, editor) as one
# static library; these subsystems call each other in both directions.
# Extra arguments are compile definitions (the AAX build uses its own variant).
function(tvk3_core_library target)
  set(srcs)
  foreach(dir plugin engine files controls editor)
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  # Module exports live in the deliverable itself.
  list(FILTER srcs EXCLUDE REGEX "/plugin/factory\\.cpp$")
  tvk3_glob_library(${target} SOURCES ${srcs}
    DEPS tvk3_vst3 tvk3_os tvk3_dsp tvk3_gui tvk3_resources PkgConfig::TINYXML2)
  if(ARGN)
    target_compile_definitions(${target} PUBLIC ${ARGN})
  endif()
endfunction()

# One GoogleTest executable per folder under tests/.
function(tvk3_test_folder dir)
  get_filename_component(name ${dir} NAME)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(target tests_${name})
  add_executable(${target} ${srcs} ${TVK3_PRIVATE_ROOTS_SRC})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE tvk3_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TVK3_TEST_ROOT=${CMAKE_BINARY_DIR}/test-root")
endfunction()
