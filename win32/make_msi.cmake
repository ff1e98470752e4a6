# Makes the Windows Installer package of one Windows build, and its SHA-256
# beside it:
#   cmake -DWIXL=wixl -DMSIBUILD=msibuild -DFAKETIME=faketime -DWXS=quipcast.wxs
#         -DFILES="a.exe|b.exe|..." -DFILE_VERSION=a.b.c.d (their version records')
#         -DSOURCE_DATE_EPOCH=seconds -DVERSION=a.b.c.d (the package's)
#         -DARCH=x64|x86 -DOLDEST_WINDOWS=6.1 -DOLDEST_WINDOWS_NAME="Windows 7"
#         -DRELEASES_URL=https://... [the options of sign.cmake but FILE]
#         -DMSI=out.msi -P make_msi.cmake
#
# Windows Installer compares only the first three fields of a version, each
# at most 255.255.65535, so a.b.c.d is installed as a.b.(c * 1000 + d): each
# release, the fourth field included, upgrades the one before.
#
# The product code and the package code both come from the package's
# contents (the version, the staged files, the .wxs, this script and the
# validation table), so that two packages that differ never share one, and
# two builds of one commit give the same bytes: every time in the package
# (the files' and the database's own) is SOURCE_DATE_EPOCH's, and wixl,
# which takes the time from the clock, runs under faketime. Each package is so a product of
# its own, which replaces the one installed where its version is the same
# or newer: a re-spin of a version (built again, signed anew) installs over
# the one before as a newer version does, instead of being refused as
# another package of the same product (1638).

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

# What differs between the two packages. Each is a product of its own, with
# components of its own: both may be installed on one 64-bit system.
if(ARCH STREQUAL x64)
  set(upgrade_code A49843ED-6D86-4E81-99C2-C8AE9FB56CBB)
  set(program_files ProgramFiles64Folder)
  set(win64 yes)
  set(template "x64;1033")
elseif(ARCH STREQUAL x86)
  set(upgrade_code 21FA6DFD-D5F1-4591-9B77-E30BDEFBA8A3)
  set(program_files ProgramFilesFolder)
  set(win64 no)
  set(template "Intel;1033")
else()
  message(FATAL_ERROR "ARCH ${ARCH}: x64 or x86 expected")
endif()
string(REPLACE "." ";" oldest ${OLDEST_WINDOWS})
list(GET oldest 0 oldest_major)
list(GET oldest 1 oldest_minor)
math(EXPR oldest_version_nt "${oldest_major} * 100 + ${oldest_minor}")

# Every GUID from one namespace and a name, in upper case: the same for a
# component in every release.
set(namespace fbd57f19-0646-4ceb-8808-7d6af383f9ae)
foreach(component quipcast quipcast32 quipcatch documents system_path choices)
  string(UUID ${component}_guid NAMESPACE ${namespace} NAME "component ${component} ${ARCH}"
         TYPE SHA1 UPPER)
endforeach()

