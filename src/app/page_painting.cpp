/*
 * Sets WebKit's CPU-painting variable at startup when no DRM render node is found and the
 * environment leaves the variable unset.
 */
#include "app/page_painting.hpp"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace ordanex {

bool should_paint_with_cpu(bool has_gpu_device, const char* set_value) {
  return !has_gpu_device && set_value == nullptr;
}

bool has_gpu_device(std::string_view dri_folder) {
  std::error_code error;
  // A missing or unreadable folder sets `error`, which ends the loop and gives false instead of
  // throwing.
  for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void choose_page_painting() {
  if (should_paint_with_cpu(has_gpu_device(), g_getenv(kCpuPaintingVariable))) {
    g_setenv(kCpuPaintingVariable, "1", FALSE);
  }
}

}  // namespace ordanex
