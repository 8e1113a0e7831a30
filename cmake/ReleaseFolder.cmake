# The release folder: what a vendor downloads to make installers without a compiler. Built on
# demand in a native build, `cmake --build build --target ReleaseFolder`, into build/release/:
# the two stubs, each from a Windows build of its own inside this build folder (with this build's
# PackSetup and MakeDemoPackage as host tools, no tests, no signing: the vendor signs the made
# launcher), PackSetup for Linux (this build's) and for Windows (the x86-64 build's), and the
# vendors' README.
include(ExternalProject)

set(release_folder ${CMAKE_BINARY_DIR}/release)
set(release_builds ${CMAKE_BINARY_DIR}/release-builds)

foreach(arch i686 x86_64)
  set(targets TalvorinStub)
  if(arch STREQUAL x86_64)
    list(APPEND targets PackSetup)
  endif()
  list(TRANSFORM targets PREPEND "--target;")
  ExternalProject_Add(ReleaseWindows-${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${release_builds}/${arch}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/Toolchain-${arch}-w64-mingw32.cmake
               -DCMAKE_BUILD_TYPE=Release -DTALVORIN_TESTS=OFF -DTALVORIN_HOST_TOOLS=${CMAKE_BINARY_DIR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> ${targets}
    INSTALL_COMMAND ""
    # Always asked: the sources it builds from are this project's own, which it cannot watch.
    BUILD_ALWAYS TRUE
    EXCLUDE_FROM_ALL TRUE
    DEPENDS PackSetup MakeDemoPackage)
endforeach()

add_custom_target(ReleaseFolder
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${release_folder}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${release_folder}
  COMMAND ${CMAKE_COMMAND} -E copy ${release_builds}/i686/Stub-i686.exe ${release_builds}/x86_64/Stub-x86_64.exe
          ${release_builds}/x86_64/tools/PackSetup.exe $<TARGET_FILE:PackSetup> ${release_folder}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/tools/VENDOR.md ${release_folder}/README.md
  DEPENDS ReleaseWindows-i686 ReleaseWindows-x86_64 PackSetup
  COMMENT "Collecting the release folder in ${release_folder}"
  VERBATIM)
