#pragma once
// The reasons a verdict gives, in the order the steps added them, in the
// space of one pointer.
//
// Nearly every file of an analysis gives one of a handful of lists
// (["Extension .jpg", "File signature confirms the type"], ...), and each
// list is held twice, by the classification and by the plan item. A
// ReasonList is a handle to an immutable list stored once for the whole
// process: equal lists share one stored copy, so copying a list, comparing
// two lists and holding a list in every record of a plan cost one pointer.
//
// Stored lists live as long as the program and are never freed. The store
// grows only with distinct lists (and the shorter lists they were built
// from); that is bounded in practice, since every list is built from fixed
// texts, extensions, MIME types, keywords and rule names.
//
// Reads like a sequence of texts: size, empty, begin/end and operator[]
// over std::string, back, and texts() for the whole list. A list is never
// changed in place: with() gives the list with one more reason, and
// push_back rebinds this handle to that list, so other holders keep theirs.
//
// Thread-safe: any thread may build, copy and read lists at any time; the
// classification's workers build theirs side by side.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ordanex {

class ReasonList {
 public:
  using value_type = std::string;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;
  using size_type = std::size_t;

  ReasonList() noexcept = default;  // no reasons
  ReasonList(std::initializer_list<std::string_view> reasons);
  explicit ReasonList(std::span<const std::string> reasons);

  // This list followed by `reason`.
  [[nodiscard]] ReasonList with(std::string_view reason) const;
  void push_back(std::string_view reason) { *this = with(reason); }

  // The stored texts; valid for the rest of the program.
  const std::vector<std::string>& texts() const noexcept { return list_ ? list_->texts : empty_texts(); }

  std::size_t size() const noexcept { return list_ ? list_->texts.size() : 0; }
  bool empty() const noexcept { return list_ == nullptr; }
  const_iterator begin() const noexcept { return texts().begin(); }
  const_iterator end() const noexcept { return texts().end(); }
  const std::string& operator[](std::size_t i) const { return list_->texts[i]; }  // i < size()
  const std::string& back() const { return list_->texts.back(); }                 // !empty()

  // Equal lists are the same stored list.
  friend bool operator==(ReasonList a, ReasonList b) noexcept { return a.list_ == b.list_; }

 private:
  // One stored list, at least one reason long; never changed or freed.
  struct Stored {
    std::vector<std::string> texts;
  };

  explicit ReasonList(const Stored* list) noexcept : list_(list) {}
  static const std::vector<std::string>& empty_texts() noexcept;

  const Stored* list_ = nullptr;  // null: no reasons
};

}  // namespace ordanex
