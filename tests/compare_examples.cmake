# Writes the example archives afresh into OUT and compares each with the one
# in EXAMPLES: a change to tools/make_example.cpp must come with its archives.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${MAKE_EXAMPLE} ${OUT} RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "make_example failed: ${made}")
endif()
foreach(archive EXAMPLE.ARC SAFE.ARC)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${archive} ${EXAMPLES}/${archive}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "examples/${archive} is not what make_example writes; run make_example examples")
  endif()
endforeach()
