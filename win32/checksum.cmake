# Writes the SHA-256 of ARCHIVE beside it, as sha256sum writes it and
# `sha256sum -c` reads it: the digest, two spaces, the file's name.
#   cmake -DARCHIVE=path -P checksum.cmake
file(SHA256 ${ARCHIVE} digest)
get_filename_component(name ${ARCHIVE} NAME)
file(WRITE ${ARCHIVE}.sha256 "${digest}  ${name}\n")
