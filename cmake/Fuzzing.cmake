# Real fuzzers, clang only: every target gets libFuzzer's coverage instrumentation with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the harnesses of tests/fuzz link with
# libFuzzer instead of the replay driver. Meant for a build folder of its own (bench/fuzz.sh).
if(TWK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TWK_FUZZ needs clang: configure with CC=clang CXX=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
