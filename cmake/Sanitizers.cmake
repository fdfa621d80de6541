if(TWK_SANITIZE)
    # -O1 keeps the instrumented tests fast enough to run them all; frame pointers give whole stacks.
    # Every undefined-behaviour finding aborts the program, so that it fails its test instead of
    # printing a line nobody reads. Qt and the other system libraries stay uninstrumented.
    # "undefined" leaves out a float converted to an integer it does not fit (as a number read from a
    # peer could be), so that check is named on its own.
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -O1)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
    # GCC's flow analysis under ASan reports uninitialised reads inside the standard library
    # (std::function, std::regex) that are not there.
    add_compile_options(-Wno-maybe-uninitialized)

    # The sanitizers' run-time settings, in every program linked after this point.
    add_library(twk_sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/SanitizerDefaults.c)
    link_libraries(twk_sanitizer_defaults)
endif()
