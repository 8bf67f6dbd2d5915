// The service manager's answer about a service. On Windows a service of the test's own, made and
// deleted through the real Service Control Manager (Wine's under the twin); elsewhere the "SC"
// stand-in on PATH, answering as Windows' sc.exe prints.
#include "platform/service_state.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/utf16.h"
#else
#include <cstdlib>
#include <filesystem>

#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"
#endif

namespace {

using Kind = platform::ServiceState::Kind;

#ifdef _WIN32
// The same name is queried twice, while the service is registered and after it is deleted, so the
// registration alone makes the difference between stopped and missing. Creating a service needs
// rights that ordinary accounts lack; without them the assertions on the handles end the test
// early.
TEST(ServiceStateTest, TheManagerTellsStoppedFromMissing) {
  // The process id keeps the names of two runs at the same time apart.
  const std::string name = "VexaTestService" + std::to_string(GetCurrentProcessId());
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr) << GetLastError();
  // Never started: its program need not exist.
  SC_HANDLE service =
      CreateServiceW(manager, platform::win32::Widen(name).c_str(), L"Vexa test service", SERVICE_ALL_ACCESS,
                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                     L"C:\\windows\\system32\\no-such-service.exe", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr) << GetLastError();
  const platform::ServiceState stopped = platform::QueryServiceState(name, {});
  EXPECT_EQ(stopped.kind, Kind::kNotRunning);
  EXPECT_EQ(stopped.found, "stopped");
  EXPECT_TRUE(DeleteService(service));
  // DeleteService only marks the service; the manager drops the entry once the last open handle to
  // it is closed. Querying before this close could still find the service.
  CloseServiceHandle(service);
  CloseServiceHandle(manager);

  const platform::ServiceState gone = platform::QueryServiceState(name, {});
  EXPECT_EQ(gone.kind, Kind::kMissing) << gone.found;
  EXPECT_EQ(platform::QueryServiceState("VexaNoSuchService", {}).found, "not installed (1060)");
}
#else
struct StandInCase {
  const char* name;
  const char* output;  // what the stand-in prints; nullptr: no "SC" on PATH
  Kind kind;
  // The state word in lower case, the reason when the service is missing, or empty when nobody
  // could be asked.
  const char* found;
};

class ServiceStateTest : public ::testing::TestWithParam<StandInCase> {};

TEST_P(ServiceStateTest, TheStandInsAnswerIsRead) {
  const StandInCase& c = GetParam();
  testing_support::TempFolder bin;
  if (c.output != nullptr) {
    // The script exits with 9 unless its first two arguments are QUERY and the service name, so a
    // wrong command line gives no text to read. The output sits between single quotes in the
    // script, so a case must not contain one.
    testing_support::WriteFile(bin.path() + "SC",
                               std::string("#!/bin/sh\n[ \"$1 $2\" = \"QUERY svcVexaUpdate\" ] || exit 9\n"
                                           "printf '%b' '") +
                                   c.output + "'\n");
    // Without the execute permission the shell script could not be run as a command.
    std::filesystem::permissions(bin.path() + "SC", std::filesystem::perms::owner_all);
  }
  const testing_support::ScopedVariable path("PATH", bin.path() + ":" + std::getenv("PATH"));
  int waits = 0;
  const platform::ServiceState state = platform::QueryServiceState("svcVexaUpdate", [&waits] { ++waits; });
  EXPECT_EQ(state.kind, c.kind);
  EXPECT_EQ(state.found, c.found);
}

// The doubled backslashes reach the script as backslash escapes, and its printf turns them into
// real line ends, with and without a carriage return. START_PENDING counts as not running, yet its
// own word is still reported.
INSTANTIATE_TEST_SUITE_P(
    Answers, ServiceStateTest,
    ::testing::Values(
        StandInCase{"Running",
                    "\\r\\nSERVICE_NAME: svcVexaUpdate\\r\\n        TYPE               : 10  WIN32_OWN_PROCESS\\r\\n"
                    "        STATE              : 4  RUNNING\\r\\n",
                    Kind::kRunning, "running"},
        StandInCase{"Stopped", "SERVICE_NAME: svcVexaUpdate\\n        STATE              : 1  STOPPED\\n",
                    Kind::kNotRunning, "stopped"},
        StandInCase{"StartPending", "        STATE              : 2  START_PENDING\\n", Kind::kNotRunning,
                    "start_pending"},
        StandInCase{"NotInstalled",
                    "[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\\n\\nThe specified service does not exist "
                    "as an installed service.\\n",
                    Kind::kMissing, "not installed (1060)"},
        StandInCase{"NoManagerToAsk", nullptr, Kind::kUnknown, ""}),
    [](const ::testing::TestParamInfo<StandInCase>& param_info) { return std::string(param_info.param.name); });
#endif

}  // namespace
