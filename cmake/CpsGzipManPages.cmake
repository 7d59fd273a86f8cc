# cmake -DFROM=DIR -DTO=DIR -P CpsGzipManPages.cmake: every DIR/*.N page as TO/*.N.gz, compressed
# with gzip -9n (no file name or time stamp inside, so two builds give the same bytes).
file(REMOVE_RECURSE "${TO}")
file(MAKE_DIRECTORY "${TO}")
file(GLOB pages "${FROM}/*.[1-9]")
foreach(page IN LISTS pages)
  get_filename_component(name "${page}" NAME)
  execute_process(COMMAND gzip -9nc "${page}" OUTPUT_FILE "${TO}/${name}.gz"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
