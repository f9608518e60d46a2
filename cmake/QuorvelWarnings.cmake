# The warnings every target of ours is built with; the project turns them into
# errors through COMPILE_WARNING_AS_ERROR.
add_library(quorvel_warnings INTERFACE)
if(MSVC)
    target_compile_options(quorvel_warnings INTERFACE /W4)
else()
    target_compile_options(quorvel_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
endif()
