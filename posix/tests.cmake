# The native tests' part (included by tests/CMakeLists.txt): Debian's
# GoogleTest, a sender made to see partial sends, and the tests only a
# native build has: valgrind, the memory checks, what a user installs.
find_package(GTest REQUIRED)
set(gtest_main_target GTest::gtest_main)

add_library(short_send MODULE ${here}/helpers/short_send.cc)
target_link_libraries(short_send PRIVATE ${CMAKE_DL_LIBS})
set(short_send_option --short-send $<TARGET_FILE:short_send>)

function(add_platform_tests)
  # The same cases under valgrind, and the memory checks: peak memory must
  # grow neither with the input nor with what senders do.
  if(NOT QUIPCAST_SANITIZE)
    find_program(VALGRIND valgrind REQUIRED)
    add_test(NAME console_under_valgrind COMMAND ${python} ${here}/console_test.py
             ${console_options} ${short_send_option} --valgrind ${VALGRIND})
    add_test(NAME receiver_under_valgrind COMMAND ${python} ${here}/receiver_test.py
             ${receiver_options} --valgrind ${VALGRIND})
    add_test(NAME relay_memory COMMAND ${python}
             ${PROJECT_SOURCE_DIR}/bench/relay_memory.py $<TARGET_FILE:quipcast> --check)
    add_test(NAME receiver_memory COMMAND ${python}
             ${PROJECT_SOURCE_DIR}/bench/receiver_memory.py $<TARGET_FILE:quipcatch> --check)
    set_tests_properties(console_under_valgrind receiver_under_valgrind relay_memory
                         receiver_memory PROPERTIES LABELS memory)
  endif()

  # What a user installs: the tree, the manual pages and the Debian package.
  if(QUIPCAST_PACKAGE)
    set(package_option --package ${debian_package})
  endif()
  add_test(NAME installed_files COMMAND ${python} ${here}/package_test.py
           --build ${CMAKE_BINARY_DIR} --version ${PROJECT_VERSION} ${package_option})
  set_tests_properties(installed_files PROPERTIES LABELS packaging)
endfunction()
