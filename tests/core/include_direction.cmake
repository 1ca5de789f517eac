# Fails when a source includes a folder it must not.  The pure libraries are
# linked in one direction (protocol <- archive, display <- app; lab over
# archive, journal over lab, results over journal) and none of them may reach
# app/, hid/ or any folder above it; labdb/ (the lab database's client) reads
# the lab's registers from lab/ and nothing else; labsync/ (the journal as
# the lab database's outbox) sits on journal/, results/ and labdb/; link/ (what the backends and
# the virtual apparatus share) sits on protocol/ alone; hid/ (the transport
# and its backends) and sim/ (the virtual apparatus) never reach the program,
# the other side of the link or the tools.  Run as: cmake -DROOT=<source dir> -P this.
cmake_minimum_required(VERSION 3.25)

# Folder -> the folders its sources may include (besides its own) ...
set(allowed_protocol "")
set(allowed_archive "protocol")
set(allowed_display "protocol")
set(allowed_lab "protocol;archive")
set(allowed_journal "protocol;archive;lab")
set(allowed_results "protocol;archive;lab;journal")
set(allowed_labdb "lab")
set(allowed_labsync "protocol;archive;lab;journal;results;labdb")
set(allowed_link "protocol")
# ... or -> the folders its sources must not include.
set(denied_hid "app;sim;tools")
set(denied_sim "app;hid;tools")

set(failures "")
foreach(folder protocol archive display lab journal results labdb labsync link hid sim)
    file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
    if(NOT sources)
        list(APPEND failures "${folder}/: no sources found under ${ROOT}")
    endif()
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
            if(DEFINED denied_${folder})
                if(top IN_LIST denied_${folder})
                    list(JOIN denied_${folder} ", " deniedText)
                    list(APPEND failures "${source}: includes \"${path}\" (${folder}/ must not include ${deniedText})")
                endif()
            else()
                set(ok ${folder} ${allowed_${folder}})
                if(NOT top IN_LIST ok)
                    list(JOIN ok ", " okText)
                    list(APPEND failures "${source}: includes \"${path}\" (${folder}/ may include only ${okText})")
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "include direction broken:\n  ${text}")
endif()
message(STATUS "include direction kept")
