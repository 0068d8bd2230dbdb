# Prints the built program's size against its bound; run after each link.
#   cmake -DFILE=Orlavine.exe -DBOUND=6144 -P report-size.cmake
file(SIZE "${FILE}" size)
get_filename_component(name "${FILE}" NAME)
message(STATUS "${name}: ${size} bytes (bound ${BOUND})")
