# Each page of the main window reaches by name only the controls of its own
# layout table, and of the window's frame (main_form.cpp: the base panel, the
# page control and its sheets, the configuration choice, the status bar), which
# every page may reach. Another page's control is reached through that page's
# object (an operation that says what it does), never by its name.
# - A lookup by name is a string literal in a window source that is the name
#   of a row of some layout table: {"<parent>", Kind::<kind>, "<name>", ...},
#   or such a name that a macro makes a string (#define BIND(name) ... #name).
# - Every window source belongs to one page below; a new source must be added.
#   (The dialogs, src/mainwindow/dialogs, are windows of their own whose
#   controls are looked up in the dialog, not in the main window's tables.)
# - The check is run on the sources as they are (no offence expected) and on a
#   copy with one planted lookup of another page's control (the offence must be found).
# - A control is a row of one page's table only.
#   cmake -DSRC=<source folder> -DWORK=<scratch folder> -P check_page_lookups.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT SRC OR NOT WORK)
  message(FATAL_ERROR "SRC and WORK must be set")
endif()

# page: its sources (paths below src/mainwindow); its table is in those sources
set(pages frame parameter run burnin eightport linehost idtable tools lightswitch ports none)
# the frame, and the option gating, which decides from the station settings what
# each page shows and asks the pages to show it (it sets only the frame's controls)
set(page_frame main_form.cpp main_form.h main_form_lifecycle.cpp main_form_services.cpp main_form_keys.cpp
    main_form_keys.h control_events.cpp control_events.h pages/window_gating.cpp pages/window_gating.h)
# the parameter page and the panels on it (edit gate, serial numbers, PSID, configuration list)
set(page_parameter parameter_page_builder.cpp parameter_page_builder.h parameter_page_events.cpp
    pages/parameter_page.cpp pages/parameter_page.h pages/parameter_options.cpp pages/parameter_lists.cpp
    pages/parameter_firmware_images.cpp pages/parameter_station_options.cpp pages/copy_compare_settings.cpp
    pages/edit_gate.cpp pages/edit_gate.h
    pages/serial_page.cpp pages/serial_page.h pages/psid_panel.cpp pages/psid_panel.h
    pages/config_list_page.cpp pages/config_list_page.h)
set(page_run run_panel.cpp run_panel.h)
set(page_burnin pages/rdt_result_page.cpp pages/rdt_result_page.h)
set(page_eightport pages/eight_port_rdt_page.cpp pages/eight_port_rdt_page.h)
set(page_linehost pages/line_host_panel.cpp pages/line_host_panel.h)
set(page_idtable pages/id_table_page.cpp pages/id_table_page.h)
set(page_tools pages/window_tools.cpp pages/window_tools.h)
set(page_lightswitch pages/light_switch_page.cpp pages/light_switch_page.h)
set(page_ports pages/port_panels.cpp pages/port_panels.h)
# no page's controls: the builder, the name check, the program's start
set(page_none form_builder.cpp form_builder.h control_name.h main.cpp pages/page_access.h)
set(allowed_everywhere frame)

set(row_regex "\\{[ \t\r\n]*\"([A-Za-z0-9_]*)\",[ \t\r\n]*(form::)?Kind::[A-Za-z]+,[ \t\r\n]*\"([A-Za-z0-9_]+)\"")

