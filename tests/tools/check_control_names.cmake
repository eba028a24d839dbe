# A control renamed in a window layout table fails the build:
#  1. the names are written again from the tables, and code that looks up the
#     old name no longer compiles;
#  2. a renamed control that other rows name as their parent stops the
#     writing of the names (the build) at once.
#   cmake -DSRC=<source folder> -DWORK=<scratch folder> -DCXX=<compiler>
#         -DINCLUDES=<folder>|<folder>... -P check_control_names.cmake
set(generator ${SRC}/src/mainwindow/window_control_names.cmake)
file(REMOVE_RECURSE ${WORK})
file(GLOB sources ${SRC}/src/mainwindow/*.cpp ${SRC}/src/mainwindow/pages/*.cpp)

# The window's sources with one row changed; writes the names of those tables
# into <folder>/generated and returns the generator's result and output.
function(write_names folder file from to result output)
  set(copies "")
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${SRC}/src/mainwindow ${source})
    file(READ ${source} text)
    if(relative STREQUAL file)
      string(FIND "${text}" "${from}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${file} has no row ${from}")
      endif()
      string(REPLACE "${from}" "${to}" text "${text}")
    endif()
    file(WRITE ${folder}/tables/${relative} "${text}")
    list(APPEND copies ${folder}/tables/${relative})
  endforeach()
  string(REPLACE ";" "|" list "${copies}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DOUT=${folder}/generated/window_control_names.h "-DSOURCES=${list}"
                          -P ${generator}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

# Compiles code that looks up the Multi Device page's Start button by name
# against the names in <folder>/generated.
function(compile_lookup folder result output)
  file(WRITE ${folder}/lookup.cpp
       "#include \"mainwindow/control_name.h\"\nconstexpr form::ControlName kStart = \"BTN_MultiDeviceStart2\";\n"
       "int main() { return kStart.c_str()[0] == 'B' ? 0 : 1; }\n")
  set(flags -std=c++20 -fsyntax-only -I${folder} -I${SRC}/src)
  string(REPLACE "|" ";" includes "${INCLUDES}")
  foreach(dir ${includes})
    list(APPEND flags -isystem ${dir})
  endforeach()
  execute_process(COMMAND ${CXX} ${flags} ${folder}/lookup.cpp RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

# the tables as they are: the lookup compiles
write_names(${WORK}/same run_panel.cpp "\"BTN_MultiDeviceStart2\"" "\"BTN_MultiDeviceStart2\"" code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the names of the window's tables could not be written: ${out}")
endif()
compile_lookup(${WORK}/same code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "a lookup of a control of the tables does not compile: ${out}")
endif()

# the Start button renamed in the run panel's table: the lookup of its old name fails to compile
write_names(${WORK}/renamed run_panel.cpp "Kind::Button, \"BTN_MultiDeviceStart2\"" "Kind::Button, \"BTN_MultiDeviceStart3\""
            code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the names of the changed tables could not be written: ${out}")
endif()
compile_lookup(${WORK}/renamed code out)
if(code EQUAL 0 OR NOT out MATCHES "NoControlOfThisNameInTheLayoutTables")
  message(FATAL_ERROR "a lookup of a control renamed in its table compiled (${code}): ${out}")
endif()

# a group renamed in its own row while its buttons still name it: the names are not written
write_names(${WORK}/parent run_panel.cpp "Kind::Group, \"GroupBox_OneSlotPower\"" "Kind::Group, \"GroupBox_OneSlotPower2\""
            code out)
if(code EQUAL 0 OR NOT out MATCHES "names the parent \"GroupBox_OneSlotPower\"")
  message(FATAL_ERROR "a parent renamed in its row was not refused (${code}): ${out}")
endif()
message(STATUS "renamed controls fail the build")
