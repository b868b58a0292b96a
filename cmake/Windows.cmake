# The Windows flavour, included by the top-level CMakeLists.txt when building for Windows
# (cmake/toolchain-mingw64.cmake, scripts/test-windows.sh): the portable core, the Win32 layer,
# the records tool, the WebView2 window shell (compile-checked) and the tests that run under Wine.
# The GTK shell, the page build, packaging and the Linux-only tests stay out.

add_subdirectory(src/core)
add_subdirectory(src/platform/win32)
add_subdirectory(src/platform/webview2)
add_subdirectory(src/tools)

# The program itself: links and is compile-checked, but cannot run under Wine (no WebView2
# runtime), and its page resources are built by the Linux build (node), not here.
add_executable(zephrel WIN32 src/app/main.cc src/app/command_line.cc src/app/selftest.cc)
target_link_libraries(zephrel PRIVATE zephrel_core zephrel_platform)
# Unpacked, the resources lie beside the program.
target_compile_definitions(zephrel PRIVATE ZEPHREL_RESOURCES_FROM_BIN=".")

if(BUILD_TESTING)
  # GoogleTest from Debian's sources, built with the cross compiler (there is no Windows package).
  set(ZEPHREL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # It defines GTest::gtest, GTest::gtest_main and GTest::gmock as the Linux package does.
  add_subdirectory(${ZEPHREL_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(tests/windows)
endif()
