# The plug-in's tests (included by tests/CMakeLists.txt where it is built):
# a table of cases in a libpurple program with no user interface, which
# loads the real module, and one run of Pidgin itself under Xvfb.
add_executable(purple_host ${here}/helpers/purple_host.cc
               ${here}/helpers/host_channels-${platform_folder}.cc)
find_package(PkgConfig)
if(WIN32)
  # Linked with Pidgin's DLLs (-static makes the test helpers'
  # links take none), its C and C++ runtime linked in as the helpers' are:
  # GCC's runtime is loaded only by the plug-in, or by --preload.
  target_link_libraries(purple_host PRIVATE receiver -Wl,-Bdynamic PkgConfig::PURPLE
                        PkgConfig::GMODULE -Wl,-Bstatic)
  # The DLL in Pidgin for Windows' own runtime, the folder of the Pidgin that
  # the dependency build made; host, sender and Pidgin under Wine, in a
  # 32-bit prefix of the tests' own (the host's network namespace has its
  # own wineserver).
  set(pidgin_folder ${windows_pidgin}/pidgin)
  string(REPLACE "/" "\\" pidgin_folder_native "Z:${pidgin_folder}")
  set(windows_pidgin_options --wine ${wine} --platform-probe $<TARGET_FILE:platform_probe>)
  add_test(NAME pidgin_plugin COMMAND ${python} ${here}/pidgin_test.py
           --plugin $<TARGET_FILE:quipcast_pidgin> --host $<TARGET_FILE:purple_host>
           --quipcast $<TARGET_FILE:quipcast> ${windows_pidgin_options})
  set_tests_properties(pidgin_plugin PROPERTIES LABELS "end-to-end;wine" ENVIRONMENT
    "WINEPREFIX=${CMAKE_BINARY_DIR}/pidgin-wineprefix;WINEARCH=win32;WINEDEBUG=-all;WINEPATH=${pidgin_folder_native}")
  add_test(NAME pidgin_dll COMMAND ${python} ${here}/pidgin_dll_test.py
           --objdump ${CMAKE_OBJDUMP} --plugin $<TARGET_FILE:quipcast_pidgin>
           --pidgin-folder ${pidgin_folder} --prefix ${windows_pidgin}/prefix)
  set_tests_properties(pidgin_dll PROPERTIES LABELS packaging)
  # Pidgin for Windows itself, under Wine and Xvfb, its popups read back
  # with xdotool.
  find_program(XDOTOOL xdotool)
  find_program(XVFB Xvfb)
  if(XDOTOOL AND XVFB)
    add_test(NAME pidgin_window COMMAND ${python} ${here}/pidgin_windows_test.py
             --wine ${wine} --pidgin-folder ${pidgin_folder}
             --plugin $<TARGET_FILE:quipcast_pidgin> --programs $<TARGET_FILE_DIR:quipcast32>)
    set_tests_properties(pidgin_window PROPERTIES LABELS "end-to-end;wine" ENVIRONMENT
      "WINEPREFIX=${CMAKE_BINARY_DIR}/pidgin-window-wineprefix;WINEARCH=win32;WINEDEBUG=-all")
  endif()
  return()
endif()
target_link_libraries(purple_host PRIVATE receiver PkgConfig::PURPLE PkgConfig::GMODULE)

# A desktop notification server of the tests' own (GDBus), on a session bus
# of the test's own.
pkg_check_modules(GIO IMPORTED_TARGET gio-2.0)
find_test_tool(DBUS_DAEMON dbus-daemon)
if(GIO_FOUND AND DBUS_DAEMON)
  add_executable(notification_server ${here}/helpers/notification_server.cc)
  target_link_libraries(notification_server PRIVATE receiver PkgConfig::GIO)
  set(desktop_options --notification-server $<TARGET_FILE:notification_server>
      --dbus-daemon ${DBUS_DAEMON})
endif()

add_test(NAME pidgin_plugin COMMAND ${python} ${here}/pidgin_test.py
         --plugin $<TARGET_FILE:quipcast_pidgin> --host $<TARGET_FILE:purple_host>
         --homepage ${QUIPCAST_HOMEPAGE}
         --quipcast $<TARGET_FILE:quipcast> ${desktop_options})
set_tests_properties(pidgin_plugin PROPERTIES LABELS end-to-end)

# Pidgin itself, under Xvfb, its popups read back with xdotool; a probe of
# the tests' own inside it (a plug-in that opens a conversation and reads
# windows back), and a window manager of their own that gives new windows
# the focus.
add_library(pidgin_probe MODULE ${here}/helpers/pidgin_probe.cc)
set_target_properties(pidgin_probe PROPERTIES PREFIX "")
target_link_libraries(pidgin_probe PRIVATE receiver PkgConfig::PURPLE PkgConfig::PIDGIN)

find_test_tool(PIDGIN pidgin)
find_test_tool(XDOTOOL xdotool)
find_test_tool(XVFB Xvfb)
find_test_tool(DUNST dunst)
if(DUNST AND desktop_options)
  list(APPEND desktop_options --dunst ${DUNST})
endif()
# Screen readers' view, through AT-SPI: Debian's pyatspi is for Debian's own
# python3, which need not be the one that runs the tests.
find_program(AT_SPI_BUS_LAUNCHER at-spi-bus-launcher PATHS /usr/libexec /usr/lib/at-spi2-core)
foreach(candidate ${python} /usr/bin/python3)
  execute_process(COMMAND ${candidate} -c "import pyatspi" RESULT_VARIABLE no_pyatspi
                  OUTPUT_QUIET ERROR_QUIET)
  if(no_pyatspi EQUAL 0)
    set(atspi_python ${candidate})
    break()
  endif()
endforeach()
if(atspi_python AND AT_SPI_BUS_LAUNCHER AND desktop_options)
  list(APPEND desktop_options --atspi-python ${atspi_python}
       --atspi-bus-launcher ${AT_SPI_BUS_LAUNCHER})
elseif(QUIPCAST_REQUIRE_TEST_TOOLS)
  message(FATAL_ERROR "no at-spi-bus-launcher, or no python3 with pyatspi")
else()
  message(STATUS "no at-spi-bus-launcher, or no python3 with pyatspi: "
                 "the screen readers' test is left out")
endif()
find_package(X11)
if(PIDGIN AND XDOTOOL AND XVFB AND X11_FOUND)
  add_executable(focus_wm ${here}/helpers/focus_wm.cc)
  target_link_libraries(focus_wm PRIVATE X11::X11)
  add_test(NAME pidgin_window COMMAND ${python} ${here}/pidgin_test.py
           --plugin $<TARGET_FILE:quipcast_pidgin> --host $<TARGET_FILE:purple_host>
           --quipcast $<TARGET_FILE:quipcast> --pidgin ${PIDGIN} --xdotool ${XDOTOOL}
           --xvfb ${XVFB} ${desktop_options} --probe $<TARGET_FILE:pidgin_probe>
           --window-manager $<TARGET_FILE:focus_wm> InPidgin)
  set_tests_properties(pidgin_window PROPERTIES LABELS end-to-end)
endif()

# The translations' template is the plug-in's texts, and each language
# translates every one (po/make-pot.sh --check).
find_test_tool(XGETTEXT xgettext)
if(XGETTEXT AND MSGFMT)
  add_test(NAME pidgin_translations COMMAND bash ${PROJECT_SOURCE_DIR}/po/make-pot.sh --check)
  set_tests_properties(pidgin_translations PROPERTIES LABELS packaging)
endif()
