# Shared build settings for every target of the project.

# The fuzz build: every target carries libFuzzer's coverage with ASan and UBSan, so the fuzz
# targets (fuzz/, which add libFuzzer's main) see inside the libraries they link.
if(LUMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LUMORA_FUZZ needs clang (libFuzzer): CC=clang-19 CXX=clang++-19")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g
                      # TRY is a statement expression, and libstdc++ 12's stable sort, as clang
                      # instantiates it, uses a deprecated helper.
                      -Wno-gnu-statement-expression-from-macro-expansion -Wno-gnu-statement-expression
                      -Wno-deprecated-declarations)
  add_link_options(-fsanitize=address,undefined)
endif()

# lumora_target(<target> [NOSAN]): warnings, and the sanitizers when LUMORA_SANITIZE is on
# (NOSAN for the graphical programs, whose toolkit libraries are not built for them).
function(lumora_target target)
  cmake_parse_arguments(ARG "NOSAN" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(LUMORA_SANITIZE AND NOT ARG_NOSAN)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# lumora_gtest(<name> SOURCES ... LIBS ... [LABELS ...]): one GoogleTest program in CTest.
function(lumora_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  lumora_target(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# lumora_gtest_per_file(<prefix> <dir> LIBS ... [DEFINITIONS ...] [DEPENDS ...]): one test
# program per tests/*.cpp file, so that one file's fault does not stop the others from building;
# DEPENDS names the targets the tests run, built whenever a test program is.
function(lumora_gtest_per_file prefix dir)
  cmake_parse_arguments(ARG "" "" "LIBS;DEFINITIONS;LABELS;DEPENDS" ${ARGN})
  file(GLOB sorgenti CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(sorgente ${sorgenti})
    get_filename_component(nome ${sorgente} NAME_WE)
    lumora_gtest(${prefix}_${nome} SOURCES ${sorgente} LIBS ${ARG_LIBS} LABELS ${ARG_LABELS})
    if(ARG_DEFINITIONS)
      target_compile_definitions(${prefix}_${nome} PRIVATE ${ARG_DEFINITIONS})
    endif()
    if(ARG_DEPENDS)
      add_dependencies(${prefix}_${nome} ${ARG_DEPENDS})
    endif()
  endforeach()
endfunction()
