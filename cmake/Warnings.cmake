# The warnings every target of the project is built with, the tests'
# included: one place, so that a new folder cannot miss them.
add_library(vellumix_warnings INTERFACE)
target_compile_options(vellumix_warnings INTERFACE -Wall -Wextra -Wformat=2 -Wshadow -Wconversion)
