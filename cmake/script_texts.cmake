# The texts the scripts match, as shell assignments (source it): every text
# and format of protocol/window_texts.h as TEXT_<name> (kSearching ->
# TEXT_Searching) and the virtual apparatus's USB strings of
# link/apparatus_identity.h as USB_<name>.  Written into the build folder
# at configure time and again whenever one of the two headers changes, as
# control_ids.sh is.

# Appends PREFIX<name>='<text>' to the variable `content` for every
# definition in HEADER that PATTERN matches (group 1 the name, group 2 the
# text; a definition may break its line before the text).
function(zelt_script_texts_of header pattern prefix)
    file(READ ${CMAKE_SOURCE_DIR}/${header} rest)
    set(count 0)
    while(TRUE)
        string(REGEX MATCH "${pattern}" found "${rest}")
        if(found STREQUAL "")
            break()
        endif()
        set(name "${CMAKE_MATCH_1}")
        set(text "${CMAKE_MATCH_2}")
        # A C escape would reach the shell as its two characters, and a quote
        # would end the shell's string.
        if(text MATCHES "[\\']")
            message(FATAL_ERROR "${header}: ${name} holds a backslash or a quote; the scripts cannot take it as written")
        endif()
        string(APPEND content "${prefix}${name}='${text}'\n")
        math(EXPR count "${count} + 1")
        string(FIND "${rest}" "${found}" at)
        string(LENGTH "${found}" length)
        math(EXPR at "${at} + ${length}")
        string(SUBSTRING "${rest}" ${at} -1 rest)
    endwhile()
    if(count LESS 2)
        message(FATAL_ERROR "${header}: found ${count} texts, expected them all")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${header})
    set(content "${content}" PARENT_SCOPE)
endfunction()

function(zelt_script_texts output)
    set(content "# Written by the build from protocol/window_texts.h and link/apparatus_identity.h; source it.\n")
    zelt_script_texts_of(protocol/window_texts.h
        "inline constexpr char k([A-Za-z0-9]+)\\[\\] =[ \t\r\n]*\"([^\"]*)\";" TEXT_)
    zelt_script_texts_of(link/apparatus_identity.h
        "inline constexpr std::u16string_view ([A-Za-z0-9]+) = u\"([^\"]*)\";" USB_)
    file(CONFIGURE OUTPUT ${output} CONTENT "${content}" @ONLY)
endfunction()
