# Prints a stub's size: the program file less the zlib image that it carries. Run with
# -DSTUB=… -DZLIB_IMAGE=… -P.
file(SIZE ${STUB} stub_file_size)
file(SIZE ${ZLIB_IMAGE} image_size)
math(EXPR stub_size "${stub_file_size} - ${image_size}")
get_filename_component(name ${STUB} NAME)
message("Stub size of ${name}: ${stub_size} bytes (${stub_file_size} less zlib image ${image_size})")
