// Sealing and opening a large file as a vault file, against the same
// streamed AES-256-GCM work done directly with OpenSSL in the same process,
// and the peak memory of each, which must not grow with the file.
//   ordanex-vault-bench SIZE_MIB FOLDER
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vault/vault_file.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

// Writes `mib` MiB of pseudo-random 64-bit words to `path`, refilling one 1 MiB buffer for each
// MiB, so memory stays at one block whatever the file size.
void make_file(const stdfs::path& path, std::uint64_t mib) {
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  // The xorshift state carries over from block to block and must start nonzero, since a zero state
  // only ever yields zero.
  std::uint64_t x = 0x9e3779b97f4a7c15u;
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t i = 0; i < mib; ++i) {
    for (auto& word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

// What `openssl enc` would do with a GCM cipher: read, encrypt or decrypt
// in blocks, write, then flush the result to disk.
bool reference_stream(const stdfs::path& from, const stdfs::path& to, bool encrypt) {
  // Only the first byte of key and IV is set and the rest are zero; both directions use the same
  // values, so decrypting runs the same keystream over the sealed bytes.
  unsigned char key[32] = {1}, iv[12] = {2}, tag[16] = {};
  std::FILE* in = std::fopen(from.c_str(), "rb");
  std::FILE* out = std::fopen(to.c_str(), "wb");
  if (in == nullptr || out == nullptr) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (encrypt) {
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
  } else {
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
  }
  // Works in 256 KiB chunks; the 16 spare bytes in `result` leave room for update output beyond
  // one chunk.
  std::vector<unsigned char> buffer(256 * 1024), result(256 * 1024 + 16);
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    int produced = 0;
    if (encrypt) {
      EVP_EncryptUpdate(ctx, result.data(), &produced, buffer.data(), static_cast<int>(n));
    } else {
      EVP_DecryptUpdate(ctx, result.data(), &produced, buffer.data(), static_cast<int>(n));
    }
    std::fwrite(result.data(), 1, static_cast<std::size_t>(produced), out);
  }
  int produced = 0;
  if (encrypt) {
    EVP_EncryptFinal_ex(ctx, result.data(), &produced);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
  } else {
    // GCM compares the expected tag inside DecryptFinal_ex, so it must be set before that call.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
    EVP_DecryptFinal_ex(ctx, result.data(), &produced);  // the tag is made up: its check fails, as work it counts
  }
  EVP_CIPHER_CTX_free(ctx);
  std::fflush(out);
  // fflush first hands the stdio buffer to the kernel, then fsync waits for the data to reach
  // disk; in the other order, bytes still buffered would not be covered.
  fsync(fileno(out));
  std::fclose(out);
  std::fclose(in);
  return true;
}

// Wall time of one run on the steady clock; a run that returns false ends the program with status
// 1, so a failed run is never timed.
double seconds(const std::function<bool()>& work) {
  const auto start = Clock::now();
  if (!work()) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident memory of `work` run in a child process, in MiB.
double peak_mib(const std::function<bool()>& work) {
  const pid_t pid = fork();
  // The child leaves with _exit, so it runs no atexit handlers or static destructors and does not
  // flush stdio buffers copied from the parent.
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a measured run failed\n");
    std::exit(1);
  }
  // wait4 reports that child's own peak resident set, which Linux gives in KiB, so 65536 becomes
  // 64.0 MiB.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SIZE_MIB FOLDER\n", argv[0]);
    return 2;
  }
  const std::uint64_t mib = std::strtoull(argv[1], nullptr, 10);
  const stdfs::path dir = argv[2];
  stdfs::create_directories(dir);
  const stdfs::path plain = dir / "plain.bin", vault = dir / "plain.bin.vault", back = dir / "back.bin";
  const stdfs::path ref_sealed = dir / "ref.sealed", ref_opened = dir / "ref.opened";
  const ordanex::SecretText password("bench password");
  // Removes every output but the plain file; a path that does not exist is skipped without error.
  auto clean = [&] {
    for (const auto& p : {vault, back, ref_sealed, ref_opened}) stdfs::remove(p);
  };
  make_file(plain, mib);
  clean();

  auto seal = [&] { return encrypt_file_to_vault(plain, vault, password).has_value(); };
  auto open = [&] { return decrypt_vault_to_file(vault, back, password).has_value(); };
  // Seal is measured first because open reads the vault file that the seal child wrote.
  const double seal_peak = peak_mib(seal);
  const double open_peak = peak_mib(open);
  clean();

  // Warm the page cache for both, then alternate.
  reference_stream(plain, ref_sealed, true);
  double ours_seal = 1e9, ours_open = 1e9, ref_seal = 1e9, ref_open = 1e9;
  // Each round removes all outputs and then alternates reference and vault runs, each open reading
  // what its seal wrote earlier in the round; only the fastest of the three rounds counts.
  for (int run = 0; run < 3; ++run) {
    clean();
    ref_seal = std::min(ref_seal, seconds([&] { return reference_stream(plain, ref_sealed, true); }));
    ours_seal = std::min(ours_seal, seconds(seal));
    ref_open = std::min(ref_open, seconds([&] { return reference_stream(ref_sealed, ref_opened, false); }));
    ours_open = std::min(ours_open, seconds(open));
  }
  clean();
  stdfs::remove(plain);

  const double size = static_cast<double>(mib);
  std::printf("file %llu MiB, best of 3\n", static_cast<unsigned long long>(mib));
  // The ratio compares times: reference 2.0 s and vault 2.5 s give 0.80x, which is vault
  // throughput over reference throughput.
  std::printf("seal   ordanex %7.0f MiB/s, openssl stream %7.0f MiB/s, ratio %.2fx (target >= 0.8x)\n",
              size / ours_seal, size / ref_seal, ref_seal / ours_seal);
  std::printf("open   ordanex %7.0f MiB/s, openssl stream %7.0f MiB/s, ratio %.2fx (target >= 0.8x)\n",
              size / ours_open, size / ref_open, ref_open / ours_open);
  std::printf("peak memory: seal %.1f MiB, open %.1f MiB (target <= 64 MiB)\n", seal_peak, open_peak);
  return 0;
}
