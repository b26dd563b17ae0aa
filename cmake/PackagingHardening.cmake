# Run by CPack before it packs: the staged binaries must carry the hardening flags.
file(GLOB_RECURSE staged LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/tellgate"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/tellgate-window"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/tellgate/modules/*.so")
if(NOT staged)
    message(FATAL_ERROR "no tellgate binary staged in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
execute_process(
    COMMAND sh ${CPACK_TELLGATE_HARDENING_CHECK} --objects ${CPACK_TELLGATE_OBJECTS}
            ${CPACK_TELLGATE_COMPILER} ${staged}
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the binaries to package lack hardening flags (see above)")
endif()
