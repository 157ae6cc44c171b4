# The application: the window shell (GTK 3 + WebKitGTK), the tray, the page
# bridge, the embedded front end, and its unit and end-to-end tests.

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1>=2.40)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
find_package(nlohmann_json REQUIRED)

set(ORDANEX_APP_DIR ${PROJECT_SOURCE_DIR}/src/app)
set(ORDANEX_FRONTEND_DIR ${PROJECT_SOURCE_DIR}/frontend)
set(ORDANEX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${ORDANEX_GENERATED_DIR})

# --- The asset embedder (a build-time host tool) ---------------------------
add_executable(ordanex-embed-assets ${PROJECT_SOURCE_DIR}/tools/embed_assets/main.cpp
                                    ${ORDANEX_APP_DIR}/content_type.cpp)
target_include_directories(ordanex-embed-assets PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(ordanex-embed-assets PRIVATE OpenSSL::Crypto PkgConfig::BROTLI)

# ordanex_embed_folder(<output .cpp> <function name> <folder> DEPENDS ...)
function(ordanex_embed_folder output function folder)
  cmake_parse_arguments(E "" "" "DEPENDS" ${ARGN})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ordanex-embed-assets ${folder} ${output} ${function}
    DEPENDS ordanex-embed-assets ${E_DEPENDS}
    COMMENT "Embedding ${folder}"
    VERBATIM)
endfunction()

