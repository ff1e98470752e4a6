# The native tests' part (included by tests/CMakeLists.txt): Debian's
# GoogleTest, a sender made to see partial sends, and the tests only a
# native build has: valgrind, the memory checks, what a user installs.
find_package(GTest REQUIRED)
set(gtest_main_target GTest::gtest_main)

add_library(short_send MODULE ${here}/helpers/short_send.cc)
target_link_libraries(short_send PRIVATE ${CMAKE_DL_LIBS})
set(short_send_option --short-send $<TARGET_FILE:short_send>)

# A program some tests need: tools/test.sh asks for them all
# (QUIPCAST_REQUIRE_TEST_TOOLS); a build of one's own leaves those tests out
# where it is missing, with a line saying so.
function(find_test_tool variable name)
  if(QUIPCAST_REQUIRE_TEST_TOOLS)
    find_program(${variable} ${name} REQUIRED)
  else()
    find_program(${variable} ${name})
  endif()
  if(NOT ${variable})
    message(STATUS "${name} not found: the tests that need it are left out")
  endif()
endfunction()

function(add_platform_tests)
  if(NOT sanitizer_flags)
    # The same cases under valgrind.
    find_test_tool(VALGRIND valgrind)
    if(VALGRIND)
      add_test(NAME console_under_valgrind COMMAND ${python} ${here}/console_test.py
               ${console_options} ${short_send_option} --valgrind ${VALGRIND})
      set_tests_properties(console_under_valgrind PROPERTIES LABELS memory)
      foreach(part RANGE 1 ${receiver_parts})
        add_test(NAME receiver_under_valgrind_${part} COMMAND ${python} ${here}/receiver_test.py
                 ${receiver_options} --valgrind ${VALGRIND} --part ${part}/${receiver_parts})
        set_tests_properties(receiver_under_valgrind_${part} PROPERTIES LABELS memory)
      endforeach()
    endif()
    # The memory checks: peak memory must grow neither with the input nor
    # with what senders do (GNU time reads it).
    find_test_tool(GNU_TIME time)
    if(GNU_TIME)
      add_test(NAME relay_memory COMMAND ${python}
               ${PROJECT_SOURCE_DIR}/bench/relay_memory.py $<TARGET_FILE:quipcast> --check)
      add_test(NAME receiver_memory COMMAND ${python}
               ${PROJECT_SOURCE_DIR}/bench/receiver_memory.py $<TARGET_FILE:quipcatch> --check)
      set_tests_properties(relay_memory receiver_memory PROPERTIES LABELS memory)
    endif()
  endif()

  # What a user installs: the tree, the manual pages and the Debian package,
  # which an everyday build does not make: a test before them does.
  if(QUIPCAST_PACKAGE)
    set(package_option --package ${debian_package})
    add_test(NAME debian_package COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}
             --target debian_package)
    set_tests_properties(debian_package PROPERTIES FIXTURES_SETUP debian_package
                         LABELS packaging)
  endif()
  if(TARGET quipcast_pidgin)
    list(APPEND package_option --pidgin-plugin ${purple_plugin_folder}
         --purple-host $<TARGET_FILE:purple_host>)
    if(QUIPCAST_PACKAGE)
      list(APPEND package_option --pidgin-package ${pidgin_debian_package})
    endif()
  endif()
  add_test(NAME installed_files COMMAND ${python} ${here}/package_test.py
           --build ${CMAKE_BINARY_DIR} --version ${PROJECT_VERSION} ${package_option})
  if(QUIPCAST_PACKAGE)
    set_tests_properties(installed_files PROPERTIES FIXTURES_REQUIRED debian_package)
  endif()
  # A build of one's own where valgrind and dpkg are missing.
  add_test(NAME build_without_developer_tools COMMAND ${python} ${here}/source_build_test.py
           --source ${PROJECT_SOURCE_DIR})
  set_tests_properties(installed_files build_without_developer_tools PROPERTIES LABELS packaging)
endfunction()
