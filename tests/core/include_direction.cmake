# Fails when a source of a pure library includes a folder it must not: the
# libraries are linked in one direction (protocol <- archive, display <-
# app; journal and results over archive), and none of them may reach app/,
# hid/ or any folder above it.  Run as: cmake -DROOT=<source dir> -P this.
cmake_minimum_required(VERSION 3.25)

# Folder -> folders its sources may include (besides its own).
set(allowed_protocol "")
set(allowed_archive "protocol")
set(allowed_display "protocol")
set(allowed_lab "protocol;archive")
set(allowed_journal "protocol;archive")
set(allowed_results "protocol;archive;lab;journal")
set(allowed_labdb "")

set(failures "")
foreach(folder protocol archive display lab journal results labdb)
    file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
    if(NOT sources)
        list(APPEND failures "${folder}/: no sources found under ${ROOT}")
    endif()
    set(ok ${folder} ${allowed_${folder}})
    foreach(source ${sources})
        file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line ${lines})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" path "${line}")
            if(path MATCHES "^\\.\\./|/\\.\\./")
                list(APPEND failures "${source}: includes \"${path}\" (a folder above it)")
                continue()
            endif()
            if(NOT path MATCHES "/")
                continue()  # beside the including file
            endif()
            string(REGEX REPLACE "/.*" "" top "${path}")
            if(NOT top IN_LIST ok)
                list(JOIN ok ", " okText)
                list(APPEND failures "${source}: includes \"${path}\" (${folder}/ may include only ${okText})")
            endif()
        endforeach()
    endforeach()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "include direction broken:\n  ${text}")
endif()
message(STATUS "include direction kept")
