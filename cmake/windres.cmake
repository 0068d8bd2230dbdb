# Compiles the resource script to an object, as windres would by itself:
#   cmake -DPREPROCESSOR=gcc -DWINDRES=windres -DSOURCE=x.rc -DINCLUDE=dir
#         -DOUTPUT=x.obj -P windres.cmake
# windres hands its input to the preprocessor through a shell command line
# that it puts together without quoting, so a path holding an apostrophe, a
# bracket, a dollar or a semicolon breaks the build.  Here the preprocessor
# gets its arguments one by one, and windres reads the result on its
# standard input, where no path is named; it runs in the script's folder,
# where it finds the files that the script names (the icon).
get_filename_component(folder "${SOURCE}" DIRECTORY)
set(preprocessed "${OUTPUT}.rc")
execute_process(
  COMMAND "${PREPROCESSOR}" -E -xc -DRC_INVOKED "-I${INCLUDE}" -o "${preprocessed}" "${SOURCE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "preprocessing ${SOURCE} failed (${status})")
endif()
execute_process(
  COMMAND "${WINDRES}" -O coff -J rc --preprocessor=cat -o "${OUTPUT}"
  INPUT_FILE "${preprocessed}"
  WORKING_DIRECTORY "${folder}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "windres failed on ${SOURCE} (${status})")
endif()
