# Makes the Windows Installer package of the 64-bit programs, and its
# SHA-256 beside it:
#   cmake -DWIXL=wixl -DMSIBUILD=msibuild -DFAKETIME=faketime -DWXS=quipcast.wxs
#         -DFILES="a.exe|b.exe|..." -DSOURCE_DATE_EPOCH=seconds -DVERSION=a.b.c.d
#         -DMSI=out.msi -P make_msi.cmake
#
# Windows Installer compares only the first three fields of a version, each
# at most 255.255.65535, so a.b.c.d is installed as a.b.(c * 1000 + d): each
# release, the fourth field included, upgrades the one before.
#
# Two runs with the same inputs give the same bytes: the product and package
# codes come from the version, every time in the package (the files' and the
# database's own) is SOURCE_DATE_EPOCH's, and wixl, which takes the time
# from the clock, runs under faketime.

string(REPLACE "." ";" fields ${VERSION})
list(LENGTH fields field_count)
if(NOT field_count EQUAL 4)
  message(FATAL_ERROR "version ${VERSION}: four fields expected")
endif()
list(GET fields 0 major)
list(GET fields 1 minor)
list(GET fields 2 patch)
list(GET fields 3 tweak)
if(major GREATER 255 OR minor GREATER 255 OR patch GREATER 64 OR tweak GREATER 999)
  message(FATAL_ERROR "version ${VERSION} does not map onto an installer version")
endif()
math(EXPR build "${patch} * 1000 + ${tweak}")
set(product_version ${major}.${minor}.${build})

# A product code for each version, and a package code for each package.
set(namespace fbd57f19-0646-4ceb-8808-7d6af383f9ae)
string(UUID product_code NAMESPACE ${namespace} NAME "product ${VERSION} x64" TYPE SHA1 UPPER)
string(UUID package_code NAMESPACE ${namespace} NAME "package ${VERSION} x64" TYPE SHA1 UPPER)

# The files, staged with the one time.
get_filename_component(stage ${MSI}.files ABSOLUTE)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
string(REPLACE "|" ";" FILES "${FILES}")
file(COPY ${FILES} DESTINATION ${stage})
file(GLOB staged ${stage}/*)
execute_process(COMMAND touch -d @${SOURCE_DATE_EPOCH} ${staged} COMMAND_ERROR_IS_FATAL ANY)

set(ENV{SOURCE_DATE_EPOCH} ${SOURCE_DATE_EPOCH})
string(TIMESTAMP source_date "%Y-%m-%d %H:%M:%S" UTC)
set(at_source_date ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f "@${source_date}")

file(REMOVE ${MSI})
execute_process(COMMAND ${at_source_date} ${WIXL} --arch x64 -D ProductCode=${product_code}
                        -D ProductVersion=${product_version} -D Version=${VERSION}
                        -o ${MSI} ${WXS}
                WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
# The package code, which wixl makes at random; the folder at the end of
# the system PATH while the programs are installed (=: set at install, -:
# taken out at removal, *: the system's variable; [~]; keeps what PATH
# holds already), and the two standard actions that write and remove it,
# at their standard places in the sequence.
# msibuild takes -s only after the queries.
string(CONCAT environment_table "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, "
       "`Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, "
       "`Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)")
string(CONCAT path_row "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) "
       "VALUES ('SystemPath', '=-*PATH', '[~];[INSTALLDIR]', 'Programs')")
set(sequence_row "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES")
execute_process(COMMAND ${at_source_date} ${MSIBUILD} ${MSI}
  -q "${environment_table}" -q "${path_row}"
  -q "${sequence_row} ('RemoveEnvironmentStrings', 3300)"
  -q "${sequence_row} ('WriteEnvironmentStrings', 5200)"
  -s "Quipcast ${VERSION}" "The Quipcast developers" "x64;1033" "{${package_code}}"
  WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${stage})

set(ARCHIVE ${MSI})
include(${CMAKE_CURRENT_LIST_DIR}/checksum.cmake)
