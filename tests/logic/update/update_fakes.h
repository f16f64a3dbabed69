#pragma once
// Stand-ins for the window and the OS services of the update hand-over. They
// share one event log, so a test can check what happened in which order.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "logic/download_controller.h"
#include "logic/download_window.h"
#include "logic/os_error.h"
#include "logic/os_services.h"
#include "logic/script_template.h"
#include "logic/status_texts.h"
#include "logic/update_hand_over.h"
#include "logic/update_window.h"

namespace qiro::testing {

using EventLog = std::vector<std::string>;

class FakeUpdateWindow final : public UpdateWindow {
 public:
  explicit FakeUpdateWindow(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}

  void repaint_progress() override {
    log_->push_back("repaint");
    if (repaint_fails) throw std::runtime_error("the bar cannot be repainted");
  }
  void set_timer_enabled(bool enabled) override {
    timer_enabled = enabled;
    log_->push_back(enabled ? "timer on" : "timer off");
  }
  bool is_destination_selected(Destination destination) override { return selected == destination; }
  std::vector<Text> template_lines() override { return lines; }
  void set_template_line(int index, const Text& line) override { lines.at(static_cast<std::size_t>(index)) = line; }
  void process_messages() override {
    log_->push_back("messages");
    if (on_process_messages) on_process_messages();
  }
  void terminate_application() override { log_->push_back("terminate"); }

  bool repaint_fails = false;
  void set_download_enabled(bool enabled) override {
    download_enabled = enabled;
    log_->push_back(enabled ? "download on" : "download off");
  }
  void create_http_client() override { log_->push_back("new http client"); }

  // One radio group: selecting a button clears the others; nullopt: none.
  std::optional<Destination> selected = Destination::Desktop;
  std::vector<Text> lines = script_template_lines();
  bool timer_enabled = true;
  bool download_enabled = false;
  Text status = u"ダウンロード完了";
  std::function<void()> on_process_messages;

 private:
  std::shared_ptr<EventLog> log_;
};

// The download controller's hand-offs as the update tests see them: what
// the controller puts into the status panel lands in the update window's
// `status`, in the same event log. The controller shows nothing else after a
// failed hand-over; anything else it asks is logged as unexpected.
class StatusPanelWindow final : public DownloadWindow {
 public:
  StatusPanelWindow(std::shared_ptr<EventLog> log, std::shared_ptr<FakeUpdateWindow> window)
      : log_(std::move(log)), window_(std::move(window)) {}

  void show(const DisplayChanges& changes) override {
    for (const DisplayChange& change : changes) {
      if (change.kind != DisplayChange::Kind::Status) continue;
      window_->status = change.text;
      log_->push_back("status");
    }
  }
  void set_download_enabled(bool) override { log_->push_back("unexpected controller set_download_enabled"); }
  bool is_destination_selected(Destination) override {
    log_->push_back("unexpected controller is_destination_selected");
    return false;
  }
  void release_http_client() override { log_->push_back("unexpected controller release_http_client"); }

 private:
  std::shared_ptr<EventLog> log_;
  std::shared_ptr<FakeUpdateWindow> window_;
};

class FakeDesktop final : public DesktopFolderSource {
 public:
  explicit FakeDesktop(Text path) : path(std::move(path)) {}
  Text desktop_folder() override {
    ++lookups;
    if (fails) throw OsError("reading the desktop folder", 0x80004005, "unspecified error");
    return path;
  }
  Text path;
  bool fails = false;
  int lookups = 0;
};

class FakeExecutable final : public ExecutablePathSource {
 public:
  explicit FakeExecutable(Text path) : path(std::move(path)) {}
  Text executable_path() override { return path; }
  Text path;
};

// Hands out a string's bytes in small pieces, as a file would in chunks.
class StringReader final : public ByteReader {
 public:
  explicit StringReader(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    const std::size_t count = bytes_.copy(buffer, std::min<std::size_t>(capacity, 7), offset_);
    offset_ += count;
    return count;
  }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

// The hand-over writes update.bat and reads the packages it checks; the rest
// must not be used.
class FakeFiles final : public FileSystem {
 public:
  explicit FakeFiles(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}

