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

# Deferred to the end of the top-level file: the executable is defined after the line that
# includes this file.
cmake_language(DEFER CALL target_link_libraries halcyra PRIVATE halcyra_engine)
if(HALCYRA_BUILD_TESTS)
    add_subdirectory(tests/integration)
endif()
