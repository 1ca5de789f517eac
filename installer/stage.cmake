# Puts the installed files into STAGE and zips STAGE into ZIP (the portable
# copy): the two programs, the default settings file, the README as text and
# the licence notices.  Texts get Windows line ends.
#
#   cmake -DSTAGE=DIR -DZIP=FILE -DSOURCE_DIR=DIR -DPROGRAM=EXE -DJOURNAL_TOOL=EXE -P stage.cmake
foreach(var STAGE ZIP SOURCE_DIR PROGRAM JOURNAL_TOOL)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "stage.cmake: -D${var}=... is missing")
    endif()
endforeach()
set(here ${SOURCE_DIR}/installer)

# A text file with CR LF line ends (Notepad and the INI reader of old
# Windows versions expect them).
function(copy_text from to)
    file(READ ${from} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${to} "${text}")
endfunction()

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/licences)
file(COPY ${PROGRAM} ${JOURNAL_TOOL} DESTINATION ${STAGE})
copy_text(${here}/ZELT_USB.ini ${STAGE}/ZELT_USB.ini)
copy_text(${SOURCE_DIR}/README.md ${STAGE}/README.txt)
copy_text(${here}/NOTICES.txt ${STAGE}/licences/NOTICES.txt)
# The licence texts of the runtime parts linked into the programs, as Debian
# ships them with the packages the build used.
foreach(entry "gcc-mingw-w64-base|gcc-runtime" "mingw-w64-common|mingw-w64-runtime" "libcli11-dev|cli11")
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 package)
    list(GET fields 1 name)
    set(from /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${from})
        message(FATAL_ERROR "stage.cmake: ${from} is missing (Debian package ${package})")
    endif()
    copy_text(${from} ${STAGE}/licences/${name}.txt)
endforeach()

get_filename_component(parent ${STAGE} DIRECTORY)
get_filename_component(folder ${STAGE} NAME)
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${folder}
                WORKING_DIRECTORY ${parent} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "stage.cmake: zipping ${STAGE} into ${ZIP} failed")
endif()
