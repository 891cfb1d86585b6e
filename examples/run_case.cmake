# Runs the example host on one file and checks its exit status and output:
#   cmake -DPROGRAM= -DFILTER= -DINPUT= -DEXPECT=regex -DSTATUS=n -P run_case.cmake
execute_process(COMMAND ${PROGRAM} ${FILTER} ${INPUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\n${out}${err}")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "output does not match '${EXPECT}':\n${out}${err}")
endif()
message(STATUS "${out}${err}")
