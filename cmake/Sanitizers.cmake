# Sanitizers are switches: -DDIVOVA_ASAN=ON or -DDIVOVA_TSAN=ON (not both).
if(DIVOVA_ASAN AND DIVOVA_TSAN)
    message(FATAL_ERROR "DIVOVA_ASAN and DIVOVA_TSAN cannot be combined")
endif()
if(DIVOVA_ASAN)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(DIVOVA_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
# Sanitized builds are for finding faults, not for speed or a debugger: -O1 (as the sanitizers'
# authors advise) and line tables, which is all a report's stack needs, compile much faster.
if(DIVOVA_ASAN OR DIVOVA_TSAN)
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
endif()
