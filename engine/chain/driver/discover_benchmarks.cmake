# Run by CTest before it reads the test list (see the driver's CMakeLists.txt): writes to
# CTEST_FILE one test per benchmark that BENCHMARK_EXECUTABLE lists, each a smoke run of that
# benchmark alone at one iteration, named PREFIX<benchmark>.
execute_process(
  COMMAND "${BENCHMARK_EXECUTABLE}" --benchmark_list_tests=true --benchmark_filter=.
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${BENCHMARK_EXECUTABLE} --benchmark_list_tests=true: ${result}\n${listing}")
endif()
string(REPLACE "\n" ";" names "${listing}")
set(script "")
foreach(name IN LISTS names)
  if(name STREQUAL "")
    continue()
  endif()
  if(NOT name MATCHES "^[A-Za-z0-9_/:.-]+$")
    message(FATAL_ERROR "${BENCHMARK_EXECUTABLE} listed an unexpected benchmark name: '${name}'")
  endif()
  # The filter is a regular expression: anchor the name and quote its dots.
  string(REPLACE "." "\\." pattern "${name}")
  string(APPEND script
         "add_test([==[${PREFIX}${name}]==] [==[${BENCHMARK_EXECUTABLE}]==] --gtest_filter=-*"
         " [==[--benchmark_filter=^${pattern}$]==] --benchmark_min_time=1x)\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
