# cmake -DKEY=... -DEXPECT=<text or "accepted"> -DWORK=<dir> -P run_case.cmake
# Configures the key-check project with KEY and checks that the configuration
# is refused with EXPECT in its message, or accepted.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK}
                        -DKV_UPDATE_PUBLIC_KEY=${KEY}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${WORK})
if(EXPECT STREQUAL "accepted")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "key ${KEY} was refused:\n${out}${err}")
  endif()
else()
  if(rc EQUAL 0)
    message(FATAL_ERROR "key ${KEY} was accepted")
  endif()
  # CMake wraps the lines of a message: compare with the white space folded.
  string(REGEX REPLACE "[ \n]+" " " flat "${err}")
  string(FIND "${flat}" "${EXPECT}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "key ${KEY}: the refusal does not say \"${EXPECT}\":\n${err}")
  endif()
endif()
