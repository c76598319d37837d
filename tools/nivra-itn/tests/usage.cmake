# Runs TOOL with the arguments ARGS (a list) and passes only when it answers a
# wrong command line as a wrong command line: exit code 2 and its usage line.
execute_process(COMMAND ${TOOL} ${ARGS} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code STREQUAL "2")
  message(FATAL_ERROR "exit code ${code}, not 2; stderr: ${err}")
endif()
if(NOT err MATCHES "^usage: ")
  message(FATAL_ERROR "no usage line on stderr: ${err}")
endif()
