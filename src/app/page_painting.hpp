#pragma once
// How WebKit paints the page.
//
// Without a GPU device (a virtual machine, a remote or virtual display) WebKit's
// GPU painting runs on a software GL: slower than its CPU painting, and the
// page's thread waits for it, so a window that changes much (a dialog closing,
// a run's live log) stops answering for a few hundred milliseconds at a time.
// There the page is painted with the CPU. A choice made in the environment
// stands.

#include <string_view>

namespace ordanex {

// The environment variable through which WebKit paints with the CPU.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether to ask WebKit for CPU painting: only when the machine has no GPU
// device and the environment does not set the variable already (`set_value`
// is its value, null when unset).
bool should_paint_with_cpu(bool has_gpu_device, const char* set_value);

// Whether the machine has a GPU device WebKit can draw with (a DRM render
// node under `dri_folder`).
bool has_gpu_device(std::string_view dri_folder = "/dev/dri");

// Sets the variable when should_paint_with_cpu() says so. Call before the
// first web view is made and before any thread starts.
void choose_page_painting();

}  // namespace ordanex
