// The program as a process while a local user swaps one of its work folders for a link to an
// outside folder after the run has checked them: during the start's spread, while "versao.txt" is
// answered, and in the middle of a slow download. Each step asks again for the folders it uses, so
// nothing reaches the outside folder: no package, no record, no extracted file, no copy of the
// installation's settings or databases. A swap during the spread ends the run before the service
// is stopped; a later one fails the step that would use the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/held_folder.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/links.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/sample_update.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Answer;
using testing_support::ReadFile;
using testing_support::RecordedRequest;
using testing_support::WriteFile;

enum class When { kWhileVersionIsAnswered, kDuringDownload };

const char* Named(When when) {
  return when == When::kDuringDownload ? "during the download" : "while versao.txt is answered";
}

// The sample's update served from files, the package in slow pieces (with a validator, so that the
// download keeps a record to resume from), with a hook on the version's answer.
class SlowPublisher {
 public:
  SlowPublisher(testing_support::SampleUpdate& sample, std::function<void()> on_version)
      : on_version_(std::move(on_version)), server_([this](const RecordedRequest& request) { return Serve(request); }) {
    sample.PublishAsFiles(www_.path(), server_.Url("/"));
  }

 private:
  Answer Serve(const RecordedRequest& request) {
    const std::string target = request.Target();
    if (target == "/versao.txt") {
      if (on_version_) on_version_();
      return Answer::Full(200, "OK", {}, ReadFile(www_.path() + "versao.txt"));
    }
    if (target != "/Atualiza_Vexa.7z") return Answer::Full(404, "Not Found", {}, "");
    const std::string body = ReadFile(www_.path() + "Atualiza_Vexa.7z");
    Answer answer;
    answer.pieces.push_back({"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nETag: \"247\"\r\nConnection: close\r\n\r\n",
                             {}});
    const std::size_t piece = body.size() / 4 + 1;
    for (std::size_t at = 0; at < body.size(); at += piece) {
      answer.pieces.push_back({body.substr(at, piece), std::chrono::milliseconds(at == 0 ? 0 : 300)});
    }
    return answer;
  }

  std::function<void()> on_version_;
  testing_support::TempFolder www_;
  testing_support::LoopbackHttpServer server_;
};