# The files, staged with the one time.
get_filename_component(stage ${MSI}.files ABSOLUTE)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
string(REPLACE "|" ";" FILES "${FILES}")
file(COPY ${FILES} DESTINATION ${stage})
file(GLOB staged ${stage}/*)
execute_process(COMMAND touch -d @${SOURCE_DATE_EPOCH} ${staged} COMMAND_ERROR_IS_FATAL ANY)

set(contents "${VERSION} ${FILE_VERSION} ${ARCH} ${OLDEST_WINDOWS} ${RELEASES_URL}")
set(validation ${CMAKE_CURRENT_LIST_DIR}/validation.idt)
foreach(file ${staged} ${WXS} ${CMAKE_CURRENT_LIST_FILE} ${validation})
  file(SHA256 ${file} digest)
  get_filename_component(name ${file} NAME)
  string(APPEND contents " ${name} ${digest}")
endforeach()
string(SHA256 contents_digest "${contents}")
string(UUID product_code NAMESPACE ${namespace} NAME "product ${contents_digest}" TYPE SHA1 UPPER)
string(UUID package_code NAMESPACE ${namespace} NAME "package ${contents_digest}" TYPE SHA1 UPPER)

set(ENV{SOURCE_DATE_EPOCH} ${SOURCE_DATE_EPOCH})
string(TIMESTAMP source_date "%Y-%m-%d %H:%M:%S" UTC)
set(at_source_date ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f "@${source_date}")

file(REMOVE ${MSI})
execute_process(COMMAND ${at_source_date} ${WIXL} --arch ${ARCH} -D ProductCode=${product_code}
                        -D ProductVersion=${product_version} -D Version=${VERSION}
                        -D UpgradeCode=${upgrade_code} -D ProgramFilesFolder=${program_files}
                        -D Win64=${win64} -D OldestVersionNT=${oldest_version_nt}
                        -D "OldestWindowsName=${OLDEST_WINDOWS_NAME}"
                        -D ReleasesUrl=${RELEASES_URL}
                        -D QuipcastGuid=${quipcast_guid} -D Quipcast32Guid=${quipcast32_guid}
                        -D QuipcatchGuid=${quipcatch_guid} -D DocumentsGuid=${documents_guid}
                        -D SystemPathGuid=${system_path_guid} -D ChoicesGuid=${choices_guid}
                        -o ${MSI} ${WXS}
                WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)

# What wixl cannot write, as queries (msibuild takes -s only after them):
#  - the folder at the end of the system PATH while the programs are
#    installed (=: set at install, -: taken out at removal, *: the system's
#    variable; [~]; keeps what PATH holds already), in its own component,
#    which ADDTOPATH=0 leaves out, and the two standard actions that write
#    and remove it, at their standard places in the sequence;
#  - the programs' file versions and language (FILE_VERSION and 1033, as
#    their version records say), so that Windows Installer treats them as
#    versioned files, and no hash for them (it compares versions there,
#    and a hash of a versioned file is a validation fault);
#  - a choice given on the command line kept over the one remembered
#    (quipcast.wxs): saved before AppSearch reads the remembered one, in
#    the first sequence that runs (the command line's own value), and put
#    back after it in each sequence; ADDTOPATH 1 where neither sets it;
#  - ADDTOPATH and INSTALLDIR, and the saved values, among the properties
#    passed on to the installing service, beside the two wixl names;
#  - the upgrade of an installed product of the same version too (wixl's
#    row with its VersionMax inclusive: the row is its own key, so it is
#    made anew);
#  - InstallLocation for Programs and Features, from INSTALLDIR once the
#    folders are known (a custom action of type 51 sets a property);
#  - the _Validation table (validation.idt: for each column of each table
#    wixl writes, what its values may be), which validation tools check
#    every value against;
#  - the package code.
string(CONCAT environment_table "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, "
       "`Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, "
       "`Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)")
string(CONCAT path_row "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) "
       "VALUES ('SystemPath', '=-*PATH', '[~];[INSTALLDIR]', 'SystemPath')")
set(path_condition "UPDATE `Component` SET `Condition` = 'ADDTOPATH = \"1\"' WHERE `Component` = 'SystemPath'")
set(sequence_row "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES")
set(version_queries)
foreach(program quipcast.exe quipcast32.exe quipcatch.exe)
  string(CONCAT versioned "UPDATE `File` SET `Version` = '${FILE_VERSION}', `Language` = '1033' "
         "WHERE `File` = '${program}'")
  list(APPEND version_queries -q "${versioned}"
       -q "DELETE FROM `MsiFileHash` WHERE `File_` = '${program}'")
endforeach()
string(CONCAT secure_properties "UPDATE `Property` SET `Value` = "
       "'ADDTOPATH;CMDLINE_ADDTOPATH;CMDLINE_INSTALLDIR;INSTALLDIR;"
       "WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED' "
       "WHERE `Property` = 'SecureCustomProperties'")
# AppSearch is at 50 in both sequences. A type 51 action sets a property;
# 256 runs it only in the first sequence that runs.
set(choice_queries)
set(action_row "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES")
foreach(sequence InstallUISequence InstallExecuteSequence)
  set(row "INSERT INTO `${sequence}` (`Action`, `Condition`, `Sequence`) VALUES")
  list(APPEND choice_queries
       -q "${row} ('SaveCmdLineInstallDir', '', 40)" -q "${row} ('SaveCmdLineAddToPath', '', 41)"
       -q "${row} ('SetFromCmdLineInstallDir', 'CMDLINE_INSTALLDIR', 51)"
       -q "${row} ('SetFromCmdLineAddToPath', 'CMDLINE_ADDTOPATH', 52)"
       -q "${row} ('SetDefaultAddToPath', 'NOT ADDTOPATH', 53)")
endforeach()
list(APPEND choice_queries
     -q "${action_row} ('SaveCmdLineInstallDir', 307, 'CMDLINE_INSTALLDIR', '[INSTALLDIR]')"
     -q "${action_row} ('SaveCmdLineAddToPath', 307, 'CMDLINE_ADDTOPATH', '[ADDTOPATH]')"
     -q "${action_row} ('SetFromCmdLineInstallDir', 51, 'INSTALLDIR', '[CMDLINE_INSTALLDIR]')"
     -q "${action_row} ('SetFromCmdLineAddToPath', 51, 'ADDTOPATH', '[CMDLINE_ADDTOPATH]')"
     -q "${action_row} ('SetDefaultAddToPath', 51, 'ADDTOPATH', '1')")
string(CONCAT same_version_upgrade "INSERT INTO `Upgrade` "
       "(`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES "
       "('{${upgrade_code}}', '${product_version}', 513, 'WIX_UPGRADE_DETECTED')")
string(CONCAT location_action "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
       "VALUES ('SetInstallLocation', 51, 'ARPINSTALLLOCATION', '[INSTALLDIR]')")
execute_process(COMMAND ${at_source_date} ${MSIBUILD} ${MSI}
  -q "${environment_table}" -q "${path_row}" -q "${path_condition}"
  -q "${sequence_row} ('RemoveEnvironmentStrings', 3300)"
  -q "${sequence_row} ('WriteEnvironmentStrings', 5200)"
  ${version_queries}
  -q "${secure_properties}" ${choice_queries}
  -q "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'"
  -q "${same_version_upgrade}" -i ${validation}
  -q "${location_action}"
  -q "${sequence_row} ('SetInstallLocation', 1010)"
  -s "Quipcast ${VERSION}" "The Quipcast developers" "${template}" "{${package_code}}"
  WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${stage})

# Signed where the build was given a certificate (sign.cmake), before its
# SHA-256.
if(OSSLSIGNCODE)
  set(FILE ${MSI})
  include(${CMAKE_CURRENT_LIST_DIR}/sign.cmake)
endif()

set(ARCHIVE ${MSI})
include(${CMAKE_CURRENT_LIST_DIR}/checksum.cmake)
