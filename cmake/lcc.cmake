# Helpers shared by every package folder.

# lcc_library(<name> SOURCES ... DEPS ...): the static library of one package, named lcc_<name>.
# Headers are included from the project root ("ids/id.h"). The library owns the headers of its
# folder, and its dependencies are public: its headers may include theirs.
function(lcc_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(lcc_${name} STATIC ${ARG_SOURCES})
    target_include_directories(lcc_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(lcc_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(lcc_${name} INTERFACE)
    target_include_directories(lcc_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(lcc_${name} INTERFACE ${ARG_DEPS})
  endif()
  set_property(TARGET lcc_${name} PROPERTY LCC_PACKAGE ON)
endfunction()

# lcc_test(<name> SOURCES ... DEPS ...): a GoogleTest executable run by CTest.
function(lcc_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
endfunction()

# lcc_bench(<name> SOURCES ... DEPS ...): a Google Benchmark executable of its own (not
# part of chain_test's table), with a CTest smoke run of a single iteration each.
function(lcc_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
  add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0)
endfunction()

# lcc_fuzz_target(<name> SOURCE <file> CORPUS <dir> DEPS ...): a libFuzzer target
# (LLVMFuzzerTestOneInput in <file>). With LCC_FUZZ it is built as a fuzzer (clang); in every
# build a replay executable runs the seed corpus through the same function under CTest.
function(lcc_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  add_executable(${name}_replay ${ARG_SOURCE})
  target_link_libraries(${name}_replay PRIVATE ${ARG_DEPS} lcc_fuzz_require lcc_fuzz_replay_main)
  add_test(NAME ${name}_replay COMMAND ${name}_replay ${ARG_CORPUS})
  if(LCC_FUZZ)
    add_executable(${name} ${ARG_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} lcc_fuzz_require)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

# lcc_write_layering(<file> <layer file>): writes every target of the project to <file> as JSON,
# with its folder, its sources, its declared dependencies (LINK_LIBRARIES) and the public ones
# (INTERFACE_LINK_LIBRARIES), and the layer file that places the targets, for
# tools/layering/check_layering. It must run once every target exists: defer the call to the end
# of the top-level folder. CMake's file API would not do: it leaves out INTERFACE libraries and
# flattens dependencies without telling public from private.
function(lcc_write_layering file layers)
  set(pending ${PROJECT_SOURCE_DIR})
  set(targets "")
  while(pending)
    list(POP_FRONT pending dir)
    get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(below DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND targets ${here})
    list(APPEND pending ${below})
  endwhile()
  set(json "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(package ${t} LCC_PACKAGE)
    set(fields "")
    foreach(prop SOURCES LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(values ${t} ${prop})
      set(items "")
      if(values)
        foreach(v IN LISTS values)
          if(prop STREQUAL "SOURCES" AND NOT IS_ABSOLUTE "${v}")
            set(v "${dir}/${v}")
          endif()
          string(REPLACE "\\" "\\\\" v "${v}")
          string(REPLACE "\"" "\\\"" v "${v}")
          list(APPEND items "\"${v}\"")
        endforeach()
      endif()
      list(JOIN items ", " items)
      string(APPEND fields ", \"${prop}\": [${items}]")
    endforeach()
    if(package)
      set(package true)
    else()
      set(package false)
    endif()
    list(APPEND json "{\"name\": \"${t}\", \"type\": \"${type}\", \"dir\": \"${dir}\", \"package\": ${package}${fields}}")
  endforeach()
  list(JOIN json ",\n  " json)
  file(WRITE ${file} "{\"root\": \"${PROJECT_SOURCE_DIR}\", \"layers\": \"${layers}\", \"targets\": [\n  ${json}\n]}\n")
endfunction()
