#pragma once
// An exFAT image mounted through FUSE, for tests (header only).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/temp_dir.hpp"

namespace ordanex::testing {

// An exFAT image mounted through FUSE (mount.exfat-fuse), as many systems
// mount an exFAT stick; unmounted after. Mounting needs /dev/fuse, the
// exFAT tools and, as root, a loop device.
class ExfatDisk {
 public:
  ExfatDisk() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_not_ = "/dev/fuse is not available";
      return;
    }
    const std::string image = (image_dir_.path() / "stick.img").string();
    const std::string mount_point = dir_.path().string();
    if (std::system(("truncate -s 64M '" + image + "' && mkfs.exfat '" + image + "' >/dev/null 2>&1").c_str()) != 0) {
      why_not_ = "mkfs.exfat (exfatprogs) cannot make an image";
      return;
    }
    // Run as root, mount.exfat-fuse asks for a block device.
    if (std::system(("mount.exfat-fuse '" + image + "' '" + mount_point + "' >/dev/null 2>&1").c_str()) == 0) {
      mounted_ = true;
      device_ = image;
      return;
    }
    std::FILE* loop = ::popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r");
    char name[64] = {};
    if (loop != nullptr) {
      if (std::fgets(name, sizeof name, loop) != nullptr) loop_ = std::string(name, std::strcspn(name, "\n"));
      ::pclose(loop);
    }
    if (loop_.empty()) {
      why_not_ = "mount.exfat-fuse cannot mount an image, and no loop device is free";
      return;
    }
    if (std::system(("mount.exfat-fuse '" + loop_ + "' '" + mount_point + "' >/dev/null 2>&1").c_str()) == 0) {
      mounted_ = true;
      device_ = loop_;
    } else {
      why_not_ = "mount.exfat-fuse (exfat-fuse) cannot mount here";
    }
  }
  ~ExfatDisk() {
    if (mounted_) (void)std::system(("umount '" + dir_.path().string() + "' 2>/dev/null").c_str());
    if (!loop_.empty()) (void)std::system(("losetup -d '" + loop_ + "' 2>/dev/null").c_str());
  }
  ExfatDisk(const ExfatDisk&) = delete;
  ExfatDisk& operator=(const ExfatDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Unplugged and plugged in again: unmounted and mounted anew, so the
  // mounting program numbers its files from the start again. Whether it
  // came back.
  bool remount() {
    if (!mounted_) return false;
    const std::string mount_point = dir_.path().string();
    mounted_ = std::system(("umount '" + mount_point + "' 2>/dev/null").c_str()) == 0 &&
               std::system(("mount.exfat-fuse '" + device_ + "' '" + mount_point + "' >/dev/null 2>&1").c_str()) == 0;
    return mounted_;
  }
  const std::string& why_not() const { return why_not_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir image_dir_;
  TempDir dir_;
  std::string loop_;
  std::string device_;  // the image or the loop device mounted
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace ordanex::testing
