# cmake -DFIXTURE=... -DWORK=... -DMODULE=... -P IncludeEdgesTest.cmake
#
# Configures the fixture tree, whose include check must fail on exactly the includes that
# cross without a link edge, and on no other.

file(REMOVE_RECURSE ${WORK})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${WORK} -G Ninja
            -DQVZ_INCLUDE_EDGES_MODULE=${MODULE}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
file(REMOVE_RECURSE ${WORK})

if(result EQUAL 0)
    message(FATAL_ERROR "The fixture configured without a finding:\n${text}")
endif()
set(expected
    "app/Main.cpp: #include \"hidden/Hidden.h\" (of hidden): target app neither is nor links it"
    "app/Main.cpp: #include \"pair/B.h\" (of pair_b): target app neither is nor links it"
    "app/Main.cpp: #include \"loose/Loose.h\" (of no target): target app neither is nor links it"
    "app/Local.h: #include \"lower/Lower.h\" (of lower): its targets (app) neither are nor link it")
foreach(line ${expected})
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "Not reported: ${line}\nThe check said:\n${text}")
    endif()
endforeach()
string(REGEX MATCHALL "#include \"" found "${text}")
list(LENGTH found count)
if(NOT count EQUAL 4)
    message(FATAL_ERROR "${count} findings, not 4:\n${text}")
endif()
