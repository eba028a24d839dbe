# Checks the include lines of src/ against the layers:
#   platform < hardware < config < production < info < mainwindow
# - a file includes headers of its own layer and of the layers below only;
# - nothing outside src/backend includes a sim/ header;
# - no Qt Widgets header below src/mainwindow and src/info;
# - the flows and steps that run on a port's worker name no run-wide global;
# - what the run controller or the window's run panel owns (port records, window
#   run flags, loaded images, barcode scans, stored burn-in results, the
#   station's ports, the report file) is named nowhere in src/, bench/, tests/
#   or fuzz/ as a global;
# - the run controller reads the settings records only where the run's
#   snapshot is built and where the run saves.
# Run: cmake -DSRC=<source>/src -P check_layers.cmake   (fails with the list of offences)
if(NOT SRC)
  message(FATAL_ERROR "SRC is not set")
endif()
set(layers platform hardware config production info mainwindow)
set(widget_free platform hardware config production)
# Headers of the Qt Widgets module (and its umbrella); QtGui types such as QPixmap are not widgets.
set(widget_regex "^(QtWidgets/|QtWidgets$|QAbstract(Button|ItemView|ScrollArea|Slider|SpinBox)$|QAction$|QApplication$|QBoxLayout$|QButtonGroup$|QCheckBox$|QComboBox$|QDateTimeEdit$|QDialog$|QDialogButtonBox$|QDockWidget$|QFileDialog$|QFormLayout$|QFrame$|QGridLayout$|QGroupBox$|QHBoxLayout$|QHeaderView$|QInputDialog$|QLabel$|QLayout$|QLineEdit$|QListView$|QListWidget$|QMainWindow$|QMenu$|QMenuBar$|QMessageBox$|QPlainTextEdit$|QProgressBar$|QProgressDialog$|QPushButton$|QRadioButton$|QScrollArea$|QScrollBar$|QSlider$|QSpinBox$|QSplitter$|QStackedWidget$|QStatusBar$|QStyle$|QTabBar$|QTabWidget$|QTableView$|QTableWidget$|QTextEdit$|QToolBar$|QToolButton$|QTreeView$|QTreeWidget$|QVBoxLayout$|QWidget$|Q[A-Za-z]*Widget$)")

