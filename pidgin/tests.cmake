# The plug-in's tests (included by tests/CMakeLists.txt where it is built):
# a table of cases in a libpurple program with no user interface, which
# loads the real module, and one run of Pidgin itself under Xvfb.
add_executable(purple_host ${here}/helpers/purple_host.cc)
target_link_libraries(purple_host PRIVATE receiver PkgConfig::PURPLE)

add_test(NAME pidgin_plugin COMMAND ${python} ${here}/pidgin_test.py
         --plugin $<TARGET_FILE:quipcast_pidgin> --host $<TARGET_FILE:purple_host>
         --quipcast $<TARGET_FILE:quipcast>)
set_tests_properties(pidgin_plugin PROPERTIES LABELS end-to-end)
