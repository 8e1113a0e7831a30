# The packer's tests; included from tests/CMakeLists.txt. The packer exists only in native
# builds, and so do these.
if(TARGET PackSetupCore)
  if(NOT TARGET GTest::gtest_main)
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)

  add_executable(PackerTests ${CMAKE_CURRENT_LIST_DIR}/PackerTests.cpp)
  target_include_directories(PackerTests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(PackerTests PRIVATE PackSetupCore PackSetupMemoryStop GTest::gtest_main)
  # The command's tests run the real PackSetup.
  target_compile_definitions(PackerTests PRIVATE PACK_SETUP_PATH="$<TARGET_FILE:PackSetup>")
  add_dependencies(PackerTests PackSetup)
  # AddressSanitizer reserves more address space than a memory limit the tests could set.
  if(TALVORIN_SANITIZE AND TALVORIN_SANITIZERS MATCHES "address")
    target_compile_definitions(PackerTests PRIVATE TALVORIN_SANITIZED=1)
  endif()
  gtest_discover_tests(PackerTests DISCOVERY_TIMEOUT 60)

  # make's program images and the launcher's search for its packet in them.
  add_executable(StubImageTests ${CMAKE_CURRENT_LIST_DIR}/StubImageTests.cpp)
  target_include_directories(StubImageTests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(StubImageTests PRIVATE PackSetupCore PackSetupMemoryStop GTest::gtest_main)
  gtest_discover_tests(StubImageTests DISCOVERY_TIMEOUT 60)
endif()
