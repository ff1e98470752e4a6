# The Windows tests' part (included by tests/CMakeLists.txt): GoogleTest
# from its sources with our toolchain, the programs run under Wine with a
# probe that asks the platform for its texts and resolver answers, and the
# tests only Windows has: message boxes and notifications read back from
# real windows, the built files, the release archive and the installer.

# Debian's googletest package puts its sources in /usr/src. It needs
# std::mutex, which GCC 12's win32 thread model (the 32-bit build's) does
# not have: there the unit tests, the same sources, are left to the other
# builds, and the programs are tested end to end as everywhere.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("#include <mutex>\nstd::mutex lock;\nint main() {}" HAVE_STD_MUTEX)
if(HAVE_STD_MUTEX)
  find_path(GOOGLETEST_SOURCE_DIR googletest/CMakeLists.txt
            PATHS /usr/src/googletest NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(gtest_main_target gtest_main)
endif()

add_executable(platform_probe ${here}/helpers/platform_probe.cc)
target_compile_definitions(platform_probe PRIVATE ${windows_definitions})
target_link_libraries(platform_probe PRIVATE ws2_32)
add_executable(box_reader ${here}/helpers/box_reader.cc)
target_link_libraries(box_reader PRIVATE user32)
add_executable(console_reader ${here}/helpers/console_reader.cc)

set(wine ${CMAKE_CROSSCOMPILING_EMULATOR})
set(display_file ${CMAKE_BINARY_DIR}/wineprefix.display)
list(APPEND console_options --wine ${wine} --probe $<TARGET_FILE:platform_probe>
     --console-reader $<TARGET_FILE:console_reader> --quipcatch $<TARGET_FILE:quipcatch>)
list(APPEND receiver_options --wine ${wine} --probe $<TARGET_FILE:platform_probe>
     --box-reader $<TARGET_FILE:box_reader> --console-reader $<TARGET_FILE:console_reader>
     --display-file ${display_file})

function(add_platform_tests)
  # The older WSA address conversions, which only Windows has.
  if(TARGET receiver_tests)
    target_sources(receiver_tests PRIVATE ${PROJECT_SOURCE_DIR}/win32/address_conversion_test.cc)
  endif()

  add_test(NAME message_boxes COMMAND ${python} ${here}/windowed_test.py
    --wine ${wine} --programs $<TARGET_FILE_DIR:quipcast32>
    --probe $<TARGET_FILE:platform_probe> --box-reader $<TARGET_FILE:box_reader>
    --display-file ${display_file})
  add_test(NAME readme_recipes COMMAND ${python} ${here}/readme_test.py
    --wine ${wine} --programs $<TARGET_FILE_DIR:quipcast32> --readme ${PROJECT_SOURCE_DIR}/README.md)
  set_tests_properties(message_boxes readme_recipes PROPERTIES LABELS end-to-end)

  add_test(NAME built_files COMMAND ${python} ${here}/pe_files_test.py
    --objdump ${CMAKE_OBJDUMP} --windres ${CMAKE_RC_COMPILER} --compiler ${CMAKE_CXX_COMPILER}
    --wine ${wine} --programs $<TARGET_FILE_DIR:quipcast32> --version ${PROJECT_VERSION}
    --oldest-windows ${QUIPCAST_OLDEST_WINDOWS} --source ${PROJECT_SOURCE_DIR})
  add_test(NAME release_archive COMMAND ${python} ${here}/release_test.py
    --wine ${wine} --archive ${release_archive} --symbols ${symbols_archive}
    --objdump ${CMAKE_OBJDUMP} --releases-url ${releases_url}
    --version ${PROJECT_VERSION}
    --source ${PROJECT_SOURCE_DIR}
    --preset ${QUIPCAST_PRESET} --source-date-epoch ${source_date_epoch} --installer ${installer})
  set_tests_properties(built_files release_archive PROPERTIES LABELS packaging)

  # One X display, Wine prefix and wineserver for the whole run, in a
  # network of their own where one can be made: every test so far runs in
  # it, and joins that network (tests/listener.py). The tests after these
  # start Wine in scratch prefixes of their own.
  get_property(session_tests DIRECTORY PROPERTY TESTS)
  set(wine_environment WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all WINE=${wine})
  # The 32-bit programs run in a 32-bit Windows, as on the systems they are for.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    list(APPEND wine_environment WINEARCH=win32)
  endif()
  set_tests_properties(${session_tests} PROPERTIES
    FIXTURES_REQUIRED wine ENVIRONMENT "${wine_environment}")
  add_test(NAME wine_start COMMAND ${here}/wine_session.sh start --own-network)
  add_test(NAME wine_stop COMMAND ${here}/wine_session.sh stop)
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
  set_tests_properties(wine_start wine_stop PROPERTIES ENVIRONMENT "${wine_environment}")

  add_test(NAME wine_session COMMAND ${python} ${here}/wine_session_test.py
    --wine ${wine} --session ${here}/wine_session.sh)
  # It starts and ends X displays and wineservers of its own: alone, so that
  # none of them is ever taken for the session's (seen once as every window
  # test failing right after it ended, when it ran beside the session's start).
  set_tests_properties(wine_session PROPERTIES ENVIRONMENT "${wine_environment}" RUN_SERIAL ON)

  # The Windows Installer package, in fresh prefixes of its own (32-bit
  # ones for the 32-bit package).
  set(make_msi_options ${make_installer})
  list(REMOVE_AT make_msi_options 0)  # the cmake command itself
  list(TRANSFORM make_msi_options PREPEND "--make-msi=")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(wine_arch_option --wine-arch win32)
  endif()
  # Its classes (the tables; install and remove; upgrades) in parts that
  # ctest runs side by side, each case in prefixes of its own.
  foreach(part 1 2 3)
    add_test(NAME installer_${part} COMMAND ${python} ${here}/installer_test.py
      --wine ${wine} --probe $<TARGET_FILE:platform_probe> ${wine_arch_option} --msi ${installer}
      --programs $<TARGET_FILE_DIR:quipcast32> --version ${PROJECT_VERSION}
      --oldest-windows ${QUIPCAST_OLDEST_WINDOWS} --oldest-windows-name ${oldest_windows_name}
      --releases-url ${releases_url} ${make_msi_options}
      --make-msi-script ${make_installer_script} --part ${part}/3)
    set_tests_properties(installer_${part} PROPERTIES LABELS packaging)
  endforeach()

  # A signed release, with a certificate of the test's own.
  add_test(NAME signed_release COMMAND ${python} ${here}/signing_test.py
    --source ${PROJECT_SOURCE_DIR} --preset ${QUIPCAST_PRESET} --wine ${wine} ${wine_arch_option}
    --programs $<TARGET_FILE_DIR:quipcast32> --msi ${installer}
    --source-date-epoch ${source_date_epoch} --releases-url ${releases_url})
  set_tests_properties(signed_release PROPERTIES LABELS packaging)

  # Everything here runs under Wine.
  get_property(all_tests DIRECTORY PROPERTY TESTS)
  set_property(TEST ${all_tests} APPEND PROPERTY LABELS wine)
endfunction()
