# The Windows flavour, included by the top-level CMakeLists.txt when building for Windows
# (cmake/toolchain-mingw64.cmake, scripts/test-windows.sh): the portable core, the Win32 layer,
# the records tool, the WebView2 window shell (compile-checked) and the tests that run under Wine.
# The GTK shell, the page build, packaging and the Linux-only tests stay out.

add_subdirectory(src/core)
add_subdirectory(src/platform/win32)
add_subdirectory(src/platform/webview2)
add_subdirectory(src/tools)

enable_language(RC)

# Gives `target` its resources from data/windows (built by windres): the application manifest
# (per-monitor DPI, long paths, common controls 6, UTF-8 as the ANSI code page), the icon and the
# version.
function(zephrel_windows_resources target description)
  set(ZEPHREL_PROGRAM ${target})
  set(ZEPHREL_DESCRIPTION "${description}")
  set(ZEPHREL_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(ZEPHREL_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(ZEPHREL_MANIFEST ${PROJECT_BINARY_DIR}/windows/${target}.manifest)
  set(ZEPHREL_ICON ${PROJECT_SOURCE_DIR}/data/windows/zephrel.ico)
  configure_file(${PROJECT_SOURCE_DIR}/data/windows/zephrel.manifest ${ZEPHREL_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/data/windows/zephrel.rc.in ${PROJECT_BINARY_DIR}/windows/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/windows/${target}.rc)
  set_property(SOURCE ${PROJECT_BINARY_DIR}/windows/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
    ${ZEPHREL_MANIFEST} ${ZEPHREL_ICON})
endfunction()

# The program itself: links and is compile-checked, but cannot run under Wine (no WebView2
# runtime), and its page resources are built by the Linux build (node), not here.
add_executable(zephrel WIN32 src/app/main.cc src/app/command_line.cc src/app/selftest.cc)
target_link_libraries(zephrel PRIVATE zephrel_core zephrel_platform)
# Unpacked, the resources lie beside the program.
target_compile_definitions(zephrel PRIVATE ZEPHREL_RESOURCES_FROM_BIN=".")
zephrel_windows_resources(zephrel "Zephrel inventory ledger")
zephrel_windows_resources(zephrel-records "Zephrel record file checker")

if(BUILD_TESTING)
  # GoogleTest from Debian's sources, built with the cross compiler (there is no Windows package).
  set(ZEPHREL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # It defines GTest::gtest, GTest::gtest_main and GTest::gmock as the Linux package does.
  add_subdirectory(${ZEPHREL_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(tests/windows)
endif()