# --- The front end's build --------------------------------------------------
# `npm ci` runs when the lockfile or package.json changed since it last ran
# here, `npm run build` when a source of the page changed; the folder lock
# keeps build folders from running npm in frontend/ at the same time.
set(ORDANEX_FRONTEND_STAMP ${CMAKE_BINARY_DIR}/frontend_build.stamp)
set(ORDANEX_FRONTEND_DIST ${ORDANEX_FRONTEND_DIR}/dist)
if(EXISTS ${ORDANEX_FRONTEND_DIR}/package.json)
  find_program(ORDANEX_NPM npm REQUIRED)
  file(GLOB_RECURSE frontend_sources CONFIGURE_DEPENDS
       ${ORDANEX_FRONTEND_DIR}/src/* ${ORDANEX_FRONTEND_DIR}/public/*)
  file(GLOB frontend_top CONFIGURE_DEPENDS ${ORDANEX_FRONTEND_DIR}/*.mjs ${ORDANEX_FRONTEND_DIR}/*.json
       ${ORDANEX_FRONTEND_DIR}/*.ts ${ORDANEX_FRONTEND_DIR}/*.js)
  add_custom_command(
    OUTPUT ${ORDANEX_FRONTEND_STAMP}
    COMMAND ${CMAKE_COMMAND} -DFRONTEND=${ORDANEX_FRONTEND_DIR} -DNPM=${ORDANEX_NPM}
            -DLOCK=${PROJECT_SOURCE_DIR}/build/.frontend.lock -DSTAMP=${ORDANEX_FRONTEND_STAMP}
            -P ${ORDANEX_APP_DIR}/build_front_end.cmake
    DEPENDS ${frontend_sources} ${frontend_top} ${ORDANEX_APP_DIR}/build_front_end.cmake
    COMMENT "Building the front end (npm)"
    VERBATIM)
  set(front_end_folder ${ORDANEX_FRONTEND_DIST})
  set(front_end_depends ${ORDANEX_FRONTEND_STAMP})
else()
  # No front end yet: the window shows the test fixture page.
  set(front_end_folder ${ORDANEX_APP_DIR}/testdata/page)
  file(GLOB_RECURSE front_end_depends CONFIGURE_DEPENDS ${front_end_folder}/*)
endif()
ordanex_embed_folder(${ORDANEX_GENERATED_DIR}/front_end_assets.cpp embedded_front_end ${front_end_folder}
                     DEPENDS ${front_end_depends})
add_library(ordanex_front_end STATIC ${ORDANEX_GENERATED_DIR}/front_end_assets.cpp)
target_include_directories(ordanex_front_end PUBLIC ${PROJECT_SOURCE_DIR}/src)

# --- The shell library and the program ---------------------------------------
file(GLOB app_sources CONFIGURE_DEPENDS ${ORDANEX_APP_DIR}/*.cpp)
file(GLOB app_tests CONFIGURE_DEPENDS ${ORDANEX_APP_DIR}/*_test.cpp)
list(REMOVE_ITEM app_sources ${app_tests} ${ORDANEX_APP_DIR}/main.cpp ${ORDANEX_APP_DIR}/embedded_config.cpp)
add_library(ordanex_app STATIC ${app_sources})
target_include_directories(ordanex_app PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(ordanex_app PUBLIC ordanex_commands ordanex_startup ordanex_desktop ordanex_logging
                      ordanex_storage ordanex_state PkgConfig::WEBKIT PkgConfig::GTK3 PkgConfig::APPINDICATOR
                      PkgConfig::BROTLI nlohmann_json::nlohmann_json)

add_executable(ordanex ${ORDANEX_APP_DIR}/main.cpp ${ORDANEX_APP_DIR}/embedded_config.cpp)
target_link_libraries(ordanex PRIVATE ordanex_app ordanex_front_end)

if(ORDANEX_TESTS)
  ordanex_embed_folder(${ORDANEX_GENERATED_DIR}/fixture_assets.cpp fixture_assets ${ORDANEX_APP_DIR}/testdata/page
                       DEPENDS ${ORDANEX_APP_DIR}/testdata/page/index.html)
  add_executable(app_tests ${app_tests} ${ORDANEX_GENERATED_DIR}/fixture_assets.cpp)
  target_link_libraries(app_tests PRIVATE ordanex_app ordanex_front_end ordanex_testing OpenSSL::Crypto
                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(app_tests PRIVATE
    ORDANEX_FIXTURE_PAGE_DIR="${ORDANEX_APP_DIR}/testdata/page"
    ORDANEX_FRONT_END_DIR="${front_end_folder}"
    ORDANEX_EMBED_TOOL="$<TARGET_FILE:ordanex-embed-assets>")
  add_dependencies(app_tests ordanex-embed-assets)
  gtest_discover_tests(app_tests DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")

  # The page's own unit tests (vitest), once the front end has a test script.
  if(EXISTS ${ORDANEX_FRONTEND_DIR}/package.json)
    file(READ ${ORDANEX_FRONTEND_DIR}/package.json frontend_package)
    if(frontend_package MATCHES "\"test\"[ \t]*:")
      add_test(NAME frontend_unit_tests COMMAND ${ORDANEX_NPM} test WORKING_DIRECTORY ${ORDANEX_FRONTEND_DIR})
      # npm ci must have run: the build of the application does it.
      set_tests_properties(frontend_unit_tests PROPERTIES ENVIRONMENT "CI=true")
    endif()
  endif()

  # End-to-end tests: the real program under Xvfb with a private session bus,
  # driven through WebKitWebDriver. Each tests/e2e/test_*.py is one CTest
  # test; the harness saves a screenshot of every failing case into
  # <build>/e2e-artifacts. tests/e2e/virtual_display.py starts each test's own
  # server on a display number the server picks, so runs beside other
  # programs' X servers never share one.
  find_program(ORDANEX_XVFB Xvfb)
  find_program(ORDANEX_DBUS_RUN_SESSION dbus-run-session)
  find_program(ORDANEX_WEBDRIVER WebKitWebDriver)
  find_program(ORDANEX_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(ORDANEX_XVFB AND ORDANEX_DBUS_RUN_SESSION AND ORDANEX_WEBDRIVER AND ORDANEX_PYTHON3)
    file(GLOB e2e_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/e2e/test_*.py)
    # ordanex_e2e_tests(<test name prefix> <program> <artifacts folder>)
    function(ordanex_e2e_tests prefix program artifacts)
      foreach(test_file ${e2e_tests})
        get_filename_component(test_name ${test_file} NAME_WE)
        add_test(NAME ${prefix}${test_name}
                 COMMAND ${ORDANEX_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/e2e/virtual_display.py
                         --server ${ORDANEX_XVFB} --
                         ${ORDANEX_DBUS_RUN_SESSION} --
                         ${ORDANEX_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/e2e/run.py
                         --app ${program} --driver ${ORDANEX_WEBDRIVER}
                         --artifacts ${artifacts} ${test_file})
        # GTK and WebKit keep one-time allocations until exit; leaks are checked
        # by the unit tests. Each case starts its own program and WebKit
        # processes: run these one at a time.
        set_tests_properties(${prefix}${test_name} PROPERTIES
          ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1:suppressions=${PROJECT_SOURCE_DIR}/tests/e2e/ubsan.supp"
          RESOURCE_LOCK ordanex_e2e TIMEOUT 900 LABELS e2e)
      endforeach()
    endfunction()
    ordanex_e2e_tests(e2e_ $<TARGET_FILE:ordanex> ${CMAKE_BINARY_DIR}/e2e-artifacts)
    add_test(NAME e2e_virtual_display
             COMMAND ${ORDANEX_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/e2e/virtual_display_test.py)
    set_tests_properties(e2e_virtual_display PROPERTIES ENVIRONMENT "XVFB=${ORDANEX_XVFB}" TIMEOUT 120 LABELS e2e)

    # The same tests against the program as users get it: faults that depend
    # on the optimizer or on timing show only in a Release build. It is built
    # from this source tree in <build>/release, without tests.
    if(ORDANEX_E2E_RELEASE)
      include(ExternalProject)
      ExternalProject_Add(ordanex_release
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${CMAKE_BINARY_DIR}/release
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DORDANEX_TESTS=OFF -DORDANEX_SANITIZE=OFF
                   -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                   -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON)
      ordanex_e2e_tests(e2e_release_ ${CMAKE_BINARY_DIR}/release/ordanex ${CMAKE_BINARY_DIR}/release/e2e-artifacts)
    endif()
  else()
    message(WARNING "end-to-end tests not registered: Xvfb, dbus-run-session, WebKitWebDriver or /usr/bin/python3 missing")
  endif()
endif()
