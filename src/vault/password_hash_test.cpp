/*
 * Tests hashing and verifying the vault password hash. Texts made by the argon2 command line tool
 * in every variant and version must verify, while malformed texts and excessive costs must not.
 * Our own texts must have a fixed form and a fresh salt. Where the tool is installed, they must
 * match what it makes from the same salt. Two helpers run the tool over pipes and decode the
 * unpadded Base64 salt.
 */
#include "vault/password_hash.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "base/log.hpp"

// Handed to the spawned tool so it runs with the test's environment.
extern char** environ;

namespace ordanex {
namespace {

// Texts made by Debian's `argon2` command line tool from the password
// "pässword" and the salt "ordanex-fixture".
constexpr std::string_view kToolPassword = "pässword";

TEST(PasswordHash, VerifiesEveryVariantAndVersionTheToolMakes) {
  const std::string texts[] = {
      "$argon2i$v=16$m=256,t=2,p=2$b3JkYW5leC1maXh0dXJl$QMr7FwZxjjVv05AWswuMR37hgwDpHgX/T4DdZnr5qAs",
      "$argon2d$v=16$m=256,t=2,p=2$b3JkYW5leC1maXh0dXJl$woUAFnVvXNidbZZHh+ra7N93bEYm/TI5UZMhdybG+kU",
      "$argon2id$v=16$m=256,t=2,p=2$b3JkYW5leC1maXh0dXJl$RvGGGKj3JbCrJthoLlGR56dsCxF4F3KOKo1D9Mf9rhs",
      "$argon2i$v=19$m=256,t=2,p=2$b3JkYW5leC1maXh0dXJl$Pf+jKDlH1Paha8HdM0BJ1VkohwX+fERKDZK9iM4hk0s",
      "$argon2d$v=19$m=256,t=2,p=2$b3JkYW5leC1maXh0dXJl$+DoRpHcXJQvlP6U+qyGJLZGOcvGa2392iVfLKoTW88Y",
      "$argon2id$v=19$m=256,t=2,p=2$b3JkYW5leC1maXh0dXJl$zVq9MI98t3Mhkb2geaePkopcwoN83WODerCVU6KXJeU",
      // No version field: the older form, version 16.
      "$argon2i$m=256,t=2,p=2$b3JkYW5leC1maXh0dXJl$QMr7FwZxjjVv05AWswuMR37hgwDpHgX/T4DdZnr5qAs",
      // The most passes and lanes a stored hash may ask for.
      "$argon2id$v=19$m=128,t=16,p=16$b3JkYW5leC1maXh0dXJl$+KQJMYcwolVbIHq7r5geE3aL68sG9PtFMsBKrksf74M",
      // Our own cost.
      "$argon2id$v=19$m=19456,t=2,p=1$b3JkYW5leC1maXh0dXJl$paKQgrqhGu/hKM9I4tVJAGwXeiHkr67snCRaV3OTjmk",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(verify_password(text, SecretText(kToolPassword)));
    // One letter differs from the right password, so each text must also reject a near miss.
    EXPECT_FALSE(verify_password(text, SecretText("passsword")));
  }
  // The variant is part of the text: the argon2i hash under the argon2d name does not verify.
  EXPECT_FALSE(
      verify_password("$argon2d$v=19$m=256,t=2,p=2$b3JkYW5leC1maXh0dXJl$Pf+jKDlH1Paha8HdM0BJ1VkohwX+fERKDZK9iM4hk0s",
                      SecretText(kToolPassword)));
}

TEST(PasswordHash, TextsThatAreNotArgon2HashesNeverVerify) {
  const std::string texts[] = {
      "",
      "pässword",
      "$2b$10$N9qo8uLOickgx2ZMRZoMyeIjZAgcfl7p92ldGxad68LJZdL17lhWy",
      "$argon2x$v=19$m=256,t=2,p=2$b3JkYW5leC1maXh0dXJl$zVq9MI98t3Mhkb2geaePkopcwoN83WODerCVU6KXJeU",
      "$argon2id$v=19$m=256,t=2,p=2$b3JkYW5leC1maXh0dXJl",
      "$argon2id$v=19$m=256,t=2,p=2$",
      "$argon2id$v=19$m=,t=2,p=2$b3JkYW5leC1maXh0dXJl$zVq9MI98t3Mhkb2geaePkopcwoN83WODerCVU6KXJeU",
      "$argon2id$v=19$m=99999999999,t=2,p=2$b3JkYW5leC1maXh0dXJl$zVq9MI98t3Mhkb2geaePkopcwoN83WODerCVU6KXJeU",
      "$argon2id$v=19$t=2,m=256,p=2$b3JkYW5leC1maXh0dXJl$zVq9MI98t3Mhkb2geaePkopcwoN83WODerCVU6KXJeU",
      "$argon2id$v=19$m=256,t=2,p=2$b3JkYW5leC1maXh0dXJl$zVq9MI98t3Mhkb2geaePkopcwoN83WODerCVU6KXJe!",
      std::string("$argon2id$v=19$m=256,t=2,p=2$b3JkYW5leC1maXh0dXJl$zVq9MI98t3Mhkb2geaePkopcwoN83WODerCVU6KXJeU\0x",
                  94),
      " $argon2id$v=19$m=256,t=2,p=2$b3JkYW5leC1maXh0dXJl$zVq9MI98t3Mhkb2geaePkopcwoN83WODerCVU6KXJeU",
  };
  log::ScopedCapture capture;
  // Each text is refused by the parser or by the library, and none may log, since only an
  // excessive cost warns.
  for (const std::string& text : texts) EXPECT_FALSE(verify_password(text, SecretText(kToolPassword))) << text;
  EXPECT_TRUE(capture.events().empty());
}

TEST(PasswordHash, ACostBeyondTheLimitsIsRefusedWithAWarning) {
  struct Case {
    std::string params;
    std::string memory, passes, lanes;
  };
  // Each case goes one past a limit or far beyond it. 1048577 KiB is one more than the memory
  // limit, 17 is one more than the pass and lane limits, and 4294967295 is the largest value 32
  // bits hold.
  const Case cases[] = {
      {"m=1048577,t=2,p=1", "1048577", "2", "1"}, {"m=4294967295,t=2,p=1", "4294967295", "2", "1"},
      {"m=256,t=17,p=2", "256", "17", "2"},       {"m=256,t=4000000000,p=2", "256", "4000000000", "2"},
      {"m=256,t=2,p=17", "256", "2", "17"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    log::ScopedCapture capture;
    const std::string text =
        "$argon2id$v=19$" + c.params + "$b3JkYW5leC1maXh0dXJl$zVq9MI98t3Mhkb2geaePkopcwoN83WODerCVU6KXJeU";
    EXPECT_FALSE(verify_password(text, SecretText(kToolPassword)));
    const auto warned = capture.with_message("refusing a password hash with excessive cost");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, log::Level::kWarn);
    EXPECT_EQ(warned[0].field_value("memoryKib"), c.memory);
    EXPECT_EQ(warned[0].field_value("passes"), c.passes);
    EXPECT_EQ(warned[0].field_value("lanes"), c.lanes);
    for (const auto& event : capture.events()) {
      // No log field may carry any part of the salt text.
      for (const auto& field : event.fields) EXPECT_EQ(field.value.find("b3Jk"), std::string::npos);
    }
  }
}

TEST(PasswordHash, OurTextHasTheFixedFormAndAFreshSaltEachTime) {
  const SecretText password("éé");  // two characters, four bytes
  auto first = hash_password(password);
  auto second = hash_password(password);
  ASSERT_TRUE(first && second);
  for (const std::string& text : {*first, *second}) {
    // 16 salt bytes make 22 Base64 characters and 32 hash bytes make 43. With the 31-character
    // prefix and the '$' between salt and hash, that gives 31 + 22 + 1 + 43 = 97.
    EXPECT_EQ(text.size(), 97u) << text;
    EXPECT_TRUE(text.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << text;
    // Searching from position 31, past the '=' signs of the cost fields, must find none in salt or
    // hash.
    EXPECT_EQ(text.find('=', 31), std::string::npos) << text;  // Base64 without padding
    EXPECT_TRUE(verify_password(text, password));
    EXPECT_FALSE(verify_password(text, SecretText("ee")));
  }
  EXPECT_NE(*first, *second);
}

// Runs `argv` with `input` on its standard input and gives its standard output.
std::optional<std::string> run_tool(std::vector<std::string> argv, std::string_view input) {
  std::signal(SIGPIPE, SIG_IGN);  // a tool that exits early must not end the test program
  int in[2], out[2];
  if (pipe(in) != 0) return std::nullopt;
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copies of the child's ends, so reading sees end of file once the child
  // exits.
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    return std::nullopt;
  }
  (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  std::string output;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A tool that fails or dies on a signal gives nullopt, like one that could not start.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string padded(text);
  while (padded.size() % 4 != 0) padded += '=';
  std::string out(padded.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size()));
  if (n < 0) return std::nullopt;
  // The decoded length includes a zero byte for each added '='. Removing them gives 24 / 4 * 3 - 2
  // = 16 bytes for a salt.
  out.resize(static_cast<std::size_t>(n) - (padded.size() - text.size()));
  return out;
}

TEST(PasswordHash, TheToolMakesTheSameTextFromOurSalt) {
  // A run with a fixed salt only probes whether the tool is present and works.
  if (!run_tool({"argon2", "probe-salt", "-id", "-t", "1", "-k", "8", "-e"}, "x")) {
    GTEST_SKIP() << "Debian's argon2 tool is not installed";
  }
  const SecretText password("tränenüberströmt 🔑");
  // The tool takes the salt as an argument: draw until it holds no NUL byte.
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto ours = hash_password(password);
    ASSERT_TRUE(ours);
    const std::string_view text = *ours;
    // In our fixed-cost text, the first '$' at or after position 20 ends the cost fields at
    // position 30. So the salt spans positions 31 to 52.
    const std::size_t salt_start = text.find('$', 20) + 1;
    const std::size_t salt_end = text.find('$', salt_start);
    auto salt = base64_decode(text.substr(salt_start, salt_end - salt_start));
    ASSERT_TRUE(salt);
    ASSERT_EQ(salt->size(), 16u);
    // A salt with a NUL byte cannot be passed as an argument, so another hash is drawn.
    if (salt->find('\0') != std::string::npos) continue;
    auto tool =
        run_tool({"argon2", *salt, "-id", "-t", "2", "-k", "19456", "-p", "1", "-l", "32", "-e"}, password.view());
    ASSERT_TRUE(tool);
    EXPECT_EQ(*tool, *ours);
    return;
  }
  FAIL() << "every salt held a NUL byte";
}

}  // namespace
}  // namespace ordanex
