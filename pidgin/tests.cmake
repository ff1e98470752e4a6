# The plug-in's tests (included by tests/CMakeLists.txt where it is built):
# a table of cases in a libpurple program with no user interface, which
# loads the real module, and one run of Pidgin itself under Xvfb.
add_executable(purple_host ${here}/helpers/purple_host.cc)
target_link_libraries(purple_host PRIVATE receiver PkgConfig::PURPLE)

# A desktop notification server of the tests' own (GDBus), on a session bus
# of the test's own.
find_package(PkgConfig)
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
         --quipcast $<TARGET_FILE:quipcast> ${desktop_options})
set_tests_properties(pidgin_plugin PROPERTIES LABELS end-to-end)

# Pidgin itself, under Xvfb, its popups read back with xdotool.
find_test_tool(PIDGIN pidgin)
find_test_tool(XDOTOOL xdotool)
find_test_tool(XVFB Xvfb)
find_test_tool(DUNST dunst)
if(DUNST AND desktop_options)
  list(APPEND desktop_options --dunst ${DUNST})
endif()
if(PIDGIN AND XDOTOOL AND XVFB)
  add_test(NAME pidgin_window COMMAND ${python} ${here}/pidgin_test.py
           --plugin $<TARGET_FILE:quipcast_pidgin> --host $<TARGET_FILE:purple_host>
           --quipcast $<TARGET_FILE:quipcast> --pidgin ${PIDGIN} --xdotool ${XDOTOOL}
           --xvfb ${XVFB} ${desktop_options} InPidgin)
  set_tests_properties(pidgin_window PROPERTIES LABELS end-to-end)
endif()

