# twk_add_program(<library> <executable>)
# A program folder: every .cpp and .h below it except main.cpp goes into <library>, so that the
# tests drive the same code the program runs; main.cpp, once it exists, becomes <executable>,
# which is built into the launcher folder and ships its shared libraries in its native side folder.
function(twk_add_program library executable)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    if(NOT sources)
        return()
    endif()

    add_library(${library} STATIC ${sources})
    set_target_properties(${library} PROPERTIES AUTOMOC ON)
    target_include_directories(${library} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${library} PUBLIC twk_ui twk_core Qt6::Widgets Qt6::Concurrent)
    twk_apply_warnings(${library})

    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
        add_executable(${executable} main.cpp)
        set_target_properties(${executable} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TWK_LAUNCHER_FOLDER})
        target_link_libraries(${executable} PRIVATE ${library})
        twk_apply_warnings(${executable})
        twk_use_native_side_folder(${executable})
        twk_route_native_loading(${executable})
    endif()
endfunction()
