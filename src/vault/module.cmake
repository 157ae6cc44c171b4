# AES-GCM and randomness from OpenSSL, password hashing from libargon2.
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
target_link_libraries(ordanex_vault PUBLIC OpenSSL::Crypto PkgConfig::ARGON2)
