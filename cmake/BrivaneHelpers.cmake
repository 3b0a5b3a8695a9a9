# brivane_test(NAME LABEL <module> SOURCES ... [LIBS ...])
# One GoogleTest executable; every test it holds carries the module label so that
# `ctest -L <module>` runs one module.
find_package(GTest REQUIRED)
find_package(PNG REQUIRED)
include(GoogleTest)

function(brivane_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_env.cpp
                         ${PROJECT_SOURCE_DIR}/tests/support/pixels.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main PNG::PNG)
  target_compile_definitions(${name} PRIVATE BRIVANE_FAILED_FRAMES_DIR="${CMAKE_BINARY_DIR}/failed-frames")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${T_LABEL}
    DISCOVERY_TIMEOUT 60)
endfunction()

# brivane_embed_resources(TARGET <target> RESOURCES <name> <type> <file> [<name> <type> <file> ...])
# Compiles the files into the target as resources that the win32 stand-in's
# FindResource/LoadResource/SizeofResource find by name (or number) and type. A name or type of
# digits only is a number ("133"); RT_RCDATA, RT_ICON and RT_CURSOR stand for theirs. The target
# should be an executable: the generated source registers its table from a static initialiser,
# which a static library would let the linker drop. May be called more than once per target.
function(brivane_embed_resources target)
  cmake_parse_arguments(R "" "" "RESOURCES" ${ARGN})
  list(LENGTH R_RESOURCES n)
  math(EXPR rem "${n} % 3")
  if(n EQUAL 0 OR NOT rem EQUAL 0)
    message(FATAL_ERROR "brivane_embed_resources: RESOURCES takes triples name type file")
  endif()
  get_property(calls TARGET ${target} PROPERTY BRIVANE_EMBED_CALLS)
  if(NOT calls)
    set(calls 0)
  endif()
  math(EXPR next "${calls} + 1")
  set_property(TARGET ${target} PROPERTY BRIVANE_EMBED_CALLS ${next})
  if(calls EQUAL 0)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  else()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources${calls}.cpp)
  endif()
  set(files)
  set(resources)
  set(i 0)
  while(i LESS n)
    math(EXPR j "${i} + 1")
    math(EXPR k "${i} + 2")
    list(GET R_RESOURCES ${i} name)
    list(GET R_RESOURCES ${j} type)
    list(GET R_RESOURCES ${k} f)
    get_filename_component(f "${f}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${f})
    list(APPEND resources ${name} ${type} ${f})
    math(EXPR i "${i} + 3")
  endwhile()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DRESOURCES=${resources}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE vk_win32)
endfunction()
