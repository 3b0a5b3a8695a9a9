# brivane_test(NAME LABEL <module> SOURCES ... [LIBS ...])
# One GoogleTest executable; every test it holds carries the module label so that
# `ctest -L <module>` runs one module.
find_package(GTest REQUIRED)
include(GoogleTest)

function(brivane_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${T_LABEL}
    DISCOVERY_TIMEOUT 60)
endfunction()

# brivane_embed_resources(TARGET <target> RESOURCES <name> <type> <file> [<name> <type> <file> ...])
# Compiles the files into the target as resources that the win32 stand-in's
# FindResource/LoadResource/SizeofResource find by name (or number) and type.
function(brivane_embed_resources target)
  cmake_parse_arguments(R "" "" "RESOURCES" ${ARGN})
  list(LENGTH R_RESOURCES n)
  math(EXPR rem "${n} % 3")
  if(NOT rem EQUAL 0)
    message(FATAL_ERROR "brivane_embed_resources: RESOURCES takes triples name type file")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  set(files)
  set(i 0)
  while(i LESS n)
    math(EXPR j "${i} + 2")
    list(GET R_RESOURCES ${j} f)
    list(APPEND files ${f})
    math(EXPR i "${i} + 3")
  endwhile()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DRESOURCES=${R_RESOURCES}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
    COMMENT "Embedding resources into ${target}")
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE vk_win32)
endfunction()
