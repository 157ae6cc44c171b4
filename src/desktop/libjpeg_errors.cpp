/*
 * Installs libjpeg callbacks that longjmp on a fatal error and drop every message. jump_out finds
 * the jmp_buf because cinfo->err points at manager, the first member of JpegErrorJump.
 */
#include "desktop/libjpeg_errors.hpp"

namespace ordanex {
namespace {

[[noreturn]] void jump_out(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrorJump*>(cinfo->err)->jump, 1); }
void stay_quiet(j_common_ptr, int) {}
void no_output(j_common_ptr) {}

}  // namespace

void use_jpeg_error_jump(j_common_ptr cinfo, JpegErrorJump& errors) {
  cinfo->err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jump_out;
  errors.manager.emit_message = stay_quiet;
  errors.manager.output_message = no_output;
}

}  // namespace ordanex