# Finds the offences in the window sources below <root> (src/mainwindow).
function(find_offences root result)
  file(GLOB_RECURSE files RELATIVE ${root} ${root}/*.cpp ${root}/*.h)
  list(FILTER files EXCLUDE REGEX "^dialogs/")
  set(offences "")
  # the page of each source, and the page of each table row's name
  foreach(f ${files})
    set(page_of_file "")
    foreach(p ${pages})
      if(f IN_LIST page_${p})
        set(page_of_file ${p})
      endif()
    endforeach()
    if(page_of_file STREQUAL "")
      list(APPEND offences "${f}: belongs to no page (add it to tests/tools/check_page_lookups.cmake)")
      continue()
    endif()
    set(source_page_${f} ${page_of_file})
    file(READ ${root}/${f} text)
    string(REGEX MATCHALL "${row_regex}" rows "${text}")
    foreach(row ${rows})
      string(REGEX REPLACE "${row_regex}" "\\3" name "${row}")
      if(DEFINED control_page_${name} AND NOT control_page_${name} STREQUAL page_of_file)
        list(APPEND offences "${f}: ${name} is also a row of the ${control_page_${name}} page's table")
      endif()
      set(control_page_${name} ${page_of_file})
    endforeach()
  endforeach()
  # the lookups: literals outside the rows and comments
  foreach(f ${files})
    if(NOT DEFINED source_page_${f})
      continue()
    endif()
    set(own ${source_page_${f}})
    file(READ ${root}/${f} text)
    string(REGEX REPLACE "${row_regex}" "{row" text "${text}")
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    string(REGEX MATCHALL "\"[A-Za-z_][A-Za-z0-9_]*\"" literals "${text}")
    # a name that a macro makes a string (#define BIND(name) ... #name): BIND(PL_Guid)
    string(REGEX MATCHALL "#define[ \t]+[A-Za-z_][A-Za-z0-9_]*\\([^)\n]*\\)[^\n]*[^#]#[A-Za-z_]" defines "${text}")
    foreach(define ${defines})
      string(REGEX REPLACE "#define[ \t]+([A-Za-z_][A-Za-z0-9_]*).*" "\\1" macro "${define}")
      string(REGEX MATCHALL "[^A-Za-z0-9_]${macro}\\([ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*\\)" uses "${text}")
      foreach(use ${uses})
        string(REGEX REPLACE ".*\\([ \t]*([A-Za-z0-9_]+).*" "\"\\1\"" literal "${use}")
        list(APPEND literals "${literal}")
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES literals)
    foreach(literal ${literals})
      string(REPLACE "\"" "" name "${literal}")
      if(NOT DEFINED control_page_${name})
        continue()
      endif()
      set(owner ${control_page_${name}})
      if(owner STREQUAL own OR owner IN_LIST allowed_everywhere)
        continue()
      endif()
      list(APPEND offences "${f} (${own}): looks up ${name} of the ${owner} page by name")
    endforeach()
  endforeach()
  set(${result} "${offences}" PARENT_SCOPE)
endfunction()

# the sources as they are
find_offences(${SRC}/src/mainwindow offences)
if(offences)
  string(REPLACE ";" "\n  " list "${offences}")
  message(FATAL_ERROR "window sources reach other pages' controls by name:\n  ${list}")
endif()

# a planted lookup of the parameter page's CB_RDT in the run panel is found
file(REMOVE_RECURSE ${WORK})
file(COPY ${SRC}/src/mainwindow/ DESTINATION ${WORK}/mainwindow)
file(READ ${WORK}/mainwindow/run_panel.cpp text)
string(APPEND text "\nstatic bool PlantedLookup(TMainForm& f) { return f.Ctl(\"CB_RDT\") != nullptr; }\n")
file(WRITE ${WORK}/mainwindow/run_panel.cpp "${text}")
find_offences(${WORK}/mainwindow offences)
if(NOT offences STREQUAL "run_panel.cpp (run): looks up CB_RDT of the parameter page by name")
  message(FATAL_ERROR "the planted lookup was not found as the one offence: '${offences}'")
endif()
# and so is one in the option gating (no source is excepted), made by a macro from a name
file(COPY ${SRC}/src/mainwindow/run_panel.cpp DESTINATION ${WORK}/mainwindow)
file(READ ${WORK}/mainwindow/pages/window_gating.cpp text)
string(APPEND text "\n#define PLANTED(name) f.Ctl(#name)\nstatic bool PlantedLookup(TMainForm& f) { return PLANTED(CheckBox_WatchDog) != nullptr; }\n")
file(WRITE ${WORK}/mainwindow/pages/window_gating.cpp "${text}")
find_offences(${WORK}/mainwindow offences)
if(NOT offences STREQUAL "pages/window_gating.cpp (frame): looks up CheckBox_WatchDog of the parameter page by name")
  message(FATAL_ERROR "the planted lookup in the gating was not found as the one offence: '${offences}'")
endif()
# and so is a window source that belongs to no page
file(WRITE ${WORK}/mainwindow/pages/new_page.cpp "// a page nobody listed\n")
find_offences(${WORK}/mainwindow offences)
list(FIND offences "pages/new_page.cpp: belongs to no page (add it to tests/tools/check_page_lookups.cmake)" at)
if(at EQUAL -1)
  message(FATAL_ERROR "a source of no page was not reported: '${offences}'")
endif()
message(STATUS "every window source looks up by name only its own page's and the frame's controls")
