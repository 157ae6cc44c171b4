#pragma once
// libjpeg reports a fatal error by calling back and expects the callback
// never to return: these route it to a jump back into the caller.

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs stdio's FILE declared first.
#include <jpeglib.h>

namespace ordanex {

struct JpegErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Makes `errors` the error handler of `cinfo`: a fatal error longjmps to
// errors.jump (the caller's setjmp), warnings and messages are dropped.
// Between the setjmp and libjpeg's calls the caller keeps only plain C
// state, so no destructor is ever skipped.
void use_jpeg_error_jump(j_common_ptr cinfo, JpegErrorJump& errors);

}  // namespace ordanex
