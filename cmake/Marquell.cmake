# SPDX-License-Identifier: GPL-3.0-or-later
# marquell_library(<target> [DEPS <targets>...])
# One library per layer directory: every .cpp and .h directly in the directory belongs to it, and
# the directory is its public include path.
function(marquell_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# marquell_date(<YYYY-MM-DD> <epoch variable> <RFC 5322 date variable>)
# A calendar date as seconds since 1970 and as "Thu, 08 Aug 2013 00:00:00 +0000", for dates that
# must be the program's own rather than the build's (man pages, Debian changelog).
function(marquell_date date epochVariable rfcVariable)
    if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
        message(FATAL_ERROR "not a date: '${date}'")
    endif()
    set(year ${CMAKE_MATCH_1})
    set(dayText ${CMAKE_MATCH_3})
    math(EXPR monthNumber "${CMAKE_MATCH_2}")
    math(EXPR day "${CMAKE_MATCH_3}")
    # Days since 1970-01-01 by the proleptic Gregorian calendar, years counted from March.
    set(y ${year})
    if(monthNumber LESS_EQUAL 2)
        math(EXPR y "${y} - 1")
        math(EXPR m "${monthNumber} + 9")
    else()
        math(EXPR m "${monthNumber} - 3")
    endif()
    math(EXPR era "${y} / 400")
    math(EXPR yearOfEra "${y} - ${era} * 400")
    math(EXPR dayOfYear "(153 * ${m} + 2) / 5 + ${day} - 1")
    math(EXPR dayOfEra "${yearOfEra} * 365 + ${yearOfEra} / 4 - ${yearOfEra} / 100 + ${dayOfYear}")
    math(EXPR days "${era} * 146097 + ${dayOfEra} - 719468")
    math(EXPR epoch "${days} * 86400")
    set(weekdays Thu Fri Sat Sun Mon Tue Wed)  # 1970-01-01 was a Thursday
    math(EXPR weekdayIndex "${days} % 7")
    list(GET weekdays ${weekdayIndex} weekday)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    math(EXPR monthIndex "${monthNumber} - 1")
    list(GET months ${monthIndex} month)
    set(${epochVariable} ${epoch} PARENT_SCOPE)
    set(${rfcVariable} "${weekday}, ${dayText} ${month} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()
