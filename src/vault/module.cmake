# AES-GCM and randomness from OpenSSL, password hashing from libargon2.
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
target_link_libraries(ordanex_vault PUBLIC OpenSSL::Crypto PkgConfig::ARGON2)

# bench/vault runs it: sealing and opening a large file against OpenSSL's own stream.
if(ORDANEX_BENCH)
  add_executable(ordanex-vault-bench ${PROJECT_SOURCE_DIR}/bench/vault_bench.cpp)
  target_link_libraries(ordanex-vault-bench PRIVATE ordanex_vault)
endif()