  void create_folder_tree(const Text&) noexcept override { log_->push_back("unexpected create_folder_tree"); }
  void create_folder(const Text&, FolderAccess) override { log_->push_back("unexpected create_folder"); }
  std::optional<AccessFacts> access_facts(const Text& path) override {
    if (unreadable_facts.count(path) != 0) throw std::runtime_error("access denied");
    const auto found = facts.find(path);
    if (found == facts.end()) return std::nullopt;
    return found->second;
  }
  void set_folder_access(const Text&, FolderAccess) override { log_->push_back("unexpected set_folder_access"); }
  void empty_folder(const Text&) override { log_->push_back("unexpected empty_folder"); }
  bool delete_file(const Text&) noexcept override {
    log_->push_back("unexpected delete_file");
    return false;
  }
  void delete_if_present(const Text&) override { log_->push_back("unexpected delete_if_present"); }
  std::optional<FileIdentity> file_identity(const Text& path) noexcept override {
    const auto found = identities.find(path);
    if (found == identities.end()) return std::nullopt;
    return found->second;
  }
  void replace_file(const Text&, const Text&) override { log_->push_back("unexpected replace_file"); }
  std::unique_ptr<PackageFile> create_package_file(const Text&) override {
    throw std::logic_error("the hand-over creates no package file");
  }
  ContinuedFile open_package_file_to_continue(const Text&) override {
    throw std::logic_error("the hand-over continues no package file");
  }
  std::unique_ptr<ByteReader> open_for_reading(const Text& path) override {
    const auto found = packages.find(path);
    if (found == packages.end()) {
      throw OsError("opening " + text_to_utf8(path), 2, "The system cannot find the file specified.");
    }
    return std::make_unique<StringReader>(found->second);
  }
  void write_file(const Text& path, const std::string& bytes) override {
    log_->push_back("write " + text_to_utf8(path));
    if (unwritable.count(path) != 0) throw OsError("writing " + text_to_utf8(path), 5, "Access is denied.");
    if (held_writes > 0) {
      --held_writes;
      throw OsError("writing " + text_to_utf8(path), 32, "in use", FileHold::HeldByAnother);
    }
    written.push_back({path, bytes});
  }

  struct Written {
    Text path;
    std::string bytes;
  };
  std::vector<Written> written;
  std::set<Text> unwritable;
  int held_writes = 0;                      // the next writes that meet another program's hold
  std::map<Text, std::string> packages;     // the files there are to read, by path
  std::map<Text, AccessFacts> facts;        // what access_facts finds, by path; elsewhere nothing
  std::set<Text> unreadable_facts;          // access_facts throws for these
  std::map<Text, FileIdentity> identities;  // what file_identity finds, by path; elsewhere nothing

 private:
  std::shared_ptr<EventLog> log_;
};

class FakeLauncher final : public ProcessLauncher {
 public:
  FakeLauncher(std::shared_ptr<EventLog> log, std::string name) : log_(std::move(log)), name_(std::move(name)) {}
  std::int32_t launch(const Text& command_line, std::int32_t window_style) noexcept override {
    log_->push_back(name_ + " " + text_to_utf8(command_line) + " style " + std::to_string(window_style));
    return process_id;
  }
  std::int32_t process_id = 4242;

 private:
  std::shared_ptr<EventLog> log_;
  std::string name_;
};

class FakeShortPaths final : public ShortPathSource {
 public:
  std::optional<Text> short_path(const Text& path) override {
    const auto found = forms.find(path);
    if (found == forms.end()) return std::nullopt;
    return found->second;
  }
  std::map<Text, Text> forms;
};

// Timer1's ticks until the update routine is no longer under way (its
// package checked on the hand-over's own thread); false when it still is
// after 10 s.
inline bool tick_until_settled(UpdateHandOver& hand_over) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  hand_over.Timer1Timer();
  while (hand_over.busy()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    hand_over.Timer1Timer();
  }
  return true;
}

// The event log without the watcher's repaints, whose number depends on the
// ticks a check took.
inline EventLog without_repaints(const EventLog& log) {
  EventLog rest;
  std::copy_if(log.begin(), log.end(), std::back_inserter(rest), [](const std::string& e) { return e != "repaint"; });
  return rest;
}

}  // namespace qiro::testing
