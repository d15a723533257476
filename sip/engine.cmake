# The liblinphone adapter: the only target that sees liblinphone's headers and libraries.
add_library(halcyra_engine STATIC
    ${CMAKE_CURRENT_LIST_DIR}/linphone_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linphone_engine_accounts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linphone_engine_calls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linphone_engine_media.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linphone_engine_events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linphone_engine_call_control.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linphone_engine_audio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linphone_engine_video.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linphone_engine_devices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linphone_engine.h
    ${CMAKE_CURRENT_LIST_DIR}/linphone_engine_ids.h
)
# pkg-config's linphone entry leaves out -llinphone itself; the headers are in the default path.
target_link_libraries(halcyra_engine PUBLIC halcyra_sip PRIVATE linphone mediastreamer ortp bctoolbox)

# belle-sip, the SIP stack under liblinphone, as the phone's own build of Debian's source with the
# patches of third_party/belle-sip, shared by the build folders of this tree. Linked by path with
# Debian's soname: it is loaded before liblinphone asks for libbellesip.so.1, which then finds it.
set(HALCYRA_PRIVATE_DIR "${CMAKE_SOURCE_DIR}/build-private" CACHE PATH "Where the private libraries are built")
file(GLOB belle_sip_inputs ${CMAKE_SOURCE_DIR}/third_party/belle-sip/*)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${belle_sip_inputs})
execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/third_party/belle-sip/build.sh ${HALCYRA_PRIVATE_DIR}/belle-sip
                RESULT_VARIABLE belle_sip_result)
if(NOT belle_sip_result EQUAL 0)
    message(FATAL_ERROR "The private build of belle-sip failed (third_party/belle-sip/build.sh)")
endif()
add_library(halcyra_belle_sip SHARED IMPORTED)
set_target_properties(halcyra_belle_sip PROPERTIES
    IMPORTED_LOCATION ${HALCYRA_PRIVATE_DIR}/belle-sip/lib/libbellesip.so.1
    IMPORTED_SONAME libbellesip.so.1)
target_link_libraries(halcyra_engine PUBLIC halcyra_belle_sip)
install(FILES ${HALCYRA_PRIVATE_DIR}/belle-sip/lib/libbellesip.so.1 DESTINATION ${CMAKE_INSTALL_LIBDIR}/halcyra)
cmake_language(DEFER CALL set_target_properties halcyra PROPERTIES
               INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}/halcyra")

# Deferred to the end of the top-level file: the executable is defined after the line that
# includes this file.
cmake_language(DEFER CALL target_link_libraries halcyra PRIVATE halcyra_engine)
if(HALCYRA_BUILD_TESTS)
    add_subdirectory(tests/integration)
endif()
