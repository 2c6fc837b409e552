// The program as `make run` builds it, started as its own process on a
// temporary data folder with the browser transport, and looked at only from
// outside: its local API, and its pages' command channel with each window's
// token as the served page carries it. These tests catch wiring that the
// in-process tests, which build their own services, cannot see.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/json.hpp"
#include "support/loopback_http_server.hpp"
#include "support/pet_package_builder.hpp"
#include "support/raw_http_client.hpp"
#include "support/temp_dir.hpp"

namespace tovik::program {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;
using namespace std::chrono_literals;

// Both paths are compiled in as macros by the build, so the tests don't depend on the folder they
// are run from.
const fs::path kExecutable = TOVIK_PROGRAM_EXE;
const fs::path kAssets = TOVIK_ASSETS_DIR;

// Binary mode keeps the bytes exact, since the results are compared with HTTP bodies. A file that
// cannot be opened gives an empty string, not an error.
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One running program: its process, its error-stream lines, its ports.
class Program {
 public:
  // Entries in `environment` win over the values the constructor sets itself, and `executable`
  // lets a test run a copy of the program from elsewhere.
  struct Options {
    std::map<std::string, std::string> environment;
    fs::path executable = kExecutable;
  };

  explicit Program(const test_support::TempDir& root) : Program(root, Options{}) {}
  // Returns as soon as the process is spawned. The ports are still unknown then, so call
  // wait_started() before any request.
  Program(const test_support::TempDir& root, Options options) {
    fs::create_directories(root / "appdata");
    fs::create_directories(root / "tmp");
    // The child inherits the test's own environment, with its data and temporary folders moved
    // under `root`.
    auto env = test_support::current_environment();
    env["APPDATA"] = (root / "appdata").string();
    env["TMPDIR"] = (root / "tmp").string();
    // No fixed port is asked for; the real one is read from the line the program prints on its
    // error stream.
    env["TOVIKFELBA_RUNTIME_PORT"] = "0";
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    // Applied last, so a test can replace any of the values above.
    for (const auto& [k, v] : options.environment) env[k] = v;
    const test_support::Child child =
        test_support::spawn_child({options.executable.string(), "--transport=browser"},
                                  {.environment = std::move(env), .capture = 2, .quiet_output = true});
    // Thrown before the reader thread exists, because the destructor does not run for a
    // constructor that throws and could not join it.
    if (child.pid == 0) throw std::runtime_error("spawn " + options.executable.string());
    pid_ = child.pid;
    // The pipe has to be drained for the whole run: once its buffer filled up, the program would
    // block on its next write to the error stream.
    reader_ = std::thread([this, fd = child.read_end] { read_lines(fd); });
  }

  // The process is ended before the join because the reader returns only when its read fails or
  // reaches the end of the stream. Asking exited() first avoids signalling a pid that has already
  // been reaped and may belong to another process.
  ~Program() {
    if (!exited()) {
      ::kill(pid_, SIGKILL);
      (void)wait_for_exit(10s);
    }
    if (reader_.joinable()) reader_.join();
  }

  // Waits for the local API and the six windows' addresses.
  bool wait_started(std::chrono::milliseconds limit = 30s) {
    std::unique_lock hold(mutex_);
    // `ended_` is part of the condition so that a program which dies at startup fails the wait at
    // once instead of using up the limit. Having ended counts as failure even if both ports and
    // pages were printed before.
    return changed_.wait_for(hold, limit, [&] { return (api_port_ != 0 && pages_.size() == 6) || ended_; }) &&
           !ended_;
  }

  std::uint16_t api_port() {
    std::lock_guard hold(mutex_);
    return api_port_;
  }

  std::string output() {
    std::lock_guard hold(mutex_);
    return output_;
  }

  // The token the window's served page carries.
  std::string token(const std::string& label) {
    // The address is copied under the lock and the lock dropped before the request, so the reader
    // thread can go on storing output during the exchange. An unknown label makes at() throw.
    std::string url;
    {
      std::lock_guard hold(mutex_);
      url = pages_.at(label);
    }
    const std::smatch m = match(url, R"(^http://127\.0\.0\.1:(\d+)(/.*)$)");
    // Kept as a member because pages_host() and the POST in invoke() need it too.
    pages_port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
    const auto reply = test_support::parse_raw_reply(test_support::exchange(
        pages_port_, "GET " + std::string(m[2]) + " HTTP/1.1\r\nHost: " + pages_host() + "\r\nConnection: close\r\n\r\n"));
    if (!reply) return {};
    // Takes the first lowercase hex token in the page. A page without one gives an empty string,
    // the same as no reply.
    const std::smatch t = match(reply->body, R"re("token":"([0-9a-f]+)")re");
    return t.empty() ? std::string() : std::string(t[1]);
  }

