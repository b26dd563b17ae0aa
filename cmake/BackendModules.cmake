# Backends whose libraries only a run that chooses them should load are built as modules: NAME.so
# in the build tree's modules folder (named by the tellgate-build-tree file beside the programs)
# and in <libdir>/tellgate/modules once installed, loaded by platform/modules/module_loader.h.
#
#   tellgate_add_backend_module(NAME SOURCES entry.cpp... LIBRARIES library...)
#
# SOURCES define the module's extern "C" entry points (tellgate_NAME_...), LIBRARIES hold the
# backend's code and its system libraries. Only the tellgate_* symbols leave a module, so its
# copies of the program's own code stay its own.
set(TELLGATE_MODULE_DIR ${PROJECT_BINARY_DIR}/modules CACHE INTERNAL "The build tree's modules")
# A folder of its own below the private one: the package's tools take a shared object right in
# <libdir>/NAME for one that ldconfig should know, which these are not.
set(TELLGATE_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/tellgate/modules)
# Where the installed programs find them, from their own folders.
file(RELATIVE_PATH TELLGATE_MODULES_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${TELLGATE_MODULE_INSTALL_DIR})
file(RELATIVE_PATH TELLGATE_MODULES_FROM_LIBEXEC ${CMAKE_INSTALL_FULL_LIBEXECDIR}/tellgate
     ${CMAKE_INSTALL_PREFIX}/${TELLGATE_MODULE_INSTALL_DIR})
add_custom_target(tellgate_modules)

function(tellgate_add_backend_module name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
    set(target tellgate_module_${name})
    add_library(${target} MODULE ${arg_SOURCES}
                ${PROJECT_SOURCE_DIR}/src/platform/modules/module_build.cpp)
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
    target_compile_definitions(${target} PRIVATE TELLGATE_MODULE_BUILD="${TELLGATE_MODULE_BUILD}")
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME ${name}
        LIBRARY_OUTPUT_DIRECTORY ${TELLGATE_MODULE_DIR}
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    set(map ${PROJECT_SOURCE_DIR}/src/platform/modules/backend_module.map)
    target_link_options(${target} PRIVATE LINKER:--version-script=${map} LINKER:--exclude-libs,ALL)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
    # Every symbol resolved within the module and its libraries, so that a missing one fails the
    # build rather than a user's run; a sanitizer's runtime comes with the program.
    if(NOT TELLGATE_SANITIZE)
        target_link_options(${target} PRIVATE LINKER:--no-undefined)
    endif()
    install(TARGETS ${target} LIBRARY DESTINATION ${TELLGATE_MODULE_INSTALL_DIR})
    add_dependencies(tellgate_modules ${target})
    set_property(GLOBAL APPEND PROPERTY TELLGATE_BACKEND_MODULES ${target})
endfunction()