// The updater started with a spread of six minutes at most, its output in a file.
class SpreadRun {
 public:
  SpreadRun(const testing_support::SampleUpdate& sample, const std::string& out) : out_(out) {
    fs::remove(out_);
    testing_support::ArgumentArray envp(testing_support::ChildEnvironment(sample.RunEnvironment()));
    testing_support::ArgumentArray argv({sample.updater(), "--run", "full", "--spread", "0.1"});
    posix_spawn_file_actions_t files;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addchdir_np(&files, sample.working_folder().c_str());
    if (::posix_spawn(&pid_, sample.updater().c_str(), &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&files);
  }
  ~SpreadRun() { Kill(); }
  SpreadRun(const SpreadRun&) = delete;
  SpreadRun& operator=(const SpreadRun&) = delete;

  // The announcement's line, once written (within ten seconds); empty if none came.
  std::string Announcement() const {
    for (int turn = 0; turn < 1000; ++turn) {
      const std::string out = fs::exists(out_) ? ReadFile(out_) : std::string();
      if (out.find('\n') != std::string::npos) return out.substr(0, out.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  int ExitCode() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string out_;
  pid_t pid_ = -1;
};

class SwappedWorkFoldersProcessTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The work folder moved away and a link to the outside folder put at its name.
  void Swap() {
    const std::string at = sample_.program_folder() + GetParam();
    std::error_code ec;
    fs::rename(at, aside_, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(testing_support::Link(outside_, at, true));
    swapped_ = true;
  }
  void ExpectOutsideUntouched(const std::string& when) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(outside_)) found.push_back(entry.path().filename());
    EXPECT_EQ(found, std::vector<std::string>{"keep.txt"}) << GetParam() << " swapped " << when;
    EXPECT_EQ(ReadFile(outside_ + "keep.txt"), "outside bytes");
  }

  std::string LogPath() const { return sample_.program_folder() + testing_support::TodaysRunLogName(); }
  // The program folder as the update left it, its run log aside.
  std::map<std::string, std::string> Installed() const {
    std::map<std::string, std::string> installed = sample_.Installation();
    installed.erase(testing_support::TodaysRunLogName());
    return installed;
  }
  // The next run finds the link at the work folder's name and refuses before any step.
  void ExpectNextRunRefused(const std::string& when) {
    fs::remove(LogPath());
    const auto next = sample_.Run({"--run", "full"});
    EXPECT_EQ(next.exit_code, 2) << next.err;
    ExpectOutsideUntouched(when);
    EXPECT_NE(ReadFile(LogPath()).find(std::string("Falha(26) PastasDeTrabalho\r\nRefused \"") +
                                       sample_.program_folder() + GetParam() + "/\": it is a link or junction"),
              std::string::npos)
        << ReadFile(LogPath());
  }
  // The work folder back in its place, and the program folder as the next case needs it.
  void Restore() {
    const std::string at = sample_.program_folder() + GetParam();
    fs::remove(at);
    fs::rename(aside_, at);
    fs::remove(LogPath());
    swapped_ = false;
  }

  testing_support::SampleUpdate sample_;
  testing_support::TempFolder scratch_;
  const std::string outside_ = scratch_.path() + "outside/";
  // Where the work folder is moved to, out of the program folder, before the link takes its name.
  const std::string aside_ = scratch_.path() + "aside";
  std::atomic<bool> swapped_{false};
};

// What a run comes to when the folder is swapped once the steps have begun: the download and the
// extraction fail (exit 1, nothing installed); the backup is left out and the update goes on under
// its journal (exit 3).
struct AfterTheSwap {
  int exit_code;
  bool updated;
  const char* heading;  // the run log's entry that names the refusal
};

AfterTheSwap Expected(const std::string& folder) {
  if (folder == "_UPDNEW") return {1, false, "Falha(02) DownloadVEXA05"};
  if (folder == "_UPDTMP") return {1, false, "Falha(03) Extrair7Z"};
  return {3, true, "Falha(10) BackupVEXA"};
}

TEST_P(SwappedWorkFoldersProcessTest, AWorkFolderSwappedForALinkDuringTheStepsIsNeverFollowed) {
  const AfterTheSwap expected = Expected(GetParam());
  for (const When when : {When::kWhileVersionIsAnswered, When::kDuringDownload}) {
    SCOPED_TRACE(Named(when));
    WriteFile(outside_ + "keep.txt", "outside bytes");
    SlowPublisher publisher(sample_, [&] {
      if (when == When::kWhileVersionIsAnswered && !swapped_) Swap();
    });
    std::thread planter([&] {
      if (when != When::kDuringDownload) return;
      // The package's first piece is on the disk before its others come.
      const std::string sign = sample_.program_folder() + "_UPDNEW/Atualiza_Vexa.7z.part";
      for (int turn = 0; turn < 3000 && !fs::exists(sign); ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      Swap();
    });
    const auto result = sample_.Run({"--run", "full"});
    planter.join();
    ASSERT_TRUE(swapped_);

    ExpectOutsideUntouched(Named(when));
    EXPECT_EQ(result.exit_code, expected.exit_code) << result.err;
    EXPECT_EQ(Installed(), expected.updated ? sample_.Updated() : sample_.Original());
    const std::string log = ReadFile(LogPath());
    EXPECT_NE(log.find(std::string(expected.heading) + "\r\nRefused \"" + sample_.program_folder() + GetParam() +
                       "/\": " + platform::kRefusedReplaced),
              std::string::npos)
        << log;
    ExpectNextRunRefused(Named(when));
    Restore();
  }
}

TEST_P(SwappedWorkFoldersProcessTest, AWorkFolderSwappedDuringTheSpreadEndsTheRunBeforeAnythingIsStopped) {
  WriteFile(outside_ + "keep.txt", "outside bytes");
  SlowPublisher publisher(sample_, {});
  // A wait of at least a second, so that the swap comes during it.
  for (int draw = 0; draw < 10 && !swapped_; ++draw) {
    SpreadRun run(sample_, scratch_.path() + "out.txt");
    const std::string announcement = run.Announcement();
    ASSERT_TRUE(announcement.starts_with("Aguardando ")) << announcement;
    if (announcement.starts_with("Aguardando 0 s ") || announcement.starts_with("Aguardando 1 s ")) {
      run.Kill();
      fs::remove(sample_.launch_record());
      continue;
    }
    Swap();
    EXPECT_EQ(run.ExitCode(), 2);
  }
  ASSERT_TRUE(swapped_);
  ExpectOutsideUntouched("during the spread");
  EXPECT_EQ(Installed(), sample_.Original()) << "nothing was done";
  EXPECT_TRUE(testing_support::ReadLaunches(sample_.launch_record()).empty()) << "the service was not stopped";
  const std::string log = ReadFile(LogPath());
  EXPECT_NE(log.find(std::string("Falha(26) PastasDeTrabalho\r\nRefused \"") + sample_.program_folder() + GetParam() +
                     "/\": " + platform::kRefusedReplaced),
            std::string::npos)
      << log;
  ExpectNextRunRefused("during the spread");
}

INSTANTIATE_TEST_SUITE_P(EachWorkFolder, SwappedWorkFoldersProcessTest,
                         ::testing::Values("_UPDNEW", "_UPDTMP", "_UPDBKP"));

}  // namespace