  // A command as the window's page calls it: {"ok":..., "value"|"error":...},
  // or none when the connection ended without a reply.
  std::optional<json::Value> invoke(const std::string& label, const std::string& cmd,
                                    const json::Value& args = json::Value::object(),
                                    std::chrono::milliseconds limit = 30s) {
    // Has to come before the request is built: token() also sets `pages_port_`, which the
    // connection and the Host header below use. The page is fetched anew for each command, and
    // `limit` does not cover that fetch, just the POST.
    const std::string token_text = token(label);
    const std::string body = json::to_compact(json::Value{{"cmd", cmd}, {"args", args}});
    const auto reply = test_support::parse_raw_reply(test_support::exchange(
        pages_port_,
        "POST /ipc/invoke HTTP/1.1\r\nHost: " + pages_host() + "\r\nX-Tovik-Token: " + token_text +
            "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body,
        limit));
    if (!reply) return std::nullopt;
    // A reply whose body is not JSON also comes back as none, so callers can't tell it from a lost
    // connection.
    auto parsed = json::parse(reply->body);
    if (!parsed) return std::nullopt;
    return *parsed;
  }

  // `extra_headers` is pasted into the request as it stands, so each header in it must end with
  // "\r\n". When no reply can be parsed the result is a default-constructed RawReply, which lets
  // tests check its fields without testing for a value first.
  test_support::RawReply api(const std::string& path, const std::string& extra_headers = {},
                             std::optional<std::uint16_t> port = {}) {
    const std::uint16_t to = port.value_or(api_port());
    const auto reply = test_support::parse_raw_reply(test_support::exchange(
        to, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(to) + "\r\n" + extra_headers +
                "Connection: close\r\n\r\n"));
    return reply.value_or(test_support::RawReply{});
  }

  // Doesn't block. Once the end has been seen, the stored status answers without another waitpid.
  bool exited() { return exit_status_.has_value() || poll_exit(); }

  // The exit code once the process ended within `limit`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The process is polled before the clock is looked at, so even a zero limit gets one check.
    while (!poll_exit()) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
    // Death by signal is reported the way shells do it: SIGKILL, number 9, gives 137, which keeps
    // it apart from a normal exit with code 0.
    return WIFEXITED(*exit_status_) ? WEXITSTATUS(*exit_status_) : 128 + WTERMSIG(*exit_status_);
  }

 private:
  // The result holds iterators into `text`, so the caller's string must outlive it; don't pass a
  // temporary.
  static std::smatch match(const std::string& text, const char* pattern) {
    std::smatch m;
    std::regex_search(text, m, std::regex(pattern));
    return m;
  }
  std::string pages_host() const { return "127.0.0.1:" + std::to_string(pages_port_); }

  // waitpid hands out the status of a child once and reaps it, so it is stored here and later
  // calls return early. WNOHANG makes it return 0 while the process still runs.
  bool poll_exit() {
    if (exit_status_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_status_ = status;
      return true;
    }
    return false;
  }

