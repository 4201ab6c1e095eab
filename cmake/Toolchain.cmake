# Compiler launcher, warnings and sanitizer flags shared by every target of ours.

find_program(VORTREL_CCACHE ccache)
if(VORTREL_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${VORTREL_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${VORTREL_CCACHE}")
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# Warnings for our own code; JUCE's own recommended set is added to the plug-in targets too.
add_library(vortrel_warnings INTERFACE)
target_compile_options(vortrel_warnings INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
    -Woverloaded-virtual -Wreorder -Wsign-compare -Wunused-parameter -Wno-missing-field-initializers)

if(VORTREL_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(VORTREL_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT VORTREL_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VORTREL_SANITIZE must be address, thread or empty")
endif()
