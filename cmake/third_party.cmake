# Debian's header-only libraries for the loopback link and the command lines:
# standalone Asio (libasio-dev) and CLI11 (libcli11-dev), as the targets
# zelt_asio and zelt_cli11.  Included once, by the top-level CMakeLists.txt,
# so that every folder below sees them and the thread library.
if(NOT WIN32)
    find_package(Threads REQUIRED)
endif()

find_path(ZELT_ASIO_HEADER asio.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
find_path(ZELT_CLI11_HEADER CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT ZELT_ASIO_HEADER OR NOT ZELT_CLI11_HEADER)
    message(FATAL_ERROR "asio.hpp or CLI/CLI.hpp not found: install libasio-dev and libcli11-dev")
endif()

add_library(zelt_asio INTERFACE)
target_compile_definitions(zelt_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
add_library(zelt_cli11 INTERFACE)

if(CMAKE_CROSSCOMPILING)
    # The cross toolchain searches only its own root; the headers are plain
    # C++, so a folder of links to just these two libraries exposes them
    # without putting the build machine's /usr/include on the path.
    set(zelt_third_party_dir ${CMAKE_BINARY_DIR}/third-party-include)
    file(MAKE_DIRECTORY ${zelt_third_party_dir})
    foreach(entry asio asio.hpp CLI)
        set(source ${ZELT_ASIO_HEADER}/${entry})
        if(entry STREQUAL "CLI")
            set(source ${ZELT_CLI11_HEADER}/${entry})
        endif()
        file(CREATE_LINK ${source} ${zelt_third_party_dir}/${entry} SYMBOLIC)
    endforeach()
    target_include_directories(zelt_asio SYSTEM INTERFACE ${zelt_third_party_dir})
    target_include_directories(zelt_cli11 SYSTEM INTERFACE ${zelt_third_party_dir})
endif()

if(WIN32)
    target_compile_definitions(zelt_asio INTERFACE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
    target_link_libraries(zelt_asio INTERFACE ws2_32 mswsock)
else()
    target_link_libraries(zelt_asio INTERFACE Threads::Threads)
endif()
