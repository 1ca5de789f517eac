# Version information (VERSIONINFO) in every Windows executable of the
# project, with the project's version, so that Explorer's properties, the
# installer and "Apps and features" show one number.
#
# resources/version.rc (written by tools/resgen) holds the layout; here each
# executable gets a small script in the build tree that defines its values
# and includes it.  An executable's role (1 the program, 2 the journal tool,
# 3 a tool of the tests and the demonstration, the default) is its target
# property ZELT_FILE_ROLE.

function(zelt_version_resource target)
    get_target_property(role ${target} ZELT_FILE_ROLE)
    if(NOT role)
        set(role 3)
    endif()
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    set(script ${CMAKE_BINARY_DIR}/version-info/${target}.rc)
    file(CONFIGURE OUTPUT ${script} CONTENT
"// Written by the build (cmake/version_resource.cmake) for ${output_name}.exe.
#define ZELT_VERSION_MAJOR ${PROJECT_VERSION_MAJOR}
#define ZELT_VERSION_MINOR ${PROJECT_VERSION_MINOR}
#define ZELT_VERSION_PATCH ${PROJECT_VERSION_PATCH}
#define ZELT_VERSION_TEXT \"${PROJECT_VERSION}\"
#define ZELT_FILE_NAME \"${output_name}.exe\"
#define ZELT_FILE_ROLE ${role}
#include \"${CMAKE_SOURCE_DIR}/resources/version.rc\"
")
    target_sources(${target} PRIVATE ${script})
    set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/resources/version.rc)
endfunction()

# Every program (.exe) defined in DIR and the folders below it.
function(zelt_version_resources_below dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        # A driver (suffix .sys) is no application: it goes without.
        get_target_property(suffix ${target} SUFFIX)
        if(type STREQUAL "EXECUTABLE" AND (NOT suffix OR suffix STREQUAL ".exe"))
            zelt_version_resource(${target})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        zelt_version_resources_below(${subdir})
    endforeach()
endfunction()