  void read_lines(int fd) {
    static const std::regex api_line(R"(^\[tovik\] local HTTP API on 127\.0\.0\.1:(\d+)$)");
    static const std::regex window_line(R"(^\[tovik\] window (\S+) (visible|hidden) (http://\S+)$)");
    std::string pending;
    char buf[4096];
    for (;;) {
      // The blocking read happens without the lock, which is taken only once there is data to
      // store; otherwise api_port() and output() would hang while the program is quiet.
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard hold(mutex_);
      output_.append(buf, static_cast<std::size_t>(n));
      pending.append(buf, static_cast<std::size_t>(n));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        std::smatch m;
        // A later line replaces the port of an earlier one.
        if (std::regex_match(line, m, api_line)) api_port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
        // Keyed by the window's label, so a window printed twice still counts once towards the six
        // that wait_started() expects. Whether it is visible or hidden is matched but not kept.
        if (std::regex_match(line, m, window_line)) pages_[m[1]] = m[3];
      }
      changed_.notify_all();
    }
    ::close(fd);
    // Set under the lock and announced, so that a waiting wait_started() sees the end of the
    // stream. Text left without a newline is in `output_` but is not searched for ports.
    std::lock_guard hold(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = 0;
  std::thread reader_;
  // Guards what the reader thread writes: `output_`, `pages_`, `api_port_` and `ended_`. The
  // reader does not touch `pages_port_` or `exit_status_`.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  std::map<std::string, std::string> pages_;
  std::uint16_t api_port_ = 0;
  std::uint16_t pages_port_ = 0;
  bool ended_ = false;
  // The raw status from waitpid, to be decoded with WIFEXITED and its kin; empty until the end of
  // the process has been seen.
  std::optional<int> exit_status_;
};

// `root` is declared before `program`, so the program is destroyed, and with it the process ended,
// before its data folder goes. `program` is optional so that a test can lay out files or servers
// first and then call start().
class ProgramTest : public ::testing::Test {
 protected:
  void start() { start(Program::Options{}); }
  void start(Program::Options options) {
    program.emplace(root, std::move(options));
    ASSERT_TRUE(program->wait_started()) << program->output();
  }
  test_support::TempDir root;
  std::optional<Program> program;
};

TEST_F(ProgramTest, EveryBuiltInPetHasItsAvatarAndSheet) {
  start();
  for (const char* id : {"zestimor", "viza", "capybara", "xiaojue", "nene"}) {
    auto avatar = program->api(std::string("/api/pets/") + id + "/avatar");
    EXPECT_EQ(avatar.status, 200) << id;
    EXPECT_EQ(avatar.headers["content-type"], "image/png") << id;
    // The hex escape stops at 89 because "P" is no hex digit, so this compares four bytes, the
    // start of the PNG signature.
    EXPECT_TRUE(avatar.body.starts_with("\x89PNG")) << id;
    auto sheet = program->api(std::string("/api/pets/") + id + "/spritesheet");
    EXPECT_EQ(sheet.status, 200) << id;
    EXPECT_EQ(sheet.headers["content-type"], "image/webp") << id;
    EXPECT_EQ(sheet.body, read_whole(kAssets / "pets" / id / "spritesheet.webp")) << id;
  }
}

TEST_F(ProgramTest, EveryShippedDanceClipIsServedWholeAndByRange) {
  start();
  // Counted so that an empty folder, or one without .webm files, fails the test at the end instead
  // of passing with nothing checked.
  int clips = 0;
  for (const auto& entry : fs::directory_iterator(kAssets / "dance" / "capybara")) {
    if (entry.path().extension() != ".webm") continue;
    ++clips;
    const std::string name = entry.path().filename().string();
    const std::string clip = read_whole(entry.path());
    const std::string path = "/api/dance/capybara/" + name;
    auto whole = program->api(path);
    EXPECT_EQ(whole.status, 200) << name;
    EXPECT_EQ(whole.headers["content-type"], "video/webm") << name;
    EXPECT_EQ(whole.body, clip) << name;
    // Both ends of a byte range are inclusive, so 100-1099 is 1000 bytes, the same as substr(100,
    // 1000). The clips must be at least 1100 bytes long for the expected header to hold.
    auto part = program->api(path, "Range: bytes=100-1099\r\n");
    EXPECT_EQ(part.status, 206) << name;
    EXPECT_EQ(part.headers["content-range"], "bytes 100-1099/" + std::to_string(clip.size())) << name;
    EXPECT_EQ(part.body, clip.substr(100, 1000)) << name;
    auto beyond = program->api(path, "Range: bytes=" + std::to_string(clip.size()) + "-\r\n");
    EXPECT_EQ(beyond.status, 416) << name;
    EXPECT_EQ(beyond.headers["content-range"], "bytes */" + std::to_string(clip.size())) << name;
  }
  EXPECT_GE(clips, 1);
}

TEST_F(ProgramTest, ALinkHandedToTheLocalApiImportsThePackage) {
  test_support::LoopbackHttpServer site;
  const fs::path package = root / "site-pet.tovik-skin";
  test_support::write_package(package, test_support::good_manifest("site-pet"),
                              test_support::make_webp(1024, 512, [](std::uint32_t, std::uint32_t) {
                                return test_support::Rgba{10, 20, 30, 255};
                              }));
  site.on("/site-pet.tovik-skin", test_support::LoopbackReply{.body = read_whole(package)});
  start();
  const std::string body = json::to_compact(json::Value{{"url", site.url("/site-pet.tovik-skin")}});
  const auto reply = test_support::parse_raw_reply(test_support::exchange(
      program->api_port(), "POST /api/site-import HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(program->api_port()) + "\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
  const auto answer = json::parse(reply->body);
  ASSERT_TRUE(answer.has_value()) << reply->body;
  EXPECT_EQ((*answer)["ok"], true) << reply->body;
  EXPECT_EQ((*answer)["handledBy"], "tovikfelba-http");
  // The imported pet is served from the per-user folder from now on.
  EXPECT_EQ(program->api("/api/pets/site-pet/spritesheet").status, 200);
  // Looks at the import a second way, through the settings window's command channel, since being
  // served by id doesn't show that the pet is listed.
  const auto pets = program->invoke("settings", "get_all_pets");
  ASSERT_TRUE(pets.has_value());
  bool listed = false;
  for (const auto& pet : (*pets)["value"]) listed = listed || pet["id"] == "site-pet";
  EXPECT_TRUE(listed) << *pets;
}

// A stand-in for the network between the program and its service: a proxy
// that takes connections and never says a word, so a service call waits for
// its whole timeout.
class SilentProxy {
 public:
  // The port is left zero in the address, so the kernel picks a free one at bind and getsockname
  // reads it back for url().
  SilentProxy() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0) {
      ADD_FAILURE() << "silent proxy";
    }
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        std::lock_guard hold(mutex_);
        // The connection is kept open and unread. Closing it here would end the program's call
        // early and there would be no wait to test.
        clients_.push_back(client);
        changed_.notify_all();
      }
    });
  }
  // On Linux the shutdown wakes the thread blocked in accept4, whose error return ends its loop;
  // without that the join would hang. `clients_` is read without the lock because the thread is
  // gone by then.
  ~SilentProxy() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (int c : clients_) ::close(c);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool wait_for_client(std::chrono::milliseconds limit) {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, limit, [&] { return !clients_.empty(); });
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> clients_;
};

