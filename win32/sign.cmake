# Signs FILE in place with an Authenticode signature, by osslsigncode:
#   cmake -DOSSLSIGNCODE=osslsigncode -DFILE=a.exe -DTIME=seconds
#         (-DPKCS12=signer.p12 | -DCERTIFICATE=signer.pem -DKEY=signer.key
#          [-DPKCS11_MODULE=module.so, KEY then a pkcs11: URI])
#         [-DTIMESTAMP_URL=url] [-DINFO_URL=url] -P sign.cmake
# (or included, with the same variables set). The key's password, where it
# has one, comes from the environment variable QUIPCAST_SIGNING_PASSWORD and
# goes to osslsigncode on its standard input, never on a command line or
# into a file. The signing time is TIME, so that two signings without a
# timestamp give the same bytes; a timestamp (TIMESTAMP_URL) makes every
# signing differ. INFO_URL, where the releases are, goes into the signature
# beside the name, for the prompts of Windows that show the publisher's.
if(PKCS12)
  set(credentials -pkcs12 ${PKCS12})
else()
  set(credentials -certs ${CERTIFICATE} -key ${KEY})
  if(PKCS11_MODULE)
    list(PREPEND credentials -pkcs11module ${PKCS11_MODULE})
  endif()
endif()
set(stamp)
if(TIMESTAMP_URL)
  set(stamp -ts ${TIMESTAMP_URL})
endif()
set(info)
if(INFO_URL)
  set(info -i ${INFO_URL})
endif()
set(password)
if(DEFINED ENV{QUIPCAST_SIGNING_PASSWORD})
  set(password -readpass -)
endif()
file(REMOVE ${FILE}.signed)
execute_process(
  COMMAND sh -c "printf '%s' \"$QUIPCAST_SIGNING_PASSWORD\" | exec \"$@\"" sign
          ${OSSLSIGNCODE} sign ${credentials} ${password} -h sha256 -n Quipcast ${info}
          -time ${TIME} ${stamp} -in ${FILE} -out ${FILE}.signed
  RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(failed)
  # Without a password osslsigncode only guesses at one ("Wrong password?").
  if(NOT DEFINED ENV{QUIPCAST_SIGNING_PASSWORD})
    string(CONCAT said "QUIPCAST_SIGNING_PASSWORD is not set: give the key's password in it, "
           "if it has one.\n${said}")
  endif()
  message(FATAL_ERROR "Signing ${FILE} failed: ${said}")
endif()
file(RENAME ${FILE}.signed ${FILE})
