# The programs ship their shared libraries in "launcher-native" beside the executable. Linking
# routes the loader there first: a run path "$ORIGIN/launcher-native" ahead of every other entry,
# written as DT_RPATH (not DT_RUNPATH) so that it also serves the libraries' own dependencies and
# the plugins they open, and outranks LD_LIBRARY_PATH. Without the folder the entry matches
# nothing and the loader's default rules decide alone.
function(twk_use_native_side_folder target)
    if(WIN32)
        return() # Windows finds DLLs beside the executable; the program adds the folder at run time.
    endif()
    if(APPLE)
        set(side "@executable_path/launcher-native")
    else()
        set(side "$ORIGIN/launcher-native")
        target_link_options(${target} PRIVATE "LINKER:--disable-new-dtags")
    endif()
    get_target_property(build_rpath ${target} BUILD_RPATH)
    get_target_property(install_rpath ${target} INSTALL_RPATH)
    if(NOT build_rpath)
        set(build_rpath "")
    endif()
    if(NOT install_rpath)
        set(install_rpath "")
    endif()
    set_target_properties(${target} PROPERTIES
        BUILD_RPATH "${side};${build_rpath}"
        INSTALL_RPATH "${side};${install_rpath}")
endfunction()

# Libraries opened at run time (Qt's plugins and whatever else asks the loader by name): the
# program's own dlopen hands them to LauncherNativeLibraries, which routes them to the side folder
# once start-up has installed the routing, and logs what it loads from there; what the folder does
# not supply reaches the loader as its caller asked for it.
function(twk_route_native_loading target)
    if(TARGET twk_native_loader)
        target_link_libraries(${target} PRIVATE twk_native_loader)
        target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=dlopen")
    endif()
endfunction()
