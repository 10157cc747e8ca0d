// A fresh folder under the system's temporary folder for the files a test
// makes, removed with everything in it when the folder object goes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace ka::test {

class TempFolder {
 public:
  // The folder's name starts with `prefix`. The default holds a space, so
  // that every path made in it does too and nothing may split a path.
  explicit TempFolder(std::string_view prefix = "kalmeno test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }
  // The path of `name` inside the folder.
  std::string Path(std::string_view name) const { return (dir_ / name).string(); }
  std::string operator/(std::string_view name) const { return Path(name); }
  // Writes `content` to `name` inside the folder; its path.
  std::string File(std::string_view name, std::string_view content) const;

 private:
  std::filesystem::path dir_;
};

// The whole of a file, bytes as they are; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view content);

// Adds one folder for a whole suite to any fixture: made before the
// suite's first test, removed after its last, for files that are costly to
// make and that the tests only read.
template <class Base = ::testing::Test>
class WithSuiteFolder : public Base {
 protected:
  static void SetUpTestSuite() {
    Base::SetUpTestSuite();
    folder_ = std::make_unique<TempFolder>();
  }
  static void TearDownTestSuite() {
    folder_.reset();
    Base::TearDownTestSuite();
  }
  static std::string PathOf(std::string_view name) { return folder_->Path(name); }

 private:
  static inline std::unique_ptr<TempFolder> folder_;
};

}  // namespace ka::test
