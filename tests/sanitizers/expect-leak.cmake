# Runs PROGRAM, which leaks 4242 bytes on purpose: passes only when it fails
# with the leak check's report of that block. A crash of the check itself or
# a clean exit is a failure.
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(rc EQUAL 0)
    message(FATAL_ERROR "the planted leak was not reported: the leak check is off")
endif()
if(NOT out MATCHES "Direct leak of 4242 byte")
    message(FATAL_ERROR "the program failed (${rc}) without reporting the planted leak")
endif()
