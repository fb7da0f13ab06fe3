# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DSCDOC=<scdoc> -DGZIP=<gzip> -DIN=<page.scd> -DOUT=<page> -DEPOCH=<seconds> -P ManPage.cmake
# Turns a man page source into roff (<page>) and its compressed copy for installing (<page>.gz).
# The page carries the program's date, not the build's, so that every build makes the same bytes.
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
execute_process(COMMAND ${SCDOC} INPUT_FILE ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE result
                ERROR_VARIABLE problem)
if(NOT result EQUAL 0)
    file(REMOVE ${OUT})
    message(FATAL_ERROR "scdoc failed on ${IN}: ${problem}")
endif()
execute_process(COMMAND ${GZIP} -9 -n -c ${OUT} OUTPUT_FILE ${OUT}.gz RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE ${OUT}.gz)
    message(FATAL_ERROR "gzip failed on ${OUT}")
endif()
