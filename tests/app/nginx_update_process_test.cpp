// Whole updates by the program as a process from a maker's static server: the sample update
// published as files that Debian's nginx serves on loopback, with nginx's own answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/nginx_publisher.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/sample_update.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_bytes.h"

namespace {

using testing_support::NginxPublisher;
using testing_support::ReadFile;
using testing_support::SampleUpdate;

const char* const kPackage = "/Atualiza_Vexa.7z";

// What the sample's run prints with its package on nginx: no signature is published, and nginx
// says so with a 404.
std::string StagesFromNginx() {
  std::string stages = testing_support::kSampleUpdateStages;
  const std::string from = "(ResultCode:200 ", to = "(ResultCode:404 ";
  return stages.replace(stages.find(from), from.size(), to);
}

// The updater's full run started in the background, killed and reaped at the end if still running.
class BackgroundUpdate {
 public:
  explicit BackgroundUpdate(const SampleUpdate& sample) {
    testing_support::ArgumentArray argv({sample.updater(), "--run", "full"});
    testing_support::ArgumentArray envp(testing_support::ChildEnvironment(sample.RunEnvironment()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, sample.working_folder().c_str());
    if (::posix_spawn(&pid_, sample.updater().c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~BackgroundUpdate() { Kill(); }
  BackgroundUpdate(const BackgroundUpdate&) = delete;
  BackgroundUpdate& operator=(const BackgroundUpdate&) = delete;

  bool started() const { return pid_ > 0; }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The bytes the record of a broken-off transfer says are held; 0 without one.
long long HeldBytes(const std::string& record) {
  const std::string text = ReadFile(record);
  const std::size_t at = text.find("\r\nheld=");
  return at == std::string::npos ? 0 : std::stoll(text.substr(at + 7));
}

TEST(NginxUpdateProcessTest, AFullUpdateFromNginxInstallsThePackageItServedOnce) {
  SampleUpdate sample;
  testing_support::TempFolder www;
  NginxPublisher nginx(www.path());
  sample.PublishAsFiles(www.path(), nginx.base_url());

  const auto result = sample.Run({"--run", "full"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, StagesFromNginx());
  EXPECT_EQ(sample.Installation(), sample.Updated());
  EXPECT_EQ(ReadFile(sample.program_folder() + "_UPDNEW/versao.txt"), "247\r\n");

  const auto package = nginx.ServedFor(kPackage);
  ASSERT_EQ(package.size(), 1u);
  EXPECT_EQ(package[0].status, 200);
  EXPECT_EQ(package[0].bytes, static_cast<std::int64_t>(sample.package().size()));
  EXPECT_TRUE(package[0].whole);
  ASSERT_FALSE(nginx.ServedFor("/versao.txt").empty());
  EXPECT_EQ(nginx.ServedFor("/versao.txt")[0].status, 200);
  EXPECT_EQ(sample.ReportsReceived(), 0);
}

// nginx sends the first 4200 KiB of an answer at once and the rest slowly, so the updater is
// killed once its transfer's record holds the first 4 MiB. The next run asks for the rest with
// a Range, nginx answers 206, and in all about one package went over the wire.
TEST(NginxUpdateProcessTest, AnUpdaterKilledMidDownloadResumesWithA206FromNginx) {
  const std::string library =
      testing_support::RandomBytes(4608 * 1024, 24);  // incompressible, so the package is as large
  SampleUpdate sample({{"modulos/grande.dll", library}});
  testing_support::TempFolder www;
  NginxPublisher nginx(www.path(), {.rate = "64k", .after = "4200k"});
  sample.PublishAsFiles(www.path(), nginx.base_url());
  const auto size = static_cast<long long>(sample.package().size());

  const std::string record = sample.program_folder() + "_UPDNEW/Atualiza_Vexa.7z.part.info";
  long long held = 0;
  {
    BackgroundUpdate killed(sample);
    ASSERT_TRUE(killed.started());
    for (int turn = 0; turn < 3000 && held == 0; ++turn) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      held = HeldBytes(record);
    }
    killed.Kill();
  }
  ASSERT_GE(held, 4 << 20) << "the transfer's record was never written";
  ASSERT_LT(held, size);
  // nginx logs the cut transfer once it notices the client has gone.
  for (int turn = 0; turn < 500 && nginx.ServedFor(kPackage).empty(); ++turn) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  const auto again = sample.Run({"--run", "full"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(sample.Installation(), sample.Updated());

  const auto package = nginx.ServedFor(kPackage);
  ASSERT_EQ(package.size(), 2u);
  EXPECT_EQ(package[0].status, 200);
  EXPECT_FALSE(package[0].whole);
  EXPECT_EQ(package[1].status, 206);
  EXPECT_EQ(package[1].range, "bytes=" + std::to_string(held) + "-");
  EXPECT_EQ(package[1].bytes, size - held);
  EXPECT_TRUE(package[1].whole);
  // The first transfer was cut a little after the bytes nginx sends at full speed.
  EXPECT_GE(nginx.BytesServed(kPackage), size);
  EXPECT_LE(nginx.BytesServed(kPackage), size + (512 << 10));
}

}  // namespace
