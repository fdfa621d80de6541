if(TWK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # GCC's flow analysis under ASan reports uninitialised reads inside the standard library
    # (std::function, std::regex) that are not there.
    add_compile_options(-Wno-maybe-uninitialized)
endif()
