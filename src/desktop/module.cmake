# The desktop layer: D-Bus and the folder handler through GIO, pictures
# decoded with GdkPixbuf and encoded with libjpeg-turbo.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
find_package(JPEG REQUIRED)
target_link_libraries(ordanex_desktop PUBLIC PkgConfig::GIO PkgConfig::GDK_PIXBUF JPEG::JPEG)

if(TARGET desktop_tests)
  # The tests check the written entries with the validator and stand up a
  # private session bus; each skips when its tool is missing.
  find_program(ORDANEX_DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(ORDANEX_DBUS_DAEMON dbus-daemon)
  target_compile_definitions(desktop_tests PRIVATE
    ORDANEX_DESKTOP_FILE_VALIDATE="${ORDANEX_DESKTOP_FILE_VALIDATE}"
    ORDANEX_DBUS_DAEMON="${ORDANEX_DBUS_DAEMON}")
endif()

# bench/thumbnails runs it: previews of large photos against ImageMagick.
if(ORDANEX_BENCH)
  add_executable(ordanex-thumbnail-bench ${PROJECT_SOURCE_DIR}/bench/thumbnail_bench.cpp)
  target_link_libraries(ordanex-thumbnail-bench PRIVATE ordanex_desktop)
endif()
