// File services that fail the calls a test names and pass the rest on.
#include "platform/sim/faulty_file_services.hpp"

#include <algorithm>

namespace tovik::platform::sim {

namespace {

// Wraps another FileServices so that chosen calls fail on demand. File operations first ask
// fault_for, which counts the call and looks for a matching rule; on a match the error goes back
// and the inner call is skipped, except for close, which closes the inner file first. Files opened
// here come back in this wrapper, so their writes, flushes and closes meet the same rules through
// owner_, which must outlive them. Rules, counts, write limit and process id are shared behind
// mutex_.
class FaultyWritableFile final : public WritableFile {
 public:
  FaultyWritableFile(FaultyFileServices& owner, std::filesystem::path path,
                     std::unique_ptr<WritableFile> inner)
      : owner_(owner), path_(std::move(path)), inner_(std::move(inner)) {}

  IoResult<std::size_t> write(std::string_view bytes) override {
    if (auto error = owner_.fault_for(FileOp::write, path_)) return io_fail(*error);
    // Makes a short write: with a limit of 4, ten bytes become the first four, and the caller must
    // send the rest itself.
    if (auto limit = owner_.write_limit()) bytes = bytes.substr(0, *limit);
    // A limit of 0 ends here, reporting 0 bytes written without an error.
    if (bytes.empty()) return 0;
    return inner_->write(bytes);
  }

  IoStatus flush_to_disk() override {
    if (auto error = owner_.fault_for(FileOp::flush_to_disk, path_)) return io_fail(*error);
    return inner_->flush_to_disk();
  }

  IoStatus close() override {
    // A repeated close succeeds and is neither counted nor matched against the rules.
    if (closed_) return {};
    closed_ = true;
    auto result = inner_->close();
    // The descriptor is gone either way, as with a real close that reports an error.
    if (auto error = owner_.fault_for(FileOp::close, path_)) return io_fail(*error);
    return result;
  }

 private:
  FaultyFileServices& owner_;
  // The path the file was opened under. It does not follow a later rename, so rules must name the
  // old path.
  std::filesystem::path path_;
  std::unique_ptr<WritableFile> inner_;
  bool closed_ = false;
};

}  // namespace

FaultyFileServices::FaultyFileServices(FileServices& inner) : inner_(inner) {}

// The rule is used up by its first match; adding it twice fails two matching calls.
void FaultyFileServices::fail_next(FileOp op, std::string path_part, IoError error) {
  std::lock_guard lock(mutex_);
  rules_.push_back({op, std::move(path_part), std::move(error), true});
}

// Stays until clear(), and hides later rules that match the same calls, since the earliest match
// wins.
void FaultyFileServices::fail_always(FileOp op, std::string path_part, IoError error) {
  std::lock_guard lock(mutex_);
  rules_.push_back({op, std::move(path_part), std::move(error), false});
}

// Read afresh on each write, so it also affects files that are already open; nullopt lifts it.
void FaultyFileServices::limit_write_size(std::optional<std::size_t> max_bytes) {
  std::lock_guard lock(mutex_);
  write_limit_ = max_bytes;
}

void FaultyFileServices::set_process_id(std::optional<std::uint32_t> pid) {
  std::lock_guard lock(mutex_);
  pid_ = pid;
}

// Call counts are kept, so a test that counts after this must compare with an earlier value.
void FaultyFileServices::clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
  write_limit_.reset();
  pid_.reset();
}

std::size_t FaultyFileServices::calls(FileOp op) const {
  std::lock_guard lock(mutex_);
  return calls_[static_cast<std::size_t>(op)];
}

// Takes the decision and the count under one lock, so two threads cannot both use up the same
// one-time rule. The lock is released on return, before the caller goes on to the inner services.
std::optional<IoError> FaultyFileServices::fault_for(FileOp op, const std::filesystem::path& path,
                                                     const std::filesystem::path* other) {
  std::lock_guard lock(mutex_);
  // Counted before the rules are searched, so failed calls count as well.
  ++calls_[static_cast<std::size_t>(op)];
  auto matches = [&](const Rule& rule) {
    if (rule.op != op) return false;
    // A plain, case-sensitive substring test on the whole path: "log" also matches
    // "/tmp/catalog.txt". An empty part matches any path.
    if (path.native().find(rule.path_part) != std::string::npos) return true;
    return other != nullptr && other->native().find(rule.path_part) != std::string::npos;
  };
  auto it = std::find_if(rules_.begin(), rules_.end(), matches);
  if (it == rules_.end()) return std::nullopt;
  // Copied first, because erasing the rule destroys the error that `it` points to.
  IoError error = it->error;
  if (it->once) rules_.erase(it);
  return error;
}