TEST_F(ProgramTest, QuitEndsTheProcessAtOnceWhileACommandBodyWaits) {
  SilentProxy proxy;
  // Both spellings are set because HTTP clients differ in which one they read.
  start({.environment = {{"https_proxy", proxy.url()}, {"HTTPS_PROXY", proxy.url()}}});
  // A service call from the login page, held up by the silent network.
  auto waiting = std::async(std::launch::async, [&] { return program->invoke("login", "auth_sms_captcha", {}, 60s); });
  // Quitting must not start before the call is really in flight, or the test would pass without a
  // waiting command. A connection at the proxy proves it is.
  ASSERT_TRUE(proxy.wait_for_client(10s)) << "the service call never went out\n" << program->output();

  const auto asked = std::chrono::steady_clock::now();
  const auto quit = program->invoke("pet", "quit_app", {}, 5s);
  // One second is far below the 60 s the waiting command is given, so an exit that first let that
  // command run out would fail here.
  const auto code = program->wait_for_exit(1s);
  ASSERT_TRUE(code.has_value()) << "still running "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - asked)
                                       .count()
                                << " ms after quit_app";
  EXPECT_EQ(*code, 0);
  // The quit answers null when the reply makes it out before the process ends.
  if (quit) {
    EXPECT_EQ(*quit, (json::Value{{"ok", true}, {"value", nullptr}}));
  }
  // The end of the process closes the connection, so the pending invoke() returns long before its
  // own 60 s limit.
  EXPECT_EQ(waiting.wait_for(10s), std::future_status::ready);
}

TEST_F(ProgramTest, ARestartWhoseNewProcessCannotStartSaysWhyAndTheProgramGoesOn) {
  // The program started from a copy that is gone by the time of the restart.
  const fs::path copy = root / "bin" / "tovikfelba";
  fs::create_directories(copy.parent_path());
  fs::copy_file(kExecutable, copy);
  start({.executable = copy});
  // Linux lets a running program's file be removed: the process keeps its image, and just the
  // start of a new one from that path fails.
  fs::remove(copy);

  const auto restarted = program->invoke("settings", "restart_app");
  ASSERT_TRUE(restarted.has_value()) << program->output();
  EXPECT_EQ((*restarted)["ok"], false) << *restarted;
  EXPECT_TRUE((*restarted)["error"].get<std::string>().starts_with("restart: start ")) << *restarted;
  EXPECT_FALSE(program->exited());
  // The local API is back, on the port the pages learn.
  const auto snapshot = program->invoke("pet", "get_runtime_snapshot");
  ASSERT_TRUE(snapshot.has_value());
  // Taken from the snapshot and passed to api() explicitly, as the port may differ from the one
  // before the restart was tried.
  const auto port = (*snapshot)["value"]["httpPort"].get<std::uint16_t>();
  ASSERT_NE(port, 0);
  EXPECT_EQ(program->api("/api/status", {}, port).status, 200);
}

// The tray and its icon as a desktop's tray host sees them belong with the
// freedesktop integration; their whole-program test goes here.

}  // namespace
}  // namespace tovik::program