file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp ${SRC}/*.hpp)
set(offences "")
foreach(f ${files})
  string(REGEX MATCH "^[^/]+" own ${f})
  list(FIND layers ${own} own_rank)
  file(STRINGS ${SRC}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" top "${header}")
    if(top STREQUAL "sim" AND NOT own STREQUAL "backend")
      list(APPEND offences "${f}: includes ${header} (only src/backend may include the simulated station)")
    endif()
    list(FIND layers "${top}" inc_rank)
    if(own_rank GREATER_EQUAL 0 AND inc_rank GREATER own_rank)
      list(APPEND offences "${f}: includes ${header} (layer ${top} is above ${own})")
    endif()
    if(own STREQUAL "backend" AND inc_rank GREATER 0)
      list(APPEND offences "${f}: includes ${header} (the backend sits on the platform only)")
    endif()
    list(FIND widget_free "${own}" no_widgets)
    if((no_widgets GREATER_EQUAL 0 OR own STREQUAL "backend") AND header MATCHES "${widget_regex}")
      list(APPEND offences "${f}: includes ${header} (no widgets below src/mainwindow and src/info)")
    endif()
  endforeach()
endforeach()
# The worker, its flows and its steps run on the port's worker thread: they
# read the run through the worker (its snapshot, its inputs and image slots,
# its masks, its context), never a global that the window or the run start
# changes. What they may name besides: the library binding and the program
# folder, set once at start-up. The worker itself takes its port's context
# from its run's records (WorkerRun::records) and hands it back, under the
# port's lock and only while the port's generation is its own.
set(worker_files
  production/clear_smart_flow.cpp production/copy_compare.cpp production/firmware_update_flow.cpp
  production/format_step.cpp production/fw_pretest_flow.cpp production/mp_download_steps.cpp
  production/mp_flow.cpp production/mp_flow_feature_steps.cpp production/mp_flow_support.cpp
  production/pretest_step.cpp production/qc_checks.cpp production/rdt_block_read.cpp
  production/rdt_check_flow.cpp production/serial_change_flow.cpp production/spi_download_flows.cpp
  production/system_block_flows.cpp production/port_worker.cpp production/port_flows.cpp)
set(run_globals FirmwareImages BarcodeSNTable BarcodePPIDTable BarcodePSIDTable BarcodeAccepted DumpFolder
  AutoStartFlag PortContexts PortResultRecords SystemIni TestProcedure FlashDbRecord PortMap
  RdtReadInfoCopies RunningPortMask DoNotPowerOffFlag PassCount FailCount TotalTestCount RepeatRunFlag
  ClearSmartRunFinished RunActive RunStopped RdtPoweredOff DeviceChangeStop OneButtonRdtRun PortThreads
  CurrentPortMask SelectedPortMask FoundPortMask UsbBridgeMode OneSlotTesterPresent IspCore0Length IspCore1Length
  RdtCore0Length RdtCore1Length MpIspImage MpIspImageLength SerialChangeTable ReportFilePath FirmwareFolderPath
  EightPortReadDone EightPortReadTick LightSwitchItem)
foreach(f ${worker_files})
  if(NOT EXISTS ${SRC}/${f})
    continue()
  endif()
  set(allowed "")
  file(STRINGS ${SRC}/${f} code_lines)
  foreach(line ${code_lines})
    string(REGEX REPLACE "//.*$" "" code "${line}")
    foreach(name ${run_globals})
      list(FIND allowed ${name} is_allowed)
      if(is_allowed GREATER_EQUAL 0)
        continue()
      endif()
      if(code MATCHES "(^|[^A-Za-z0-9_.>])${name}([^A-Za-z0-9_]|$)")
        list(APPEND offences "${f}: a worker reads the global ${name} (read it through the worker's run)")
      endif()
    endforeach()
    if(code MATCHES "#[ \t]*include[ \t]*\"production/(run_state|run_flags)\\.h\"")
      list(APPEND offences "${f}: includes ${CMAKE_MATCH_1}.h (the run's state is the run controller's)")
    endif()
    # Nor a state of their own that outlives the worker: a variable at file
    # scope (a line that starts with its type) named g_..., a mutex or an
    # atomic. What a port keeps between steps is the worker's member; what
    # its workers share is the run's or the run's records'.
    if(code MATCHES "^(static[ \t]+)?[A-Za-z_][A-Za-z0-9_:<>, ]*[ \t&*]+g_[A-Za-z0-9_]+[ \t]*(\\[[^]]*\\])?[ \t]*(=[^;]*|{[^;]*})?;"
       OR code MATCHES "^(static[ \t]+)?std::(mutex|recursive_mutex|atomic)[ \t<]")
      string(REPLACE ";" "" shown "${code}")
      list(APPEND offences "${f}: keeps a state at file scope (${shown}): a port's belongs to its worker, a run's to the run")
    endif()
    if(code MATCHES "#[ \t]*include[ \t]*\"production/port_records\\.h\"" AND NOT f STREQUAL "production/port_worker.cpp")
      list(APPEND offences "${f}: includes production/port_records.h (a flow works on the worker's own context)")
    endif()
  endforeach()
endforeach()

# The ports' published contexts and result records are the run controller's
# (PortRecords, production/port_records.h; RunController::PortRecord and
# ResultRecord): nothing but their own class names the arrays, in src/, bench/,
# tests/ or fuzz/, and in src/ only the controller, the worker's hand-over and the
# burn-in read-back's finish that the controller hands them to include the
# header.
get_filename_component(ROOT ${SRC} DIRECTORY)
file(GLOB_RECURSE record_scan RELATIVE ${ROOT} ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp
  ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp ${ROOT}/fuzz/*.h ${ROOT}/fuzz/*.cpp)
set(records_own src/production/port_records.h src/production/port_context.cpp)
set(records_users production/port_context.cpp production/port_worker.cpp production/run_controller.cpp
  production/rdt_read_back.cpp)
set(records_regex "(^|[^A-Za-z0-9_])(PortContexts|PortResultRecords|CopyPortResult)([^A-Za-z0-9_]|$)")
# Adds an offence for each file of record_scan (except those in the list named
# by OWN) with a line, outside a // comment and a TEST's suite name, where
# REGEX's second group names something; WHY says where that thing lives now.
function(forbid_names regex own why)
  set(found ${offences})
  foreach(f ${record_scan})
    list(FIND ${own} ${f} own_file)
    if(own_file GREATER_EQUAL 0)
      continue()
    endif()
    file(STRINGS ${ROOT}/${f} hits REGEX "${regex}")
    foreach(line ${hits})
      string(REGEX REPLACE "//.*$" "" code "${line}")
      # a test suite's name is no use of a global
      string(REGEX REPLACE "^[ \t]*TEST(_F|_P)?\\([A-Za-z0-9_]+," "TEST(," code "${code}")
      if(code MATCHES "${regex}")
        list(APPEND found "${f}: names ${CMAKE_MATCH_2} ${why}")
      endif()
    endforeach()
  endforeach()
  set(offences ${found} PARENT_SCOPE)
endfunction()
forbid_names("${records_regex}" records_own
  "(the ports' records are the run controller's: PortRecord(n), ResultRecord(n))")
foreach(f ${files})
  list(FIND records_users ${f} user)
  if(user GREATER_EQUAL 0 OR f STREQUAL "production/port_records.h")
    continue()
  endif()
  file(STRINGS ${SRC}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"production/port_records\\.h\"")
  if(lines)
    list(APPEND offences "${f}: includes production/port_records.h (the ports' records are reached through the run controller)")
  endif()
endforeach()

# The window's run flags are the window's run panel's (WindowRunFlags,
# production/window_run_flags.h), reached as members through the panel, its
# tester power or its run controller: no file names one as a global.
set(flags_regex "(^|[^A-Za-z0-9_.>:])(RepeatRunFlag|ClearSmartRunFinished|RunActive|RunStopped|RdtPoweredOff|DeviceChangeStop|OneButtonRdtRun|DoNotPowerOffFlag)([^A-Za-z0-9_]|$)")
set(flags_own src/production/window_run_flags.h)
forbid_names("${flags_regex}" flags_own "as a global (it is a member of the window's WindowRunFlags)")

# The day's test-result folder is the loaded images' and the run's
# (RunController::FirmwareImages().DumpFolder, RunInputs::dumpFolder): no
# global of its own.
foreach(f ${record_scan})
  file(STRINGS ${ROOT}/${f} hits REGEX "(extern[^;]*[^A-Za-z0-9_]|^QString[ \t]+)DumpFolder([^A-Za-z0-9_]|$)")
  if(hits)
    list(APPEND offences "${f}: declares a global DumpFolder (the dump folder is the run controller's FirmwareImages().DumpFolder, the run's RunInputs::dumpFolder)")
  endif()
endforeach()

# What the window and the run start share between runs is the run
# controller's: the loaded images (FirmwareImages()), the barcode scans
# (BarcodeScans: BarcodeAccepted and the three tables, Barcodes()) and the
# stored burn-in results (RdtResultStore: RdtReadInfoCopies and the result
# copies, RdtResults()). Outside their own files they are named only as
# members (".", "->", "::"), and no file, their own included, declares one at
# file scope (a global variable or a free function).
set(owned_names "FirmwareImages|BarcodeAccepted|BarcodeSNTable|BarcodePPIDTable|BarcodePSIDTable|RdtReadInfoCopies|EnsureRdtResultCopies|RdtResultCopiesAllocated|RdtResultCopy|FreeRdtResultCopies")
set(owned_regex "(^|[^A-Za-z0-9_.>:])(${owned_names})([^A-Za-z0-9_]|$)")
set(owned_own src/production/run_controller.h src/production/barcode_scans.h src/production/rdt_result_store.h
  src/production/rdt_result_store.cpp)
forbid_names("${owned_regex}" owned_own
  "as a global (it is the run controller's: FirmwareImages(), Barcodes(), RdtResults())")
set(no_own "")
forbid_names("^([A-Za-z_][A-Za-z0-9_:<>,*& \t]*[ \t*&])(${owned_names})([^A-Za-z0-9_:]|$)" no_own
  "at file scope (a global variable or function: it is a member of the run controller's objects)")
# The station's ports (StationPorts, production/port_map.h: the port map, its
# masks, the tester marks, the library's device identifiers; the window's run
# panel owns them, RunController::Station() reaches them), the burn-in page's
# power-on request (TesterPower::RdtPowerOnPending), the 8-port read's state
# (RdtResultStore::EightPortReadDone, EightPortRdtPage::EightPortReadTick) and
# the day's report file (ReportFile, RunController::Report()) have owners:
# outside their own files they are named only as members (".", "->", "::"; a
# name followed by "(" is a member function of another interface, as the line
# host's SelectedPortMask()), and no file declares one, or one of the port
# map's or the report file's operations, at file scope.
set(station_names "PortMap|SelectedPortMask|CurrentPortMask|FoundPortMask|UsbBridgeMode|OneSlotTesterPresent|FixedPortWritingActive|LibraryDevicePortTexts|EightPortReadTick|EightPortReadDone|RdtPowerOnPending|ReportFilePath|ReportLineNumber|ReportDay")
set(station_regex "(^|[^A-Za-z0-9_.>:])(${station_names})([^A-Za-z0-9_(]|$)")
set(station_own src/production/port_map.h src/production/port_map.cpp src/production/tester_power.h
  src/production/tester_power.cpp src/production/rdt_result_store.h src/production/report_file.h
  src/production/report_file.cpp src/mainwindow/pages/eight_port_rdt_page.h src/mainwindow/pages/eight_port_rdt_page.cpp)
forbid_names("${station_regex}" station_own
  "as a global (it is a member of its owner: StationPorts as RunController::Station(), TesterPower, RdtResultStore, EightPortRdtPage, ReportFile as RunController::Report())")
set(station_operations "BuildPortMap|AttachPortDevices|MapPortsByDiscoveryOrder|MapPortsByTesterSlot|MapUsbPortsAuto|MapUsbPortsFixed|TesterTypeText|CollectLibraryDevicePortTexts|LibraryDeviceIndexOfText|CountPortsWithDevice|WriteFixedUsbPortFile|MakeDailyLogFileName|WriteReportLine|PendingReportLines|DiscardPendingReportLines")
forbid_names("^([A-Za-z_][A-Za-z0-9_:<>,*& \t]*[ \t*&])(${station_names}|${station_operations})([^A-Za-z0-9_:]|$)" no_own
  "at file scope (a global variable or function: it is a member of its owner's object)")
foreach(gone production/run_state.h production/run_state.cpp production/run_flags.h production/run_flags.cpp)
  if(EXISTS ${SRC}/${gone})
    list(APPEND offences "${gone}: exists again (the run's state has owners: the run controller, the run panel)")
  endif()
endforeach()

# The run controller reads the settings records (SystemIni, TestProcedure)
# only where the run's snapshot is built and where the run saves (the serial
# counter's begin at the reservation, the configuration at the finish): the
# start's steps, the poll and the finish read the run's snapshot
# (RunController::Settings(), TakeRunSnapshot), Restart and Stop the tester
# power's settings. A function is a definition that starts at column 0, up to
# the brace that closes it at column 0.
set(settings_functions BuildRunSnapshot SaveSerialBegin SaveConfigurationAtFinish)
string(REPLACE ";" ", " settings_functions_text "${settings_functions}")
set(f production/run_controller.cpp)
if(EXISTS ${SRC}/${f})
  file(STRINGS ${SRC}/${f} code_lines)
  set(current "")
  foreach(line ${code_lines})
    if(line MATCHES "^[A-Za-z][^(]*[ :*&]([A-Za-z_][A-Za-z0-9_]*)\\(")
      set(current "${CMAKE_MATCH_1}")
    endif()
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "(^|[^A-Za-z0-9_.>])(SystemIni|TestProcedure)([^A-Za-z0-9_]|$)")
      list(FIND settings_functions "${current}" is_allowed)
      if(is_allowed LESS 0)
        list(APPEND offences "${f}: ${current} reads ${CMAKE_MATCH_2} (the run reads its snapshot, and only ${settings_functions_text} touch the settings records)")
      endif()
    endif()
    if(line MATCHES "^}")
      set(current "")
    endif()
  endforeach()
endif()

# No header names the window's run globals or the published port records: a
# file that needs them says so by including them itself.
foreach(f ${files})
  if(NOT f MATCHES "\\.h$")
    continue()
  endif()
  file(STRINGS ${SRC}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"production/(run_state|run_flags|port_records)\\.h\"")
  if(lines)
    list(APPEND offences "${f}: a header includes ${lines} (only sources may)")
  endif()
endforeach()

if(offences)
  list(LENGTH offences n)
  string(REPLACE ";" "\n  " text "${offences}")
  message(FATAL_ERROR "${n} layering offence(s):\n  ${text}")
endif()
list(LENGTH files n)
message(STATUS "layering: ${n} files checked")