std::optional<std::size_t> FaultyFileServices::write_limit() const {
  std::lock_guard lock(mutex_);
  return write_limit_;
}

IoStatus FaultyFileServices::create_directories(const std::filesystem::path& path) {
  if (auto error = fault_for(FileOp::create_directories, path)) return io_fail(*error);
  return inner_.create_directories(path);
}

IoResult<std::unique_ptr<WritableFile>> FaultyFileServices::create_for_writing(
    const std::filesystem::path& path) {
  if (auto error = fault_for(FileOp::create_for_writing, path)) return io_fail(*error);
  auto file = inner_.create_for_writing(path);
  // A genuine failure of the inner services passes through unchanged; only an opened file is
  // wrapped.
  if (!file) return io_fail(file.error());
  return std::make_unique<FaultyWritableFile>(*this, path, std::move(*file));
}

IoResult<std::unique_ptr<WritableFile>> FaultyFileServices::open_for_append(
    const std::filesystem::path& path) {
  if (auto error = fault_for(FileOp::open_for_append, path)) return io_fail(*error);
  auto file = inner_.open_for_append(path);
  if (!file) return io_fail(file.error());
  return std::make_unique<FaultyWritableFile>(*this, path, std::move(*file));
}

IoStatus FaultyFileServices::rename(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
  // A rule may name either the source or the target, and the call counts once even if both match.
  if (auto error = fault_for(FileOp::rename, from, &to)) return io_fail(*error);
  return inner_.rename(from, to);
}

IoStatus FaultyFileServices::remove_file(const std::filesystem::path& path) {
  if (auto error = fault_for(FileOp::remove_file, path)) return io_fail(*error);
  return inner_.remove_file(path);
}

IoStatus FaultyFileServices::remove_all(const std::filesystem::path& path) {
  if (auto error = fault_for(FileOp::remove_all, path)) return io_fail(*error);
  return inner_.remove_all(path);
}

IoStatus FaultyFileServices::hard_link(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto error = fault_for(FileOp::hard_link, from, &to)) return io_fail(*error);
  return inner_.hard_link(from, to);
}

IoResult<std::string> FaultyFileServices::read_file(const std::filesystem::path& path) {
  if (auto error = fault_for(FileOp::read_file, path)) return io_fail(*error);
  return inner_.read_file(path);
}

IoResult<std::unique_ptr<WritableFile>> FaultyFileServices::create_new_for_writing(
    const std::filesystem::path& path) {
  // Shares its operation with create_for_writing, so one rule or count covers both ways of
  // creating a file.
  if (auto error = fault_for(FileOp::create_for_writing, path)) return io_fail(*error);
  auto file = inner_.create_new_for_writing(path);
  if (!file) return io_fail(file.error());
  return std::make_unique<FaultyWritableFile>(*this, path, std::move(*file));
}

IoResult<std::filesystem::path> FaultyFileServices::canonical(const std::filesystem::path& path) {
  // Counts and fails as a metadata call.
  if (auto error = fault_for(FileOp::metadata, path)) return io_fail(*error);
  return inner_.canonical(path);
}

IoResult<BoundedRead> FaultyFileServices::read_file_bounded(const std::filesystem::path& path,
                                                            std::uint64_t max_bytes) {
  // Counts and fails as read_file does. An injected fault is an error, not the over-the-limit
  // result.
  if (auto error = fault_for(FileOp::read_file, path)) return io_fail(*error);
  return inner_.read_file_bounded(path, max_bytes);
}

IoResult<FileMetadata> FaultyFileServices::metadata(const std::filesystem::path& path) {
  if (auto error = fault_for(FileOp::metadata, path)) return io_fail(*error);
  return inner_.metadata(path);
}

IoResult<std::vector<std::string>> FaultyFileServices::list_directory(
    const std::filesystem::path& path) {
  if (auto error = fault_for(FileOp::list_directory, path)) return io_fail(*error);
  return inner_.list_directory(path);
}

std::uint32_t FaultyFileServices::process_id() {
  {
    // The inner block drops the lock before the inner services are asked. No rule applies here and
    // the call is not counted.
    std::lock_guard lock(mutex_);
    if (pid_) return *pid_;
  }
  return inner_.process_id();
}

}  // namespace tovik::platform::sim
