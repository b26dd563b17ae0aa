# Generates a Wayland protocol's client glue (header and code) with wayland-scanner at build time
# and adds it to `target`; the header is found as "<name>-client-protocol.h".
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

function(tellgate_wayland_protocol target xml name)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
    set(header ${out}/${name}-client-protocol.h)
    set(code ${out}/${name}-protocol.c)
    add_custom_command(OUTPUT ${header}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
        COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
        DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${code}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
        COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
        DEPENDS ${xml} VERBATIM)
    target_sources(${target} PRIVATE ${header} ${code})
    target_include_directories(${target} PRIVATE ${out})
endfunction()
