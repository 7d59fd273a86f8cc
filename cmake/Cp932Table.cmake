# The code page 932 tables of src/platform/cp932_table.cpp: cmake/cp932_table_gen.cpp, built
# with the host's C++ compiler and run at configure time, writes them from glibc's iconv into
# ${CPS_GENERATED_DIR}/cp932_table.inc. With emscripten (a cross build) the host compiler is
# looked for on PATH; natively it is the build's own compiler.
set(CPS_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(_cps_gen_source ${PROJECT_SOURCE_DIR}/cmake/cp932_table_gen.cpp)
set(_cps_gen_table ${CPS_GENERATED_DIR}/cp932_table.inc)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_cps_gen_source})

if(NOT EXISTS ${_cps_gen_table} OR ${_cps_gen_source} IS_NEWER_THAN ${_cps_gen_table})
  if(CMAKE_CROSSCOMPILING)
    find_program(CPS_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  else()
    set(CPS_HOST_CXX ${CMAKE_CXX_COMPILER})
  endif()
  file(MAKE_DIRECTORY ${CPS_GENERATED_DIR})
  set(_cps_gen_exe ${CPS_GENERATED_DIR}/cp932_table_gen)
  execute_process(COMMAND ${CPS_HOST_CXX} -std=c++17 -O1 ${_cps_gen_source} -o ${_cps_gen_exe}
                  RESULT_VARIABLE _cps_gen_result)
  if(NOT _cps_gen_result EQUAL 0)
    message(FATAL_ERROR "Could not build ${_cps_gen_source} with ${CPS_HOST_CXX}")
  endif()
  execute_process(COMMAND ${_cps_gen_exe} OUTPUT_FILE ${_cps_gen_table}.part
                  RESULT_VARIABLE _cps_gen_result)
  if(NOT _cps_gen_result EQUAL 0)
    file(REMOVE ${_cps_gen_table}.part)
    message(FATAL_ERROR "cp932_table_gen failed: glibc's iconv with CP932 is needed")
  endif()
  file(RENAME ${_cps_gen_table}.part ${_cps_gen_table})
endif()
